#include "platform/network/URLSession.h"

#include <fstream>
#include <future>
#include <random>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace platform {

namespace {

// The thread whose loop receives the connection events of every session.
std::shared_ptr<RunLoop> sessionRunLoop() {
    static std::atomic<Thread*> thread{nullptr};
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

Error cancelledError(const std::string& url) {
    Error error{URLErrorDomain, URLErrorCancelled, "cancelled", {}};
    if (!url.empty()) error.userInfo[URLErrorFailingURLKey] = url;
    return error;
}

}  // namespace

// Carries one task's connection events to the session delegate.
struct URLSessionTask::Relay : URLConnectionDelegate {
    explicit Relay(std::shared_ptr<URLSessionTask> owner) : task(std::move(owner)) {}
    std::shared_ptr<URLSessionTask> task;

    template <typename T>
    T ask(std::function<void(URLSession&, URLSessionDelegate&, std::function<void(T)>)> question, T fallback) {
        auto session = task->session_.lock();
        if (!session) return fallback;
        auto answer = std::make_shared<std::promise<T>>();
        auto future = answer->get_future();
        auto once = std::make_shared<std::once_flag>();
        session->delegateQueue_->async([session, question, answer, once] {
            question(*session, *session->delegate_, [answer, once](T value) {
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
            if (answer.second) challenge->useCredential(*answer.second);
            else challenge->performDefaultHandling();
            break;
        case URLSessionChallengeDisposition::CancelChallenge: challenge->cancel(); break;
        default: challenge->performDefaultHandling(); break;
        }
    }
    std::optional<URLRequest> connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                                        const std::shared_ptr<const HTTPURLResponse>& response) override {
        auto owner = task;
        return ask<std::optional<URLRequest>>(
            [owner, request, response](URLSession& session, URLSessionDelegate& delegate, std::function<void(std::optional<URLRequest>)> reply) {
                delegate.taskWillPerformHTTPRedirection(session, *owner, response, request, reply);
            },
            std::nullopt);
    }
    void connectionDidSendBodyData(URLConnection&, int64_t sent, int64_t total, int64_t expected) override {
        task->deliver([owner = task, sent, total, expected](URLSession& session, URLSessionDelegate& delegate) {
            delegate.taskDidSendBodyData(session, *owner, sent, total, expected);
        });
    }
    void connectionDidReceiveResponse(URLConnection&, const std::shared_ptr<const HTTPURLResponse>& response) override {
        {
            std::lock_guard lock(task->mutex_);
            task->response_ = response;
        }
        if (task->kind_ == Kind::Download) return;
        task->deliver([owner = task, response](URLSession& session, URLSessionDelegate& delegate) {
            delegate.dataTaskDidReceiveResponse(session, *owner, response, [owner](URLSessionResponseDisposition disposition) {
                if (disposition == URLSessionResponseDisposition::Cancel) owner->cancel();
            });
        });
    }
    void connectionDidReceiveData(URLConnection&, const Bytes& data) override {
        if (task->kind_ != Kind::Download) {
            task->deliver([owner = task, data](URLSession& session, URLSessionDelegate& delegate) {
                delegate.dataTaskDidReceiveData(session, *owner, data);
            });
            return;
        }
        std::ofstream(task->downloadFile_, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(data.data()),
                                                                                   static_cast<std::streamsize>(data.size()));
        task->downloaded_ += static_cast<int64_t>(data.size());
        auto response = task->response();
        int64_t expected = response ? response->expectedContentLength : -1;
        task->deliver([owner = task, size = int64_t(data.size()), total = task->downloaded_, expected](URLSession& session, URLSessionDelegate& delegate) {
            delegate.downloadTaskDidWriteData(session, *owner, size, total, expected);
        });
    }
    void connectionDidFinishLoading(URLConnection&) override {
        if (task->kind_ == Kind::Download) {
            std::ofstream(task->downloadFile_, std::ios::binary | std::ios::app).flush();  // exists even when empty
            task->deliver([owner = task](URLSession& session, URLSessionDelegate& delegate) {
                delegate.downloadTaskDidFinishDownloading(session, *owner, owner->downloadFile_);
                std::error_code code;
                std::filesystem::remove(owner->downloadFile_, code);  // the temporary file goes after the event
            });
        }
        task->complete(std::nullopt);
    }
    void connectionDidFailWithError(URLConnection&, const Error& error) override { task->complete(error); }
};

URLSessionTask::URLSessionTask(std::weak_ptr<URLSession> session, unsigned long identifier, Kind kind, URLRequest request)
    : session_(std::move(session)), identifier_(identifier), kind_(kind), request_(std::move(request)) {}

std::shared_ptr<const HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

unsigned long URLSessionTask::addStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    observers_[nextObserver_] = std::move(observer);
    return nextObserver_++;
}

void URLSessionTask::removeStateObserver(unsigned long token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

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
        first = !started_;
        started_ = true;
    }
    if (auto session = session_.lock()) {
        for (auto& job : held) session->delegateQueue_->async(std::move(job));
    }
    setState(URLSessionTaskState::Running);
    if (first) start();
}

void URLSessionTask::suspend() {
    if (state_ == URLSessionTaskState::Running) setState(URLSessionTaskState::Suspended);
}

void URLSessionTask::cancel() {
    auto state = state_.load();
    if (state == URLSessionTaskState::Completed || state == URLSessionTaskState::Canceling) return;
    setState(URLSessionTaskState::Canceling);
    std::shared_ptr<URLConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    if (connection) connection->cancel();
    complete(cancelledError(request_.url));
}

void URLSessionTask::start() {
    auto session = session_.lock();
    if (!session) return;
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
        if (session->delegateQueue_->isCurrent()) ask();
        else session->delegateQueue_->async(ask);
        request.httpBodyStream = future.get();
        request.httpBody.reset();
    }
    if (kind_ == Kind::Download) {
        static std::atomic<unsigned long> counter{0};
        downloadFile_ = Paths::tmp() / ("download-" + std::to_string(identifier_) + "-" + std::to_string(++counter) + ".tmp");
        std::ofstream(downloadFile_, std::ios::binary | std::ios::trunc);
    }
    auto connection = URLConnection::create(request, std::make_shared<Relay>(shared_from_this()));
    {
        std::lock_guard lock(mutex_);
        if (state_ == URLSessionTaskState::Canceling || state_ == URLSessionTaskState::Completed) return;
        connection_ = connection;
    }
    connection->scheduleInRunLoop(sessionRunLoop());
    connection->start();
}

void URLSessionTask::complete(const std::optional<Error>& error) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == URLSessionTaskState::Completed) return;
        error_ = error;
        connection_.reset();
    }
    setState(URLSessionTaskState::Completed);
    auto session = session_.lock();
    if (!session) return;
    auto self = shared_from_this();
    session->delegateQueue_->async([self, session, error] {
        session->delegate_->taskDidComplete(*session, *self, error);
        session->taskCompleted();
    });
}

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                                               std::shared_ptr<DispatchQueue> delegateQueue) {
    std::shared_ptr<URLSession> session(new URLSession());
    session->configuration_ = std::move(configuration);
    session->delegate_ = delegate ? std::move(delegate) : std::make_shared<URLSessionDelegate>();
    session->delegateQueue_ = delegateQueue ? std::move(delegateQueue) : DispatchQueue::serial("URL session delegate");
    return session;
}

std::shared_ptr<URLSessionTask> URLSession::makeTask(URLSessionTask::Kind kind, URLRequest request, bool streamed) {
    static std::atomic<unsigned long> identifiers{0};
    std::shared_ptr<URLSessionTask> task(new URLSessionTask(weak_from_this(), ++identifiers, kind, std::move(request)));
    task->streamed_ = streamed;
    std::lock_guard lock(mutex_);
    tasks_.push_back(task);
    return task;
}

std::shared_ptr<URLSessionTask> URLSession::dataTaskWithRequest(const URLRequest& request) {
    return makeTask(URLSessionTask::Kind::Data, request);
}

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
    upload.httpBodyStream.reset();
    return makeTask(URLSessionTask::Kind::Upload, std::move(upload));
}

std::shared_ptr<URLSessionTask> URLSession::uploadTaskWithStreamedRequest(const URLRequest& request) {
    return makeTask(URLSessionTask::Kind::Upload, request, true);
}

std::shared_ptr<URLSessionTask> URLSession::downloadTaskWithRequest(const URLRequest& request) {
    return makeTask(URLSessionTask::Kind::Download, request);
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
    for (auto& task : running) task->cancel();
    becomeInvalidIfDone();
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        invalidating_ = true;
    }
    becomeInvalidIfDone();
}

void URLSession::taskCompleted() { becomeInvalidIfDone(); }

void URLSession::becomeInvalidIfDone() {
    {
        std::lock_guard lock(mutex_);
        if (!invalidating_ || invalid_) return;
        for (auto& weak : tasks_) {
            auto task = weak.lock();
            if (task && task->state() != URLSessionTaskState::Completed) return;
        }
        invalid_ = true;
    }
    auto self = shared_from_this();
    delegateQueue_->async([self] { self->delegate_->sessionDidBecomeInvalid(*self, std::nullopt); });
}

}  // namespace platform
