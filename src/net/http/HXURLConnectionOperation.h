#pragma once
// Runs one URL request as an operation: the connection works on the library's network
// thread, the body is written to an output stream, progress and the life of the operation
// (start, pause, resume, cancel, finish) are reported, and challenges are answered
// through the security policy or a stored credential. An operation may ask the application
// to keep running in the background while it runs.
#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http/HXError.h"
#include "net/http/HXOperation.h"
#include "net/http/HXSecurityPolicy.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/ByteOutputStream.h"
#include "platform/network/URLConnection.h"
#include "platform/ui/Application.h"

namespace pos {

inline constexpr char HXNetworkingOperationDidStartNotification[] = "com.ferrovane.networking.operation.start";
inline constexpr char HXNetworkingOperationDidFinishNotification[] = "com.ferrovane.networking.operation.finish";

class HXURLConnectionOperation : public HXOperation, public platform::URLConnectionDelegate {
public:
    enum State : long { Paused = -1, None = 0, Ready = 1, Executing = 2, Finished = 3 };
    using UploadProgress = std::function<void(int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalBytesExpected)>;
    using DownloadProgress = std::function<void(uint64_t bytesRead, int64_t totalBytesRead, int64_t totalBytesExpected)>;
    using AuthenticationChallenge =
        std::function<void(platform::URLConnection&, const std::shared_ptr<platform::URLAuthenticationChallenge>&)>;
    using RedirectResponse = std::function<std::optional<platform::URLRequest>(
        platform::URLConnection&, const platform::URLRequest&, const std::shared_ptr<const platform::HTTPURLResponse>&)>;
    using CacheResponse =
        std::function<std::optional<platform::CachedURLResponse>(platform::URLConnection&, const platform::CachedURLResponse&)>;

    explicit HXURLConnectionOperation(platform::URLRequest request);
    ~HXURLConnectionOperation() override;

    // The thread on which every connection of the process works; its loop never ends.
    static std::shared_ptr<platform::RunLoop> networkRequestRunLoop();
    // The operations followed by one operation that reports when all of them finished.
    static std::vector<std::shared_ptr<HXOperation>> batchOfRequestOperations(
        const std::vector<std::shared_ptr<HXURLConnectionOperation>>& operations,
        std::function<void(size_t finished, size_t total)> progress,
        std::function<void(const std::vector<std::shared_ptr<HXURLConnectionOperation>>&)> completion);

    void start() override;
    void cancel() override;
    virtual void pause();
    void resume();
    bool isPaused() const { return state_ == Paused; }
    bool isReady() const override;
    bool isExecuting() const override { return state_ == Executing; }
    bool isFinished() const override { return state_ == Finished; }
    State state() const { return static_cast<State>(state_.load()); }

    // The callback runs on the completion queue (else the main queue) within the
    // completion group (else the library's), once the operation has finished.
    void setCompletionBlock(std::function<void()> block) override;
    // The callback as the caller gave it.
    std::function<void()> callerCompletionBlock() const {
        std::lock_guard guard(lock_);
        return callerCompletion_;
    }

    platform::URLRequest request() const;
    void setRequest(const platform::URLRequest& request);
    std::shared_ptr<const platform::HTTPURLResponse> response() const;
    virtual HXErrorPtr error() const;
    std::optional<platform::Bytes> responseData() const;
    std::optional<std::string> responseString();
    unsigned long responseStringEncoding();
    int64_t totalBytesRead() const { return totalBytesRead_.load(); }

    std::shared_ptr<platform::ByteOutputStream> outputStream();
    void setOutputStream(std::shared_ptr<platform::ByteOutputStream> stream);
    std::shared_ptr<platform::ByteInputStream> inputStream() const;
    void setInputStream(std::shared_ptr<platform::ByteInputStream> stream);

    bool shouldUseCredentialStorage = true;
    std::optional<platform::URLCredential> credential;
    std::shared_ptr<HXSecurityPolicy> securityPolicy;
    std::shared_ptr<platform::DispatchQueue> completionQueue;
    std::shared_ptr<platform::DispatchGroup> completionGroup;
    std::map<std::string, std::any> userInfo;

    void setUploadProgressBlock(UploadProgress block);
    void setDownloadProgressBlock(DownloadProgress block);
    void setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallenge block);
    void setRedirectResponseBlock(RedirectResponse block);
    // What the connection offers to the cache goes through this callback; what it returns is stored.
    void setCacheResponseBlock(CacheResponse block);

    // Asks the application to keep running in the background while the operation runs;
    // nothing when a background task is already held. When the application's time runs
    // out, the handler (when given) is called and the operation is cancelled.
    void setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    platform::Application::BackgroundTaskId backgroundTaskIdentifier() const {
        std::lock_guard guard(lock_);
        return backgroundTaskIdentifier_;
    }

    std::string description() const;
    // The name a description starts with; each subclass gives its own.
    virtual const char* className() const { return "HXURLConnectionOperation"; }

    // A new operation for the same request with the same progress, challenge, redirect and
    // cache callbacks and the same completion queue and group; credential, policy and whatever
    // the run produced are not carried over.
    virtual std::shared_ptr<HXURLConnectionOperation> copy() const;
    // Pauses the operation first; a running or paused operation is archived as ready.
    virtual platform::Json encodeWithCoder();
    // Nothing for an archive without a request.
    static std::shared_ptr<HXURLConnectionOperation> initWithCoder(const platform::Json& archive);

    // Connection events, delivered on the network thread.
    void connectionWillSendRequestForAuthenticationChallenge(
        platform::URLConnection& connection, const std::shared_ptr<platform::URLAuthenticationChallenge>& challenge) override;
    bool connectionShouldUseCredentialStorage(platform::URLConnection&) override { return shouldUseCredentialStorage; }
    std::optional<platform::URLRequest> connectionWillSendRequest(platform::URLConnection& connection,
                                                                  const platform::URLRequest& request,
                                                                  const std::shared_ptr<const platform::HTTPURLResponse>& redirect) override;
    void connectionDidSendBodyData(platform::URLConnection&, int64_t written, int64_t total, int64_t expected) override;
    void connectionDidReceiveResponse(platform::URLConnection&, const std::shared_ptr<const platform::HTTPURLResponse>& response) override;
    void connectionDidReceiveData(platform::URLConnection& connection, const platform::Bytes& data) override;
    std::optional<platform::CachedURLResponse> connectionWillCacheResponse(platform::URLConnection& connection,
                                                                           const platform::CachedURLResponse& proposed) override;
    void connectionDidFinishLoading(platform::URLConnection&) override;
    void connectionDidFailWithError(platform::URLConnection&, const platform::Error& error) override;

protected:
    std::recursive_mutex& lock() const { return lock_; }
    // Moves to the new state when the transition is allowed; the check and the change
    // happen under the lock, so two threads cannot both pass the check.
    void setState(State state);
    // The callbacks, queue and group that a copy shares with its original.
    void copyCallbacksTo(HXURLConnectionOperation& copied) const;
    // The state (through the transition rule), response, error, body and byte count of an archive.
    void decodeRun(const platform::Json& archive);

private:
    void finish();
    void failWith(HXErrorPtr error);
    void operationDidStart();
    // Whether the event comes from the connection the operation runs now (not one that a
    // pause has let go); read under the lock.
    bool isCurrent(const platform::URLConnection& connection) const;
    // A resumed request that gets the whole body back (200, not 206) starts its body over.
    bool isWholeBodyForARangeRequest(const platform::HTTPURLResponse& response) const;
    void startBodyOver(platform::URLConnection& connection, platform::ByteOutputStream& stream);
    void cancelConnection();
    void sendToNetworkThread(void (HXURLConnectionOperation::*step)());
    void postNotification(const std::string& name);
    std::shared_ptr<HXURLConnectionOperation> self();

    mutable std::recursive_mutex lock_;
    std::atomic<long> state_{None};
    platform::URLRequest request_;
    std::shared_ptr<const platform::HTTPURLResponse> response_;
    HXErrorPtr error_;
    std::optional<platform::Bytes> responseData_;
    std::optional<std::string> responseString_;
    unsigned long responseStringEncoding_ = 0;
    std::shared_ptr<platform::ByteOutputStream> outputStream_;
    std::shared_ptr<platform::URLConnection> connection_;
    std::atomic<int64_t> totalBytesRead_{0};
    UploadProgress uploadProgress_;
    DownloadProgress downloadProgress_;
    AuthenticationChallenge authenticationChallenge_;
    RedirectResponse redirectResponse_;
    CacheResponse cacheResponse_;
    std::function<void()> callerCompletion_;
    platform::Application::BackgroundTaskId backgroundTaskIdentifier_ = platform::Application::invalidBackgroundTask;
};

}  // namespace pos
