/*
 * Runs one HTTP request as an operation whose connection lives on a single network thread shared
 * by the process. Starting, cancelling and pausing change the state under the lock and post the
 * connection work to that thread; its callbacks store the response, write the body to the output
 * stream and end in finish(). The lock is taken again by nested calls, as when start() calls
 * setState(), so it has to be recursive. Progress and notifications go to the main queue. A
 * callback for response, data or end counts only while its connection is the current one.
 */
#include "net/http/HXURLConnectionOperation.h"

#include <algorithm>
#include <cstdio>
#include <future>

#include "net/http/HXKeyedArchive.h"
#include "net/http/HXQueryStringPair.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/Thread.h"

namespace pos {

namespace {

const char* stateKey(long state) {
    switch (state) {
    case HXURLConnectionOperation::Paused: return "isPaused";
    case HXURLConnectionOperation::Ready: return "isReady";
    case HXURLConnectionOperation::Executing: return "isExecuting";
    case HXURLConnectionOperation::Finished: return "isFinished";
    default: return "state";
    }
}

// A finished operation stays finished, and a paused one has to become ready before it can run.
// Ready may go straight to finished only when cancelled, which lets an operation end that never
// ran.
bool transitionAllowed(long from, long to, bool cancelled) {
    switch (from) {
    case HXURLConnectionOperation::Paused: return to == HXURLConnectionOperation::Ready;
    case HXURLConnectionOperation::Ready:
        return to == HXURLConnectionOperation::Paused || to == HXURLConnectionOperation::Executing ||
               (to == HXURLConnectionOperation::Finished && cancelled);
    case HXURLConnectionOperation::Executing:
        return to == HXURLConnectionOperation::Paused || to == HXURLConnectionOperation::Finished;
    case HXURLConnectionOperation::Finished: return false;
    default: return true;
    }
}

// Never destroyed: a completion block may still run on a worker while the process exits.
std::shared_ptr<platform::DispatchGroup> sharedCompletionGroup() {
    static auto* group = new std::shared_ptr<platform::DispatchGroup>(std::make_shared<platform::DispatchGroup>());
    return *group;
}

std::shared_ptr<platform::DispatchQueue> operationQueue() {
    static auto* queue = new std::shared_ptr<platform::DispatchQueue>(
        platform::DispatchQueue::concurrent("com.ferrovane.networking.operation.queue"));
    return *queue;
}

}  // namespace

// The first caller starts the thread and waits until its run loop is known; later callers get the
// same loop.
std::shared_ptr<platform::RunLoop> HXURLConnectionOperation::networkRequestRunLoop() {
    // The thread lives as long as the process; kept here so that it stays reachable.
    static std::atomic<platform::Thread*> thread{nullptr};
    static std::shared_ptr<platform::RunLoop> loop = [] {
        // The promise is shared with the thread, so it still exists inside set_value even if the
        // waiting side wakes and leaves first.
        auto started = std::make_shared<std::promise<std::shared_ptr<platform::RunLoop>>>();
        auto future = started->get_future();
        thread.store(new platform::Thread("the HTTP library", [started] {
            auto current = platform::RunLoop::current();
            // The loop is handed over before it runs, as run() occupies the thread and the waiting
            // caller would otherwise never get it.
            started->set_value(current);
            current->run();
        }));
        return future.get();
    }();
    return loop;
}

HXURLConnectionOperation::HXURLConnectionOperation(platform::URLRequest request)
    : securityPolicy(HXSecurityPolicy::defaultPolicy()), request_(std::move(request)) {
    // Set directly, since setState would apply the transition rule and announce a change.
    state_ = Ready;
}

HXURLConnectionOperation::~HXURLConnectionOperation() {
    if (outputStream_) outputStream_->close();
    // Ends a background task that its expiration handler has not ended already.
    if (backgroundTaskIdentifier_ != platform::Application::invalidBackgroundTask) {
        platform::Application::shared().endBackgroundTask(backgroundTaskIdentifier_);
    }
}

void HXURLConnectionOperation::setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard guard(lock_);
    // One task at a time: while one is open, a further call does nothing and its handler is
    // dropped.
    if (backgroundTaskIdentifier_ != platform::Application::invalidBackgroundTask) return;
    // The weak reference keeps the background task from prolonging the operation's life.
    std::weak_ptr<HXOperation> weak = weak_from_this();
    backgroundTaskIdentifier_ = platform::Application::shared().beginBackgroundTask([weak, handler] {
        if (handler) handler();
        auto operation = std::static_pointer_cast<HXURLConnectionOperation>(weak.lock());
        if (!operation) return;
        operation->cancel();
        std::lock_guard guard(operation->lock_);
        // Checked again under the lock so that one task is not ended twice.
        if (operation->backgroundTaskIdentifier_ == platform::Application::invalidBackgroundTask) return;
        platform::Application::shared().endBackgroundTask(operation->backgroundTaskIdentifier_);
        operation->backgroundTaskIdentifier_ = platform::Application::invalidBackgroundTask;
    });
}

std::shared_ptr<HXURLConnectionOperation> HXURLConnectionOperation::self() {
    return std::static_pointer_cast<HXURLConnectionOperation>(shared_from_this());
}

// A transition that is not allowed is dropped silently: the state stays, and stateDidChange is not
// called. Callers that must know compare the state themselves.
void HXURLConnectionOperation::setState(State state) {
    std::lock_guard guard(lock_);
    if (!transitionAllowed(state_, state, isCancelled())) return;
    state_ = state;
    stateDidChange();
}

bool HXURLConnectionOperation::isReady() const {
    return state_ == Ready && HXOperation::isReady();
}

// The posted step holds a strong reference, so the operation outlives its caller's until the step
// has run.
void HXURLConnectionOperation::sendToNetworkThread(void (HXURLConnectionOperation::*step)()) {
    auto operation = self();
    networkRequestRunLoop()->post([operation, step] { ((*operation).*step)(); });
}

// Goes through the main queue so that listeners do not run inside the posting call, which may hold
// the lock, as pause() does.
void HXURLConnectionOperation::postNotification(const std::string& name) {
    const void* sender = this;
    platform::DispatchQueue::main()->async([name, sender] {
        platform::NotificationCenter::defaultCenter().post(name, {}, sender);
    });
}

void HXURLConnectionOperation::start() {
    std::lock_guard guard(lock_);
    // A cancelled operation still has to reach the finished state, so it is sent through the
    // failing path instead of being ignored.
    if (isCancelled()) {
        sendToNetworkThread(&HXURLConnectionOperation::cancelConnection);
    } else if (isReady()) {
        // The state changes before the step is posted: a second start() then finds the operation
        // no longer ready, and operationDidStart finds it executing.
        setState(Executing);
        sendToNetworkThread(&HXURLConnectionOperation::operationDidStart);
    }
}

void HXURLConnectionOperation::operationDidStart() {
    {
        std::lock_guard guard(lock_);
        // A pause that came before this step leaves nothing to connect; a pause and a
        // resume that both came before it leave one connection to make, not two.
        if (!isCancelled() && isExecuting() && !connection_) {
            // Called for its effect: it creates the memory stream if the caller has set none.
            outputStream();
            connection_ = platform::URLConnection::create(request_, self());
            connection_->scheduleInRunLoop(networkRequestRunLoop());
            connection_->start();
        }
    }
    postNotification(HXNetworkingOperationDidStartNotification);
}

void HXURLConnectionOperation::finish() {
    {
        std::lock_guard guard(lock_);
        setState(Finished);
    }
    postNotification(HXNetworkingOperationDidFinishNotification);
}

void HXURLConnectionOperation::cancel() {
    std::lock_guard guard(lock_);
    if (isFinished() || isCancelled()) return;
    HXOperation::cancel();
    // Only a running operation needs the network thread now. One that is still ready is finished
    // once start() finds it cancelled.
    if (isExecuting()) sendToNetworkThread(&HXURLConnectionOperation::cancelConnection);
}

// Ends the operation with a cancellation error, whether or not a connection was ever made.
void HXURLConnectionOperation::cancelConnection() {
    auto error = std::make_shared<HXError>();
    error->domain = HXURLErrorDomain;
    error->code = HXErrorCancelled;
    error->localizedDescription = "cancelled";
    std::shared_ptr<platform::URLConnection> connection;
    {
        std::lock_guard guard(lock_);
        error->failingURL = request_.url;
        // The operation may have completed between the request to cancel and this step; its result
        // then stands.
        if (isFinished()) return;
        connection = connection_;
    }
    // Cancelled through the local copy and outside the lock; failWith then clears the member.
    if (connection) connection->cancel();
    failWith(error);
}

void HXURLConnectionOperation::pause() {
    std::lock_guard guard(lock_);
    if (isPaused() || isFinished() || isCancelled()) return;
    if (isExecuting()) {
        // The connection stops being this operation's at once: events of it that are
        // already queued on the network thread are dropped, since the range request of
        // a resume asks for their bytes again.
        if (auto connection = std::move(connection_)) {
            // The cancel runs on the loop the connection was scheduled in, and the capture keeps
            // the connection alive until then.
            networkRequestRunLoop()->post([connection] { connection->cancel(); });
        }
        postNotification(HXNetworkingOperationDidFinishNotification);
    }
    setState(Paused);
}

// Goes through ready because paused has no direct way to executing; one hold of the lock covers
// both steps.
void HXURLConnectionOperation::resume() {
    std::lock_guard guard(lock_);
    if (!isPaused()) return;
    setState(Ready);
    start();
}

// Wraps the caller's block so that it runs on the chosen queue and within the chosen group, and is
// released afterwards. A null block clears both the kept copy and the wrapper.
void HXURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard guard(lock_);
    callerCompletion_ = block;
    if (!block) {
        HXOperation::setCompletionBlock(nullptr);
        return;
    }
    // The operation owns the wrapper, so a strong reference inside it would keep the operation
    // alive for good.
    std::weak_ptr<HXOperation> weak = weak_from_this();
    HXOperation::setCompletionBlock([weak, block] {
        auto strong = std::static_pointer_cast<HXURLConnectionOperation>(weak.lock());
        std::shared_ptr<platform::DispatchGroup> group;
        std::shared_ptr<platform::DispatchQueue> queue;
        if (strong) {
            // Group and queue are read at completion, so a change made after the block was set
            // still counts.
            std::lock_guard guard(strong->lock_);
            group = strong->completionGroup;
            queue = strong->completionQueue;
        }
        if (!group) group = sharedCompletionGroup();
        if (!queue) queue = platform::DispatchQueue::main();
        // The strong reference keeps the operation alive while the caller's block runs.
        group->async(queue, [strong, block] { block(); });
        // Once the group has drained, the block is dropped together with its captures. This breaks
        // cycles such as the one in a batch, where the block of each operation holds the list that
        // contains the operation.
        group->notify(operationQueue(), [weak] {
            if (auto operation = weak.lock()) operation->setCompletionBlock(nullptr);
        });
    });
}

// Returned as a copy made under the lock, so the caller never reads a request another thread is
// replacing.
platform::URLRequest HXURLConnectionOperation::request() const {
    std::lock_guard guard(lock_);
    return request_;
}

void HXURLConnectionOperation::setRequest(const platform::URLRequest& request) {
    std::lock_guard guard(lock_);
    request_ = request;
}

std::shared_ptr<const platform::HTTPURLResponse> HXURLConnectionOperation::response() const {
    std::lock_guard guard(lock_);
    return response_;
}

HXErrorPtr HXURLConnectionOperation::error() const {
    std::lock_guard guard(lock_);
    return error_;
}

std::optional<platform::Bytes> HXURLConnectionOperation::responseData() const {
    std::lock_guard guard(lock_);
    return responseData_;
}

// Computed on first use after a response has arrived; until then it is 0. A missing or unknown
// character-set name leaves 4, UTF-8, since the lookup answers 0 for names it does not know.
unsigned long HXURLConnectionOperation::responseStringEncoding() {
    std::lock_guard guard(lock_);
    if (responseStringEncoding_ == 0 && response_) {
        unsigned long encoding = 4;
        if (response_->textEncodingName) {
            if (unsigned long named = HXStringEncodingForCharset(*response_->textEncodingName)) encoding = named;
        }
        responseStringEncoding_ = encoding;
    }
    return responseStringEncoding_;
}

// The decoded text is kept after the first success. Bytes that are not valid in the encoding leave
// it empty, and the next call tries again.
std::optional<std::string> HXURLConnectionOperation::responseString() {
    std::lock_guard guard(lock_);
    if (!responseString_ && response_ && responseData_) {
        responseString_ = HXTextFromBytes(*responseData_, responseStringEncoding());
    }
    return responseString_;
}

// Creates a memory stream on first use, so the callbacks here always have somewhere to write.
std::shared_ptr<platform::ByteOutputStream> HXURLConnectionOperation::outputStream() {
    std::lock_guard guard(lock_);
    if (!outputStream_) outputStream_ = platform::ByteOutputStream::toMemory();
    return outputStream_;
}

void HXURLConnectionOperation::setOutputStream(std::shared_ptr<platform::ByteOutputStream> stream) {
    std::lock_guard guard(lock_);
    // Setting the same stream again must not close it, hence the early return.
    if (stream == outputStream_) return;
    if (outputStream_) outputStream_->close();
    outputStream_ = std::move(stream);
}

std::shared_ptr<platform::ByteInputStream> HXURLConnectionOperation::inputStream() const {
    std::lock_guard guard(lock_);
    return request_.httpBodyStream;
}

// The input stream is the body of the request itself, so this changes what request() returns.
void HXURLConnectionOperation::setInputStream(std::shared_ptr<platform::ByteInputStream> stream) {
    std::lock_guard guard(lock_);
    request_.httpBodyStream = std::move(stream);
}

// Read anew at each upload event, so a block set during the transfer applies from the next event
// on.
void HXURLConnectionOperation::setUploadProgressBlock(UploadProgress block) {
    std::lock_guard guard(lock_);
    uploadProgress_ = std::move(block);
}

void HXURLConnectionOperation::setDownloadProgressBlock(DownloadProgress block) {
    std::lock_guard guard(lock_);
    downloadProgress_ = std::move(block);
}

void HXURLConnectionOperation::setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallenge block) {
    std::lock_guard guard(lock_);
    authenticationChallenge_ = std::move(block);
}

void HXURLConnectionOperation::setRedirectResponseBlock(RedirectResponse block) {
    std::lock_guard guard(lock_);
    redirectResponse_ = std::move(block);
}

void HXURLConnectionOperation::setCacheResponseBlock(CacheResponse block) {
    std::lock_guard guard(lock_);
    cacheResponse_ = std::move(block);
}

std::string HXURLConnectionOperation::description() const {
    std::lock_guard guard(lock_);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<") + className() + ": " + address + ", state: " + stateKey(state_) +
           ", cancelled: " + (isCancelled() ? "YES" : "NO") + " request: " + request_.url +
           ", response: " + (response_ ? std::to_string(response_->statusCode) + " " + response_->url : "(null)") + ">";
}

// The copy is a fresh, ready operation with the same request and callbacks but no response, error,
// data or completion block. A body stream in the request is shared by both, not duplicated.
std::shared_ptr<HXURLConnectionOperation> HXURLConnectionOperation::copy() const {
    auto copied = std::make_shared<HXURLConnectionOperation>(request());
    copyCallbacksTo(*copied);
    return copied;
}

void HXURLConnectionOperation::copyCallbacksTo(HXURLConnectionOperation& copied) const {
    std::lock_guard guard(lock_);
    copied.uploadProgress_ = uploadProgress_;
    copied.downloadProgress_ = downloadProgress_;
    copied.authenticationChallenge_ = authenticationChallenge_;
    copied.redirectResponse_ = redirectResponse_;
    copied.cacheResponse_ = cacheResponse_;
    copied.completionQueue = completionQueue;
    copied.completionGroup = completionGroup;
}

platform::Json HXURLConnectionOperation::encodeWithCoder() {
    // Pausing first stops the connection from changing what is archived. The operation stays
    // paused afterwards; resume() is needed to carry on.
    pause();
    std::lock_guard guard(lock_);
    platform::Json archive = platform::Json::object();
    archive["request"] = HXEncodeRequest(request_);
    if (response_) archive["response"] = HXEncodeResponse(*response_);
    if (auto failure = error()) archive["error"] = HXEncodeError(*failure);
    if (responseData_) archive["responseData"] = HXEncodeBytes(*responseData_);
    long state = state_;
    // An operation that was executing has just been paused, and both states are stored as ready,
    // so the decoded operation can be started.
    archive["state"] = state == Paused || state == Executing ? static_cast<long>(Ready) : state;
    archive["totalBytesRead"] = totalBytesRead_.load();
    return archive;
}

// Gives null unless the archive is an object holding a request object; the other entries are
// optional.
std::shared_ptr<HXURLConnectionOperation> HXURLConnectionOperation::initWithCoder(const platform::Json& archive) {
    if (!archive.is_object() || !archive.contains("request") || !archive["request"].is_object()) return nullptr;
    auto operation = std::make_shared<HXURLConnectionOperation>(HXDecodeRequest(archive["request"]));
    operation->decodeRun(archive);
    return operation;
}

void HXURLConnectionOperation::decodeRun(const platform::Json& archive) {
    if (auto found = archive.find("state"); found != archive.end() && found->is_number_integer()) {
        // A decoded operation runs no connection, so it cannot be executing: that state
        // would leave it neither startable nor ever finished. The transition rule refuses
        // ready and finished here; paused is taken, and resume then starts it.
        long state = found->get<long>();
        if (state == Paused) setState(Paused);
    }
    std::lock_guard guard(lock_);
    if (archive.contains("response")) response_ = HXDecodeResponse(archive["response"]);
    if (archive.contains("error")) error_ = HXDecodeError(archive["error"]);
    if (archive.contains("responseData")) responseData_ = HXDecodeBytes(archive["responseData"]);
    // The type test comes before get(), so an entry of another kind leaves the counter unchanged
    // instead of raising an error.
    if (auto found = archive.find("totalBytesRead"); found != archive.end() && found->is_number_integer()) {
        totalBytesRead_ = found->get<int64_t>();
    }
}

// A custom block takes over the whole decision, including server trust. The settings are copied
// under the lock, and the block is called after its release, so a slow block does not hold up
// other threads.
void HXURLConnectionOperation::connectionWillSendRequestForAuthenticationChallenge(
    platform::URLConnection& connection, const std::shared_ptr<platform::URLAuthenticationChallenge>& challenge) {
    AuthenticationChallenge custom;
    std::shared_ptr<HXSecurityPolicy> policy;
    std::optional<platform::URLCredential> stored;
    {
        std::lock_guard guard(lock_);
        custom = authenticationChallenge_;
        policy = securityPolicy;
        stored = credential;
    }
    if (custom) {
        custom(connection, challenge);
        return;
    }
    const auto& space = challenge->protectionSpace();
    if (space.authenticationMethod == platform::URLAuthenticationMethodServerTrust) {
        // Without trust information or a policy the challenge is cancelled, just as when the
        // evaluation fails.
        if (space.serverTrust && policy && policy->evaluateServerTrust(*space.serverTrust, space.host)) {
            challenge->useCredential(platform::URLCredential::forTrust(space.serverTrust));
        } else {
            challenge->cancel();
        }
        return;
    }
    // The stored credential is offered once. After a rejection the failure count is no longer 0,
    // so the same credential is not sent again and again.
    if (challenge->previousFailureCount() == 0 && stored) challenge->useCredential(*stored);
    else challenge->continueWithoutCredential();
}

std::optional<platform::URLRequest> HXURLConnectionOperation::connectionWillSendRequest(
    platform::URLConnection& connection, const platform::URLRequest& request,
    const std::shared_ptr<const platform::HTTPURLResponse>& redirect) {
    RedirectResponse custom;
    {
        std::lock_guard guard(lock_);
        custom = redirectResponse_;
    }
    if (custom) return custom(connection, request, redirect);
    return request;
}

void HXURLConnectionOperation::connectionDidSendBodyData(platform::URLConnection&, int64_t written, int64_t total, int64_t expected) {
    UploadProgress progress;
    {
        std::lock_guard guard(lock_);
        progress = uploadProgress_;
    }
    if (progress) platform::DispatchQueue::main()->async([progress, written, total, expected] { progress(written, total, expected); });
}

void HXURLConnectionOperation::connectionDidReceiveResponse(platform::URLConnection& connection,
                                                            const std::shared_ptr<const platform::HTTPURLResponse>& response) {
    std::lock_guard guard(lock_);
    // Drops an answer from a connection that a pause has already given up.
    if (!isCurrent(connection)) return;
    response_ = response;
    auto stream = outputStream();
    stream->open();
    if (auto failure = stream->streamError()) {
        // A stream that cannot be opened stores nothing: even an empty body would be lost.
        connection.cancel();
        failWith(HXError::fromPlatform(*failure));
        return;
    }
    if (isWholeBodyForARangeRequest(*response)) startBodyOver(connection, *stream);
}

// A server that honours a range answers 206 with the requested part; 200 announces the complete
// body from its first byte.
bool HXURLConnectionOperation::isWholeBodyForARangeRequest(const platform::HTTPURLResponse& response) const {
    return response.statusCode == 200 && request_.valueForHTTPHeaderField("Range").has_value();
}

void HXURLConnectionOperation::startBodyOver(platform::URLConnection& connection, platform::ByteOutputStream& stream) {
    // The server ignored the range (or the resource changed) and sends the whole body:
    // appending it to the part already stored would corrupt the download.
    if (!stream.discardWritten()) {
        connection.cancel();
        failWith(HXError::make("NSPOSIXErrorDomain", 29, "The server sent the whole body again and the stored part cannot be discarded."));
        return;
    }
    auto operation = self();
    // Reset on the main queue because the chunks are counted there: additions queued earlier run
    // before the reset, and those of the new body after it.
    platform::DispatchQueue::main()->async([operation] { operation->totalBytesRead_ = 0; });
}

// Pausing, failing and finishing clear the member, so after any of these no connection counts as
// current.
bool HXURLConnectionOperation::isCurrent(const platform::URLConnection& connection) const {
    return connection_.get() == &connection;
}

void HXURLConnectionOperation::connectionDidReceiveData(platform::URLConnection& connection, const platform::Bytes& data) {
    // The chunk is written under the lock, so a pause reads a byte count that no chunk of
    // the paused connection changes afterwards.
    std::unique_lock guard(lock_);
    if (!isCurrent(connection)) return;
    auto stream = outputStream();
    // Every byte of the chunk must reach the stream: a stream without room, one that
    // fails or one that stops taking bytes ends the operation with an error instead of
    // silently losing the rest of the body.
    size_t written = 0;
    // A stream may take a chunk in pieces: of 10 bytes it may accept 4 and then 6, and the second
    // write starts at offset 4.
    while (written < data.size()) {
        long put = stream->hasSpaceAvailable() ? stream->write(data.data() + written, data.size() - written) : -1;
        // Zero counts as failure as well; otherwise a stream that accepts nothing would keep this
        // loop running forever.
        if (put <= 0) {
            connection.cancel();
            HXErrorPtr failure = stream->streamError()
                                     ? HXError::fromPlatform(*stream->streamError())
                                     : HXError::make("NSPOSIXErrorDomain", 28, "The response body could not be written completely.");
            failWith(failure);
            return;
        }
        written += static_cast<size_t>(put);
    }
    // Copied before the lock is released, so the progress call uses the block and response that
    // belonged to this chunk.
    DownloadProgress progress = downloadProgress_;
    std::shared_ptr<const platform::HTTPURLResponse> response = response_;
    guard.unlock();
    auto operation = self();
    uint64_t length = data.size();
    // Without a response the expected length is -1, an unknown size.
    int64_t expected = response ? response->expectedContentLength : -1;
    platform::DispatchQueue::main()->async([operation, progress, length, expected] {
        // The sum is the value after adding: with 200 bytes counted and a chunk of 100, the block
        // receives 100 and 300. The count advances even when no block is set.
        int64_t total = operation->totalBytesRead_ += static_cast<int64_t>(length);
        if (progress) progress(length, total, expected);
    });
}

std::optional<platform::CachedURLResponse> HXURLConnectionOperation::connectionWillCacheResponse(
    platform::URLConnection& connection, const platform::CachedURLResponse& proposed) {
    CacheResponse custom;
    {
        std::lock_guard guard(lock_);
        custom = cacheResponse_;
    }
    // A custom block decides even for a cancelled operation; without one, a cancelled operation
    // caches nothing.
    if (custom) return custom(connection, proposed);
    if (isCancelled()) return std::nullopt;
    return proposed;
}

void HXURLConnectionOperation::connectionDidFinishLoading(platform::URLConnection& connection) {
    // The end is taken under one hold of the lock, so a pause either comes before it (and
    // this event is dropped) or finds the operation finished.
    std::lock_guard guard(lock_);
    if (!isCurrent(connection)) return;
    // The body is collected before the stream is closed, and before finish() lets the completion
    // block ask for it.
    responseData_ = outputStream_ ? outputStream_->dataWrittenToMemory() : std::nullopt;
    if (outputStream_) outputStream_->close();
    connection_.reset();
    finish();
}

void HXURLConnectionOperation::connectionDidFailWithError(platform::URLConnection& connection, const platform::Error& error) {
    std::lock_guard guard(lock_);
    if (!isCurrent(connection)) return;
    failWith(HXError::fromPlatform(error));
}

// The error is stored before the state changes, so whoever sees the operation finished also finds
// its error. Response data already held is left as it is.
void HXURLConnectionOperation::failWith(HXErrorPtr error) {
    std::lock_guard guard(lock_);
    error_ = std::move(error);
    if (outputStream_) outputStream_->close();
    connection_.reset();
    finish();
}

// Returns the operations followed by one more that depends on them all; the caller has to queue
// the whole list for the completion to run.
std::vector<std::shared_ptr<HXOperation>> HXURLConnectionOperation::batchOfRequestOperations(
    const std::vector<std::shared_ptr<HXURLConnectionOperation>>& operations, std::function<void(size_t, size_t)> progress,
    std::function<void(const std::vector<std::shared_ptr<HXURLConnectionOperation>>&)> completion) {
    // An empty list still reports completion, on the main queue, through a single operation;
    // progress is not called.
    if (operations.empty()) {
        return {HXBlockOperation::blockOperationWithBlock([completion] {
            platform::DispatchQueue::main()->async([completion] {
                if (completion) completion({});
            });
        })};
    }
    auto group = std::make_shared<platform::DispatchGroup>();
    auto batch = HXBlockOperation::blockOperationWithBlock([group, operations, completion] {
        // The dependencies only guarantee that the operations have finished. Waiting for the group
        // as well holds the completion back until their completion blocks have left it.
        group->notify(platform::DispatchQueue::main(), [operations, completion] {
            if (completion) completion(operations);
        });
    });
    for (const auto& operation : operations) {
        operation->completionGroup = group;
        // Read before the new block replaces it, so the caller's own block still runs, and runs
        // first.
        auto original = operation->callerCompletionBlock();
        operation->setCompletionBlock([original, operations, progress, group] {
            if (original) original();
            // Counts finished operations afresh instead of adding one, so values can repeat: if
            // two of three have finished before the first block runs, both blocks may report 2 of
            // 3.
            size_t finished = 0;
            for (const auto& member : operations) finished += member->isFinished() ? 1 : 0;
            if (progress) progress(finished, operations.size());
            group->leave();
        });
        // Pairs with the leave() in the completion block; a missing block call would leave the
        // group open and the batch completion waiting.
        group->enter();
        batch->addDependency(operation);
    }
    std::vector<std::shared_ptr<HXOperation>> all(operations.begin(), operations.end());
    all.push_back(batch);
    return all;
}

}  // namespace pos
