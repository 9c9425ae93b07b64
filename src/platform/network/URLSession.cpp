/*
 * Runs URL loads as tasks of a session and reports their progress to the session's delegate.
 * Starting a task creates a connection whose events arrive on one loop thread shared by the
 * sessions; the relay handles them there, writes downloads to a file and passes the rest on as
 * jobs for the delegate queue. Questions to the delegate either block the loop until answered or,
 * for a response, hold back the later events. Each task guards its connection, response, error and
 * held events with its own mutex, while the session's mutex guards the task list and the count of
 * undelivered completions that decides when the session's end is reported.
 */
#include "platform/network/URLSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <limits>
#include <random>

#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace platform {

namespace {

// The thread whose loop receives the connection events of every session.
std::shared_ptr<RunLoop> sessionRunLoop() {
    static std::atomic<Thread*> thread{nullptr};
    // The first caller starts the thread and waits until that thread has published its own loop
    // through the promise. Later callers get the same loop, because a function's static is
    // initialized once even when threads race for it.
    static std::shared_ptr<RunLoop> loop = [] {
        auto started = std::make_shared<std::promise<std::shared_ptr<RunLoop>>>();
        auto future = started->get_future();
        thread.store(new Thread("URL session", [started] {
            auto current = RunLoop::current();
            started->set_value(current);
            current->run();
        }));
        return future.get();
    }();
    return loop;
}

// The counter is shared by all tasks and raised before use, so names differ within the process
// even for the same identifier: the first call, for task 7, gives "download-7-1.tmp".
std::filesystem::path temporaryDownloadFile(unsigned long identifier) {
    static std::atomic<unsigned long> counter{0};
    return Paths::tmp() / ("download-" + std::to_string(identifier) + "-" + std::to_string(++counter) + ".tmp");
}

// A new, empty download file that only this user may read: it holds what the server sent.
void createPrivateFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the first write fails and reports it
    ::fchmod(fd, 0600);  // a file left from before keeps no wider mode
    ::close(fd);
}

// The failing URL is added only when there is one, so a reader of userInfo must expect the key to
// be absent.
Error cancelledError(const std::string& url) {
    Error error{URLErrorDomain, URLErrorCancelled, "cancelled", {}};
    if (!url.empty()) error.userInfo[URLErrorFailingURLKey] = url;
    return error;
}

}  // namespace

// Carries one task's connection events to the session delegate. Everything here runs on
// the session loop, the loop the connection reports on.
struct URLSessionTask::Relay : URLConnectionDelegate, std::enable_shared_from_this<URLSessionTask::Relay> {
    // The relay owns its task, so a running task stays alive even if the caller drops it. The task
    // in turn holds the connection until complete() resets it.
    explicit Relay(std::shared_ptr<URLSessionTask> owner) : task(std::move(owner)) {}
    // The task the events belong to; a data task that becomes a download hands over to it.
    std::shared_ptr<URLSessionTask> task;
    // After the response of a data or upload task, its later events wait here for the
    // delegate's answer to the response.
    bool answered = true;
    std::vector<std::function<void()>> waiting;

    // Returns true when the event was put aside, and the caller must then return at once. When
    // answer() replays the event, answered is true, so the same handler runs through to its end.
    bool waitForAnswer(std::function<void()> event) {
        if (answered) return false;
        waiting.push_back(std::move(event));
        return true;
    }

    void answer(URLConnection& connection, URLSessionResponseDisposition disposition) {
        if (answered) return;  // a delegate that answers twice
        // This must be set before the replay below, or the replayed handlers would put their
        // events aside again.
        answered = true;
        auto events = std::move(waiting);
        waiting.clear();
        auto state = task->state();
        // The task ended while the delegate was still deciding. Its completion is already on the
        // way, so the waiting events are dropped.
        if (state == URLSessionTaskState::Canceling || state == URLSessionTaskState::Completed) return;
        if (disposition == URLSessionResponseDisposition::Cancel) {
            task->cancel();
            return;
        }
        // The handover happens before the replay. If two chunks and the end of the load came in
        // while the delegate decided, those three events now run in that order against the
        // download task, so the chunks reach the file.
        if (disposition == URLSessionResponseDisposition::BecomeDownload && !becomeDownload(connection)) return;
        for (auto& event : events) event();
    }

    // The rest of the answer goes to a file as a new download task, which takes over the
    // connection; the data task ends without a completion of its own.
    bool becomeDownload(URLConnection& connection) {
        auto session = task->session_.lock();
        if (!session) return false;
        auto dataTask = task;
        // makeTask gives the download its own identifier and lists it in the session, so it is
        // found by getTasksWithCompletionHandler and cancelled with the session like other tasks.
        auto download = session->makeTask(Kind::Download, dataTask->request_);
        download->downloadFile_ = temporaryDownloadFile(download->identifier_);
        createPrivateFile(download->downloadFile_);
        std::shared_ptr<const HTTPURLResponse> response;
        {
            std::lock_guard lock(dataTask->mutex_);
            response = dataTask->response_;
            // From here the connection belongs to the download; cancelling the data task must not
            // stop it.
            dataTask->connection_.reset();
        }
        {
            std::lock_guard lock(download->mutex_);
            download->response_ = response;
            download->connection_ = connection.shared_from_this();
            // Marked as started because the connection is already running; a later resume() would
            // otherwise call start() and open a second one.
            download->started_ = true;
        }
        download->expectedTotal_ = response ? response->expectedContentLength : -1;
        // The download runs before the data task shows as completed, so a session that is waiting
        // to become invalid never finds itself idle between the two. Running also lets the event
        // below go to the queue instead of being held.
        download->setState(URLSessionTaskState::Running);
        dataTask->setState(URLSessionTaskState::Completed);
        // Later connection events, the final completion among them, now count for the download.
        task = download;
        download->deliver([dataTask, download](URLSession& session, URLSessionDelegate& delegate) {
            delegate.dataTaskDidBecomeDownloadTask(session, *dataTask, *download);
        });
        return true;
    }

    // Puts a question to the delegate queue and blocks the session loop until the reply is called,
    // so other connection events wait meanwhile and every question needs a reply. The fallback is
    // used only when the session is gone. Questions skip deliver(), so they reach the delegate
    // even while the task is suspended.
    template <typename T>
    T ask(std::function<void(URLSession&, URLSessionDelegate&, std::function<void(T)>)> question, T fallback) {
        auto session = task->session_.lock();
        if (!session) return fallback;
        auto answer = std::make_shared<std::promise<T>>();
        auto future = answer->get_future();
        auto once = std::make_shared<std::once_flag>();
        session->delegateQueue_->async([session, question, answer, once] {
            question(*session, *session->delegate_, [answer, once](T value) {
                // A promise throws when it is set twice, so a second reply is ignored.
                std::call_once(*once, [&] { answer->set_value(std::move(value)); });
            });
        });
        return future.get();
    }

    void connectionWillSendRequestForAuthenticationChallenge(URLConnection&, const std::shared_ptr<URLAuthenticationChallenge>& challenge) override {
        using Answer = std::pair<URLSessionChallengeDisposition, std::optional<URLCredential>>;
        auto owner = task;
        Answer answer = ask<Answer>(
            [owner, challenge](URLSession& session, URLSessionDelegate& delegate, std::function<void(Answer)> reply) {
                delegate.taskDidReceiveChallenge(session, *owner, challenge,
                                                 [reply](URLSessionChallengeDisposition d, std::optional<URLCredential> c) { reply({d, c}); });
            },
            Answer{URLSessionChallengeDisposition::CancelChallenge, std::nullopt});
        switch (answer.first) {
        case URLSessionChallengeDisposition::UseCredential:
            // UseCredential without a credential is treated like the default handling, as is any
            // disposition without a case of its own. If the session is gone, the fallback cancels
            // the challenge.
            if (answer.second) challenge->useCredential(*answer.second);
            else challenge->performDefaultHandling();
            break;
        case URLSessionChallengeDisposition::CancelChallenge: challenge->cancel(); break;
        default: challenge->performDefaultHandling(); break;
        }
    }
    std::optional<URLRequest> connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                                        const std::shared_ptr<const HTTPURLResponse>& response) override {
        // The delegate's reply goes back to the connection unchanged, be it the proposed request,
        // another one or nullopt. A vanished session also gives nullopt.
        auto owner = task;
        return ask<std::optional<URLRequest>>(
            [owner, request, response](URLSession& session, URLSessionDelegate& delegate, std::function<void(std::optional<URLRequest>)> reply) {
                delegate.taskWillPerformHTTPRedirection(session, *owner, response, request, reply);
            },
            std::nullopt);
    }
    void connectionDidSendBodyData(URLConnection&, int64_t sent, int64_t total, int64_t expected) override {
        // The job captures the task as it is now, since the relay may point to a download by the
        // time the job runs.
        task->deliver([owner = task, sent, total, expected](URLSession& session, URLSessionDelegate& delegate) {
            delegate.taskDidSendBodyData(session, *owner, sent, total, expected);
        });
    }
    void connectionDidReceiveResponse(URLConnection& connection, const std::shared_ptr<const HTTPURLResponse>& response) override {
        {
            // response() may read this from another thread, so it is set under the task's mutex.
            std::lock_guard lock(task->mutex_);
            task->response_ = response;
        }
        if (task->kind_ == Kind::Download) {
            // A download does not ask the delegate about its response. For a resumed one this
            // length covers only the part still to come, which resumed() corrects.
            task->expectedTotal_ = response->expectedContentLength;
            if (task->resuming_) resumed(*response);
            return;
        }
        // From here on, data, cache, finish and failure events wait until the delegate has
        // answered.
        answered = false;
        auto relay = shared_from_this();
        auto held = connection.shared_from_this();
        task->deliver([owner = task, response, relay, held](URLSession& session, URLSessionDelegate& delegate) {
            delegate.dataTaskDidReceiveResponse(session, *owner, response, [relay, held](URLSessionResponseDisposition disposition) {
                // The delegate may answer from its own queue or later from elsewhere. Posting the
                // answer to the session loop keeps answered and waiting on one thread, so they
                // need no lock; held keeps the connection alive until then.
                sessionRunLoop()->post([relay, held, disposition] { relay->answer(*held, disposition); });
            });
        });
    }
    // The first answer to a download made from resume data.
    void resumed(const HTTPURLResponse& response) {
        // Cleared so that only one response is treated as the answer to the range request.
        task->resuming_ = false;
        int64_t offset = task->downloaded_;
        if (response.statusCode == 206) {
            // With 400 bytes kept and a 206 whose Content-Length is 600, the total becomes 400 +
            // 600 = 1000. If the length is unknown, the total stays at -1. A 200 needs no sum,
            // since its length already covers the whole body.
            if (response.expectedContentLength >= 0) task->expectedTotal_ = offset + response.expectedContentLength;
        } else {
            // The whole body comes again (the range was refused or the file changed):
            // appending it to the kept part would corrupt the file.
            std::ofstream(task->downloadFile_, std::ios::binary | std::ios::trunc);
            task->downloaded_ = 0;
            offset = 0;
        }
        task->deliver([owner = task, offset, total = task->expectedTotal_](URLSession& session, URLSessionDelegate& delegate) {
            delegate.downloadTaskDidResume(session, *owner, offset, total);
        });
    }
    // A download whose bytes cannot be stored fails instead of finishing with a short file.
    void cannotWrite(URLConnection& connection) {
        // The connection is stopped first, so that no further chunk arrives for a task about to
        // complete with an error.
        connection.cancel();
        Error error{URLErrorDomain, URLErrorCannotWriteToFile, "The downloaded data could not be written to a file.", {}};
        if (!task->request_.url.empty()) error.userInfo[URLErrorFailingURLKey] = task->request_.url;
        task->complete(error);
    }
    void connectionDidReceiveData(URLConnection& connection, const Bytes& data) override {
        // The data is copied because the reference is good only during this call. Capturing this
        // is enough: the event sits in this relay's own list, where a shared pointer would make
        // the relay keep itself alive.
        if (waitForAnswer([this, held = connection.shared_from_this(), data] { connectionDidReceiveData(*held, data); })) return;
        if (task->kind_ != Kind::Download) {
            task->deliver([owner = task, data](URLSession& session, URLSessionDelegate& delegate) {
                delegate.dataTaskDidReceiveData(session, *owner, data);
            });
            return;
        }
        std::ofstream file(task->downloadFile_, std::ios::binary | std::ios::app);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // Flushing before the check brings a full disk to light here; an error at the closing of
        // the stream would go unnoticed.
        file.flush();
        if (!file) {
            cannotWrite(connection);
            return;
        }
        // Counted only after a successful write. With 400 bytes kept from an earlier run, a first
        // chunk of 100 is reported as size 100 and total 500.
        task->downloaded_ += static_cast<int64_t>(data.size());
        int64_t expected = task->expectedTotal_;
        task->deliver([owner = task, size = int64_t(data.size()), total = task->downloaded_, expected](URLSession& session, URLSessionDelegate& delegate) {
            delegate.downloadTaskDidWriteData(session, *owner, size, total, expected);
        });
    }
    std::optional<CachedURLResponse> connectionWillCacheResponse(URLConnection& connection, const CachedURLResponse& proposed) override {
        // The value returned by the replayed call is ignored, which loses nothing: the handler's
        // result is nullopt on every path, and storing happens in the delegate's reply.
        if (waitForAnswer([this, held = connection.shared_from_this(), proposed] { connectionWillCacheResponse(*held, proposed); })) {
            return std::nullopt;
        }
        // This also covers a data task that became a download while the proposal was waiting.
        if (task->kind_ == Kind::Download) return std::nullopt;  // a file download is not cached
        // The delegate answers on its own queue; its answer is stored then.
        task->deliver([owner = task, proposed](URLSession& session, URLSessionDelegate& delegate) {
            // The key is taken from the proposed response, so a delegate that returns a different
            // one still has it stored under the URL that was loaded.
            std::string url = proposed.response->url;
            delegate.dataTaskWillCacheResponse(session, *owner, proposed, [url](std::optional<CachedURLResponse> stored) {
                if (stored) URLCache::shared().storeCachedResponse(*stored, url);
            });
        });
        return std::nullopt;
    }
    void connectionDidFinishLoading(URLConnection& connection) override {
        if (waitForAnswer([this, held = connection.shared_from_this()] { connectionDidFinishLoading(*held); })) return;
        if (task->kind_ == Kind::Download) {
            // Opening in append mode creates a missing file and leaves an existing one as it is.
            if (!std::ofstream(task->downloadFile_, std::ios::binary | std::ios::app)) {  // exists even when empty
                cannotWrite(connection);
                return;
            }
            task->deliver([owner = task](URLSession& session, URLSessionDelegate& delegate) {
                // The file is there only during this call, so the delegate must move or copy it
                // before returning. If it was moved, the removal below finds nothing and its error
                // code is ignored.
                delegate.downloadTaskDidFinishDownloading(session, *owner, owner->downloadFile_);
                std::error_code code;
                std::filesystem::remove(owner->downloadFile_, code);  // the temporary file goes after the event
            });
        }
        task->complete(std::nullopt);
    }
    void connectionDidFailWithError(URLConnection& connection, const Error& error) override {
        // A failure waits as well, so the delegate does not see the task end before its answer to
        // the response has been taken into account.
        if (waitForAnswer([this, held = connection.shared_from_this(), error] { connectionDidFailWithError(*held, error); })) return;
        task->complete(error);
    }
};

// The session is held weakly, so a task does not keep it alive. Code that needs it locks the
// pointer first and must cope with null.
URLSessionTask::URLSessionTask(std::weak_ptr<URLSession> session, unsigned long identifier, Kind kind, URLRequest request)
    : session_(std::move(session)), identifier_(identifier), kind_(kind), request_(std::move(request)) {}

std::shared_ptr<const HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

// Gives a count only for a body held in memory: 5 bytes give 5, while a stream, a file upload or
// no body gives -1. A file upload is -1 even though its Content-Length header may be set.
int64_t URLSessionTask::countOfBytesExpectedToSend() const {
    if (streamed_ || request_.httpBodyStream || !request_.httpBody) return -1;
    return static_cast<int64_t>(request_.httpBody->size());
}

std::optional<Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// The returned token is the key under which the observer is stored, and the counter then moves on,
// so removing one observer never frees its token for another.
unsigned long URLSessionTask::addStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    observers_[nextObserver_] = std::move(observer);
    return nextObserver_++;
}

// An unknown token is ignored. A state change already under way works on a copy of the list, so it
// may still call the observer once after this returns.
void URLSessionTask::removeStateObserver(unsigned long token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

// The atomic exchange yields the state that was really replaced, and setting the same state again
// notifies nobody. Observers run on the calling thread, from a copy and without the mutex, so they
// may add or remove observers or read response() and error() without locking it twice.
void URLSessionTask::setState(URLSessionTaskState state) {
    URLSessionTaskState from = state_.exchange(state);
    if (from == state) return;
    std::vector<StateObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [token, observer] : observers_) observers.push_back(observer);
    }
    for (auto& observer : observers) observer(*this, from, state);
}

// Queues an event for the delegate, or keeps it in held_ while the task is suspended. The job owns
// both task and session, so they live until it has run. The state is checked and the job stored
// under the same mutex with which resume() takes the held jobs.
void URLSessionTask::deliver(std::function<void(URLSession&, URLSessionDelegate&)> event) {
    auto session = session_.lock();
    if (!session) return;
    auto self = shared_from_this();
    std::function<void()> job = [self, session, event] { event(*session, *session->delegate_); };
    std::lock_guard lock(mutex_);
    if (state_ == URLSessionTaskState::Suspended) held_.push_back(std::move(job));
    else session->delegateQueue_->async(std::move(job));
}

void URLSessionTask::resume() {
    auto state = state_.load();
    if (state != URLSessionTaskState::Suspended) return;
    std::vector<std::function<void()>> held;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
        // Read and set under the mutex, so two threads resuming at once cannot both start the
        // connection.
        first = !started_;
        started_ = true;
    }
    if (auto session = session_.lock()) {
        // The held events are queued before the state changes. Events go to held_ until then, so
        // one delivered after the change lands behind them.
        for (auto& job : held) session->delegateQueue_->async(std::move(job));
    }
    setState(URLSessionTaskState::Running);
    // The task is Running before its connection starts, otherwise the first events would be held
    // back.
    if (first) start();
}

// Only the delivery to the delegate pauses. The connection is left alone, so data keeps arriving,
// a download keeps writing its file, and the events gather in held_ until resume().
void URLSessionTask::suspend() {
    if (state_ == URLSessionTaskState::Running) setState(URLSessionTaskState::Suspended);
}

void URLSessionTask::cancel() {
    auto state = state_.load();
    if (state == URLSessionTaskState::Completed || state == URLSessionTaskState::Canceling) return;
    // Set before the connection is read. start() checks the state under the same mutex before it
    // stores its connection, so either start() sees Canceling and gives up, or the connection is
    // found below.
    setState(URLSessionTaskState::Canceling);
    std::shared_ptr<URLConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    if (connection) connection->cancel();
    // The completion does not wait for the connection to report. An error it reports later meets a
    // Completed task and is ignored by complete().
    complete(cancelledError(request_.url));
}

void URLSessionTask::cancelByProducingResumeData(std::function<void(std::optional<Bytes>)> completion) {
    auto self = shared_from_this();
    // The file is handed over on the loop that writes it, once its connection is cancelled
    // there, so no chunk is written after the resume data counted the bytes.
    sessionRunLoop()->post([self, completion] {
        std::optional<Bytes> resumeData;
        auto state = self->state_.load();
        // For other kinds of task, and for one that already ended or has no connection yet,
        // resumeData stays empty and the completion receives nullopt.
        if (self->kind_ == Kind::Download && state != URLSessionTaskState::Completed && state != URLSessionTaskState::Canceling) {
            std::shared_ptr<URLConnection> connection;
            std::shared_ptr<const HTTPURLResponse> response;
            {
                std::lock_guard lock(self->mutex_);
                connection = self->connection_;
                response = self->response_;
            }
            if (connection) {
                connection->cancel();
                // The file is moved away before cancel() below ends the task.
                resumeData = self->keepForResume(response);
            }
        }
        self->cancel();
        auto session = self->session_.lock();
        if (!completion) return;
        // cancel() has queued the task's completion event by now, so on a serial queue the
        // delegate hears of the end before this handler runs. Without a session there is no queue,
        // and the handler runs on the session loop.
        if (session) session->delegateQueue_->async([completion, resumeData] { completion(resumeData); });
        else completion(resumeData);
    });
}

namespace {

bool isKeptDownload(const std::filesystem::path& file) {
    // Resume data names a file of the temporary folder that this code kept; any other
    // path (one that resume data from elsewhere might name) is never moved.
    return file.parent_path() == Paths::tmp() && file.filename().string().rfind("resume-", 0) == 0 && file.extension() == ".part";
}

}  // namespace

std::optional<Bytes> URLSessionTask::keepForResume(const std::shared_ptr<const HTTPURLResponse>& response) {
    // Only the body of a 200 or 206 is part of the wanted file; with another status, the bytes on
    // disk would be something else, such as an error page.
    if (!response || (response->statusCode != 200 && response->statusCode != 206)) return std::nullopt;
    static std::atomic<unsigned long> counter{0};
    auto kept = Paths::tmp() / ("resume-" + std::to_string(identifier_) + "-" + std::to_string(++counter) + ".part");
    std::error_code code;
    std::filesystem::rename(downloadFile_, kept, code);
    if (code) return std::nullopt;
    // The offset is the real size of the file on disk, not the running count, because start()
    // compares the two again before it continues.
    auto offset = std::filesystem::file_size(kept, code);
    if (code) return std::nullopt;
    URLHeaderFields asked = request_.headers;  // as first asked, without the range of an earlier resume
    // downloadTaskWithResumeData() writes fresh values that fit the new offset.
    asked.erase("Range");
    asked.erase("If-Range");
    Json headers = Json::object();
    for (const auto& [name, value] : asked) headers[name] = value;
    Json data = {{"url", request_.url}, {"headers", headers}, {"file", kept.string()}, {"offset", offset}};
    // Without an ETag the later request carries no If-Range, so the server is not asked to check
    // that the file is unchanged.
    if (auto etag = response->valueForHTTPHeaderField("ETag")) data["etag"] = *etag;
    return bytesFromString(data.dump());
}

void URLSessionTask::start() {
    auto session = session_.lock();
    if (!session) return;
    // Changes go to a copy, so request_ keeps what was asked for and countOfBytesExpectedToSend()
    // and the resume data still see the original.
    URLRequest request = request_;
    if (streamed_) {
        // A streamed upload asks the delegate for its body now.
        auto self = shared_from_this();
        auto answer = std::make_shared<std::promise<std::shared_ptr<ByteInputStream>>>();
        auto future = answer->get_future();
        auto ask = [self, session, answer] {
            auto once = std::make_shared<std::once_flag>();
            session->delegate_->taskNeedNewBodyStream(*session, *self, [answer, once](std::shared_ptr<ByteInputStream> stream) {
                std::call_once(*once, [&] { answer->set_value(std::move(stream)); });
            });
        };
        // When resume() is called on the delegate queue, a queued question could not run while
        // this code waits for its answer, so it is asked directly.
        if (session->delegateQueue_->isCurrent()) ask();
        else session->delegateQueue_->async(ask);
        request.httpBodyStream = future.get();
        // The stream replaces a body that the request may have brought along.
        request.httpBody.reset();
    }
    if (kind_ == Kind::Download) {
        downloadFile_ = temporaryDownloadFile(identifier_);
        bool kept = false;
        if (resumeFile_) {
            std::error_code code;
            std::filesystem::rename(*resumeFile_, downloadFile_, code);
            // The kept file must have exactly the size that the resume data states. With an offset
            // of 400, a file of 390 bytes would leave a gap when the server continues at byte 400,
            // so it is not used.
            kept = !code && std::filesystem::file_size(downloadFile_, code) == static_cast<uintmax_t>(resumeOffset_) && !code;
            resumeFile_.reset();
        }
        if (kept) {
            // Counting starts with the kept bytes, so the reported totals refer to the whole file.
            downloaded_ = resumeOffset_;
        } else {
            // Nothing (or not the kept part) to continue: the whole file is asked for.
            createPrivateFile(downloadFile_);
            // With the range still in place, the server would send only the tail, which would then
            // be stored as if it were the beginning.
            request.setValue(std::nullopt, "Range");
            request.setValue(std::nullopt, "If-Range");
        }
    }
    auto connection = URLConnection::create(request, std::make_shared<Relay>(shared_from_this()));
    {
        std::lock_guard lock(mutex_);
        // The task was cancelled while the connection was being made, for example during the wait
        // for the body stream. The connection is dropped without being started.
        if (state_ == URLSessionTaskState::Canceling || state_ == URLSessionTaskState::Completed) return;
        connection_ = connection;
    }
    // The loop is set before the start, so that even the first event is reported there.
    connection->scheduleInRunLoop(sessionRunLoop());
    connection->start();
}

void URLSessionTask::complete(const std::optional<Error>& error) {
    {
        std::lock_guard lock(mutex_);
        // A task that has already completed keeps its first result.
        if (state_ == URLSessionTaskState::Completed) return;
        // Stored before the state changes, so an observer told of Completed can already read
        // error().
        error_ = error;
        connection_.reset();
    }
    // The completion is counted before the task shows as completed: another task's delivery
    // that finds every task completed and no completion owed reports the end of the session's
    // events, which must not come before this task's completion.
    auto session = session_.lock();
    if (session) session->completionQueued();
    setState(URLSessionTaskState::Completed);
    if (!session) return;
    auto self = shared_from_this();
    session->delegateQueue_->async([self, session, error] {
        session->delegate_->taskDidComplete(*session, *self, error);
        // Runs in the same job right after the delegate call, so the count drops only once the
        // delegate knows of the completion.
        session->taskCompleted();
    });
}

// A missing delegate is replaced by a plain URLSessionDelegate, so the rest of the code calls
// delegate_ without a null check. A missing queue becomes a serial one, which delivers events one
// at a time and in order.
std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                                               std::shared_ptr<DispatchQueue> delegateQueue) {
    std::shared_ptr<URLSession> session(new URLSession());
    session->configuration_ = std::move(configuration);
    session->delegate_ = delegate ? std::move(delegate) : std::make_shared<URLSessionDelegate>();
    session->delegateQueue_ = delegateQueue ? std::move(delegateQueue) : DispatchQueue::serial("URL session delegate");
    return session;
}

// Identifiers start at 1 and are unique across the sessions of the process. The session lists the
// task weakly, so the caller must hold it until resume() hands it to a relay. A new task also
// makes a background session owe another report that its events are finished.
std::shared_ptr<URLSessionTask> URLSession::makeTask(URLSessionTask::Kind kind, URLRequest request, bool streamed) {
    static std::atomic<unsigned long> identifiers{0};
    std::shared_ptr<URLSessionTask> task(new URLSessionTask(weak_from_this(), ++identifiers, kind, std::move(request)));
    task->streamed_ = streamed;
    std::lock_guard lock(mutex_);
    tasks_.push_back(task);
    backgroundEventsOwed_ = true;
    return task;
}

std::shared_ptr<URLSessionTask> URLSession::dataTaskWithRequest(const URLRequest& request) {
    return makeTask(URLSessionTask::Kind::Data, request);
}

// The file's size becomes the Content-Length when it can be read, otherwise the header stays as
// the caller set it. The size is taken now and not at resume(), so the file should not change in
// between.
std::shared_ptr<URLSessionTask> URLSession::uploadTaskWithRequest(const URLRequest& request, const std::filesystem::path& file) {
    URLRequest upload = request;
    upload.httpBodyStream = ByteInputStream::withFile(file);
    std::error_code code;
    auto size = std::filesystem::file_size(file, code);
    if (!code) upload.setValue(std::to_string(size), "Content-Length");
    return makeTask(URLSessionTask::Kind::Upload, std::move(upload));
}

std::shared_ptr<URLSessionTask> URLSession::uploadTaskWithRequest(const URLRequest& request, const Bytes& body) {
    URLRequest upload = request;
    upload.httpBody = body;
    // A stream left in the request would compete with the bytes and make
    // countOfBytesExpectedToSend() return -1.
    upload.httpBodyStream.reset();
    return makeTask(URLSessionTask::Kind::Upload, std::move(upload));
}

// The body is not known yet; start() asks the delegate for it.
std::shared_ptr<URLSessionTask> URLSession::uploadTaskWithStreamedRequest(const URLRequest& request) {
    return makeTask(URLSessionTask::Kind::Upload, request, true);
}

std::shared_ptr<URLSessionTask> URLSession::downloadTaskWithRequest(const URLRequest& request) {
    return makeTask(URLSessionTask::Kind::Download, request);
}

// Rebuilds a request from what keepForResume() wrote and returns null when the data is not usable.
// The kept file is not touched until the task starts, and start() falls back to the whole file if
// it is gone.
std::shared_ptr<URLSessionTask> URLSession::downloadTaskWithResumeData(const Bytes& resumeData) {
    auto parsed = parseJson(stringFromBytes(resumeData));
    if (!parsed || !parsed->is_object()) return nullptr;
    const Json& data = *parsed;
    auto text = [&data](const char* key) -> std::optional<std::string> {
        auto found = data.find(key);
        if (found == data.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    auto url = text("url");
    auto file = text("file");
    auto offset = data.find("offset");
    // A negative or fractional offset is refused here, and the next check refuses one that would
    // overflow the signed count used by the task.
    if (!url || !file || offset == data.end() || !offset->is_number_unsigned()) return nullptr;
    if (!isKeptDownload(*file) || offset->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return nullptr;

    URLRequest request(*url);
    if (auto headers = data.find("headers"); headers != data.end() && headers->is_object()) {
        for (const auto& [name, value] : headers->items()) {
            if (value.is_string()) request.setValue(value.get<std::string>(), name);
        }
    }
    auto from = static_cast<int64_t>(offset->get<uint64_t>());
    if (from > 0) {
        // An offset of 400 gives "bytes=400-", the rest from byte 400 on. If-Range asks for that
        // rest only if the file still has the same ETag; otherwise the server sends everything
        // with a 200, and resumed() empties the file first. An offset of 0 needs no range.
        request.setValue("bytes=" + std::to_string(from) + "-", "Range");
        if (auto etag = text("etag")) request.setValue(*etag, "If-Range");
    }
    auto task = makeTask(URLSessionTask::Kind::Download, std::move(request));
    task->resumeFile_ = *file;
    task->resumeOffset_ = from;
    task->resuming_ = true;
    return task;
}

void URLSession::getTasksWithCompletionHandler(std::function<void(std::vector<std::shared_ptr<URLSessionTask>>,
                                                                  std::vector<std::shared_ptr<URLSessionTask>>,
                                                                  std::vector<std::shared_ptr<URLSessionTask>>)> completion) {
    std::vector<std::shared_ptr<URLSessionTask>> lists[3];
    {
        std::lock_guard lock(mutex_);
        for (auto& weak : tasks_) {
            auto task = weak.lock();
            if (!task || task->state() == URLSessionTaskState::Completed) continue;
            // The Kind value is the index, so it must stay within 0 to 2, and the handler's three
            // lists come in that order.
            lists[static_cast<int>(task->kind())].push_back(task);
        }
    }
    delegateQueue_->async([completion, lists] { completion(lists[0], lists[1], lists[2]); });
}

void URLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<URLSessionTask>> running;
    {
        std::lock_guard lock(mutex_);
        invalidating_ = true;
        for (auto& weak : tasks_) {
            if (auto task = weak.lock()) running.push_back(task);
        }
    }
    // Cancelled outside the lock, because each cancel() leads to completionQueued(), which takes
    // this mutex again.
    for (auto& task : running) task->cancel();
    // The completions from cancel() are already queued, so on a serial queue the end of the
    // session is reported after them. With no tasks at all, this call is what reports it.
    becomeInvalidIfDone();
}

// Running tasks carry on, and the last one to finish triggers the end from taskCompleted(). A task
// that was never resumed delays it too, as long as someone still holds it.
void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        invalidating_ = true;
    }
    becomeInvalidIfDone();
}

// Pairs with the decrement in taskCompleted(). If two tasks finish together the count is 2; the
// first delivery lowers it to 1 and reports nothing, the second reaches 0 and may report the end
// of the events.
void URLSession::completionQueued() {
    std::lock_guard lock(mutex_);
    ++undeliveredCompletions_;
}

// On the delegate queue, right after a task's completion was delivered.
void URLSession::taskCompleted() {
    bool eventsFinished = false;
    {
        std::lock_guard lock(mutex_);
        --undeliveredCompletions_;
        // Only a session whose configuration has an identifier gets this report.
        if (configuration_.identifier && backgroundEventsOwed_ && undeliveredCompletions_ == 0) {
            eventsFinished = std::none_of(tasks_.begin(), tasks_.end(), [](const std::weak_ptr<URLSessionTask>& weak) {
                auto task = weak.lock();
                return task && task->state() != URLSessionTaskState::Completed;
            });
            // Cleared so that the report is made once; makeTask() sets it again for the next
            // round.
            if (eventsFinished) backgroundEventsOwed_ = false;
        }
    }
    // Called without the lock, so the delegate may create new tasks from here.
    if (eventsFinished) delegate_->sessionDidFinishEventsForBackgroundURLSession(*this);
    becomeInvalidIfDone();
}

void URLSession::becomeInvalidIfDone() {
    {
        std::lock_guard lock(mutex_);
        if (!invalidating_ || invalid_) return;
        for (auto& weak : tasks_) {
            auto task = weak.lock();
            if (task && task->state() != URLSessionTaskState::Completed) return;
        }
        // Set under the lock, so of several callers arriving here only one queues the final event.
        // A task that no longer exists counts as finished.
        invalid_ = true;
    }
    // The job owns the session, so it lives until its delegate has been told.
    auto self = shared_from_this();
    delegateQueue_->async([self] { self->delegate_->sessionDidBecomeInvalid(*self, std::nullopt); });
}

}  // namespace platform
