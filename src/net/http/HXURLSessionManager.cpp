/*
 * Runs the transfers of one session and routes what the session reports back to the task that
 * caused it. A factory method asks the session for a task, and addDelegate pairs it with a task
 * delegate holding its completion, serializer and progress, stored under the task's identifier.
 * Session events enter through Events, which locks its weak pointer to the manager, finds the task
 * delegate, passes the event on and then usually offers it to a manager-wide callback. Completion
 * removes the pairing, and invalidation of the session drops the remaining delegates. Both maps,
 * taskDelegates_ and observedTasks_, are touched only under lock_.
 */
#include "net/http/HXURLSessionManager.h"

#include <future>

#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXMultipartBodyStream.h"
#include "platform/foundation/NotificationCenter.h"

namespace pos {

using platform::URLSession;
using platform::URLSessionTask;

// The session's delegate: hands every event to the manager, which it does not keep alive.
struct HXURLSessionManager::Events : platform::URLSessionDelegate {
    // Weak, because the manager owns the session and the session holds this object: a strong
    // pointer would close a cycle. Handlers lock it into a local shared pointer, which also keeps
    // the manager alive until the event has been handled.
    std::weak_ptr<HXURLSessionManager> owner;

    void sessionDidBecomeInvalid(URLSession& session, const std::optional<platform::Error>& error) override {
        auto manager = owner.lock();
        if (!manager) return;
        if (manager->sessionDidBecomeInvalid) manager->sessionDidBecomeInvalid(session, error);
        {
            // The inner scope ends before the notification is posted, so observers run without
            // this lock held. The callback above also runs before the lock is taken, while the
            // task delegates are still registered.
            std::lock_guard lock(manager->lock_);
            manager->taskDelegates_.clear();
        }
        platform::NotificationCenter::defaultCenter().post(HXURLSessionDidInvalidateNotification, {}, &session);
    }

    // Answers a challenge from the security policy when no callback is set. Anything but server
    // trust goes to default handling. A missing trust object or one the policy rejects for the
    // host cancels the challenge, and an accepted one is turned into a credential, written to the
    // caller's slot.
    platform::URLSessionChallengeDisposition decide(const std::shared_ptr<HXURLSessionManager>& manager,
                                                   const std::shared_ptr<platform::URLAuthenticationChallenge>& challenge,
                                                   std::optional<platform::URLCredential>& credential, bool sessionLevel) {
        using D = platform::URLSessionChallengeDisposition;
        const auto& space = challenge->protectionSpace();
        if (space.authenticationMethod != platform::URLAuthenticationMethodServerTrust) return D::PerformDefaultHandling;
        if (!space.serverTrust || !manager->securityPolicy->evaluateServerTrust(*space.serverTrust, space.host)) return D::CancelChallenge;
        credential = platform::URLCredential::forTrust(space.serverTrust);
        // The two levels differ only when no credential came out of an accepted trust: the session
        // level then falls back to default handling, while the task level still answers
        // UseCredential.
        return sessionLevel && !credential ? D::PerformDefaultHandling : D::UseCredential;
    }

    void sessionDidReceiveChallenge(URLSession& session, const std::shared_ptr<platform::URLAuthenticationChallenge>& challenge,
                                    platform::ChallengeCompletion completion) override {
        auto manager = owner.lock();
        std::optional<platform::URLCredential> credential;
        auto disposition = platform::URLSessionChallengeDisposition::PerformDefaultHandling;
        // A callback replaces the policy check entirely: securityPolicy is not consulted once it
        // is set, so the callback must judge the server trust itself and fill the credential slot
        // when its answer needs one.
        if (manager && manager->sessionDidReceiveAuthenticationChallenge) {
            disposition = manager->sessionDidReceiveAuthenticationChallenge(session, challenge, credential);
        } else if (manager) {
            disposition = decide(manager, challenge, credential, true);
        }
        // Reached on all paths, also when the manager is gone, in which case the answer is default
        // handling without a credential. The session is waiting for this call, so a new branch
        // must not return before it.
        completion(disposition, credential);
    }

    void taskDidReceiveChallenge(URLSession& session, URLSessionTask& task, const std::shared_ptr<platform::URLAuthenticationChallenge>& challenge,
                                 platform::ChallengeCompletion completion) override {
        auto manager = owner.lock();
        std::optional<platform::URLCredential> credential;
        auto disposition = platform::URLSessionChallengeDisposition::PerformDefaultHandling;
        // Has its own callback, separate from the session-level one: setting only
        // sessionDidReceiveAuthenticationChallenge leaves challenges that arrive here to the
        // policy.
        if (manager && manager->taskDidReceiveAuthenticationChallenge) {
            disposition = manager->taskDidReceiveAuthenticationChallenge(session, task, challenge, credential);
        } else if (manager) {
            disposition = decide(manager, challenge, credential, false);
        }
        completion(disposition, credential);
    }

    void taskNeedNewBodyStream(URLSession& session, URLSessionTask& task,
                               std::function<void(std::shared_ptr<platform::ByteInputStream>)> completion) override {
        auto manager = owner.lock();
        if (manager && manager->taskNeedNewBodyStream) {
            completion(manager->taskNeedNewBodyStream(session, task));
            return;
        }
        // A copy of the request's own stream, which for a multipart body delivers it anew.
        auto original = task.originalRequest().httpBodyStream;
        // The cast gives null both for a request without a stream and for a stream of another
        // kind; in those cases the request's own pointer is passed on as it is.
        if (auto multipart = std::dynamic_pointer_cast<HXMultipartBodyStream>(original)) completion(multipart->copy());
        else completion(original);
    }

    void taskWillPerformHTTPRedirection(URLSession& session, URLSessionTask& task, const HXResponsePtr& response,
                                        const platform::URLRequest& request,
                                        std::function<void(std::optional<platform::URLRequest>)> completion) override {
        // Without a callback the proposed request is followed unchanged. With one, its result
        // replaces the proposal, and completion is called once either way.
        auto manager = owner.lock();
        if (manager && manager->taskWillPerformHTTPRedirection) completion(manager->taskWillPerformHTTPRedirection(session, task, response, request));
        else completion(request);
    }

    void taskDidSendBodyData(URLSession& session, URLSessionTask& task, int64_t sent, int64_t total, int64_t expected) override {
        auto manager = owner.lock();
        if (!manager) return;
        // The task delegate comes first and gets only the running figures. For a write of 100
        // bytes that brings the total to 300 of 1000, it receives 300 and 1000, while the
        // manager-wide callback receives 100, 300 and 1000.
        if (auto delegate = manager->delegateForTask(task)) delegate->didSendBodyData(task, total, expected);
        if (manager->taskDidSendBodyData) manager->taskDidSendBodyData(session, task, sent, total, expected);
    }

    void taskDidComplete(URLSession& session, URLSessionTask& task, const std::optional<platform::Error>& error) override {
        auto manager = owner.lock();
        if (!manager) return;
        // A task made on the session directly has no task delegate, and its end reaches nobody.
        auto delegate = manager->delegateForTask(task);
        // This also skips the manager-wide taskDidComplete, unlike the data and progress events,
        // which reach their callbacks even for a task without a delegate. The same happens to a
        // completion that arrives after invalidation has cleared the delegates.
        if (!delegate) return;
        delegate->didComplete(task, error);
        if (manager->taskDidComplete) manager->taskDidComplete(session, task, error);
        // Removal comes last so that the completion code and the callback above can still find the
        // delegate by its task. The local shared pointer keeps the delegate alive until this
        // method returns.
        manager->removeDelegateForTask(task);
    }

    void dataTaskDidReceiveResponse(URLSession& session, URLSessionTask& task, const HXResponsePtr& response,
                                    std::function<void(platform::URLSessionResponseDisposition)> completion) override {
        auto manager = owner.lock();
        // Allow is the default, so the transfer goes on when there is no callback or no manager to
        // ask.
        auto disposition = platform::URLSessionResponseDisposition::Allow;
        if (manager && manager->dataTaskDidReceiveResponse) disposition = manager->dataTaskDidReceiveResponse(session, task, response);
        completion(disposition);
    }

    void dataTaskDidBecomeDownloadTask(URLSession& session, URLSessionTask& dataTask, URLSessionTask& downloadTask) override {
        auto manager = owner.lock();
        if (!manager) return;
        // The task delegate goes with the transfer: its completion now comes from the download.
        if (auto delegate = manager->delegateForTask(dataTask)) {
            // The old pairing is removed before the new one is stored. In the opposite order,
            // removal would erase the fresh entry if both tasks carried the same identifier. The
            // local pointer holds the delegate in between, when no map refers to it.
            manager->removeDelegateForTask(dataTask);
            manager->setDelegateForTask(delegate, downloadTask.shared_from_this());
        }
        if (manager->dataTaskDidBecomeDownloadTask) manager->dataTaskDidBecomeDownloadTask(session, dataTask, downloadTask);
    }

    void dataTaskWillCacheResponse(URLSession& session, URLSessionTask& task, const platform::CachedURLResponse& proposed,
                                   std::function<void(std::optional<platform::CachedURLResponse>)> completion) override {
        auto manager = owner.lock();
        if (manager && manager->dataTaskWillCacheResponse) completion(manager->dataTaskWillCacheResponse(session, task, proposed));
        else completion(proposed);
    }

    void sessionDidFinishEventsForBackgroundURLSession(URLSession& session) override {
        auto manager = owner.lock();
        if (manager && manager->didFinishEventsForBackgroundURLSession) manager->didFinishEventsForBackgroundURLSession(session);
    }

    void dataTaskDidReceiveData(URLSession& session, URLSessionTask& task, const platform::Bytes& data) override {
        auto manager = owner.lock();
        if (!manager) return;
        if (auto delegate = manager->delegateForTask(task)) delegate->didReceiveData(data);
        if (manager->dataTaskDidReceiveData) manager->dataTaskDidReceiveData(session, task, data);
    }

    void downloadTaskDidWriteData(URLSession& session, URLSessionTask& task, int64_t written, int64_t total, int64_t expected) override {
        auto manager = owner.lock();
        if (!manager) return;
        if (auto delegate = manager->delegateForTask(task)) delegate->didWriteData(total, expected);
        if (manager->downloadTaskDidWriteData) manager->downloadTaskDidWriteData(session, task, written, total, expected);
    }

    void downloadTaskDidResume(URLSession& session, URLSessionTask& task, int64_t offset, int64_t expected) override {
        auto manager = owner.lock();
        if (!manager) return;
        if (auto delegate = manager->delegateForTask(task)) delegate->didResume(offset, expected);
        if (manager->downloadTaskDidResume) manager->downloadTaskDidResume(session, task, offset, expected);
    }

    void downloadTaskDidFinishDownloading(URLSession& session, URLSessionTask& task, const std::filesystem::path& temporary) override {
        auto manager = owner.lock();
        if (!manager) return;
        // A task with a delegate is handled there alone, and the manager-wide callback is not
        // asked. That callback decides the place only for downloads made on the session directly.
        if (auto delegate = manager->delegateForTask(task)) {
            delegate->didFinishDownloading(session, task, temporary);
            return;
        }
        if (!manager->downloadTaskDidFinishDownloading) return;
        auto destination = manager->downloadTaskDidFinishDownloading(session, task, temporary);
        // No destination means the file is not moved and no notification is posted.
        if (!destination) return;
        // The code converts to true only on failure, so a successful move posts nothing. On
        // failure the error text travels in the notification, with the task as its sender.
        if (auto code = HXURLSessionManagerTaskDelegate::moveItem(temporary, *destination)) {
            platform::NotificationCenter::defaultCenter().post(HXURLSessionDownloadTaskDidFailToMoveFileNotification,
                                                               {{"NSLocalizedDescription", code.message()}}, &task);
        }
    }
};

// Works in two steps because setUp calls weak_from_this, which yields an empty pointer until a
// shared pointer owns the object. Calling setUp from the constructor would leave Events without an
// owner, and the session's events would go nowhere.
std::shared_ptr<HXURLSessionManager> HXURLSessionManager::create(std::optional<platform::URLSessionConfiguration> configuration) {
    std::shared_ptr<HXURLSessionManager> manager(new HXURLSessionManager());
    manager->setUp(std::move(configuration));
    return manager;
}

// Only the configuration is carried over. The copy opens its own session and starts with the
// default policy and JSON serializer, without the original's callbacks or tasks.
std::shared_ptr<HXURLSessionManager> HXURLSessionManager::copy() const { return create(configuration_); }

// Only the request timeout and, when present, the identifier are archived; other settings of the
// configuration do not survive a round trip.
platform::Json HXURLSessionManager::encodeConfiguration(const platform::URLSessionConfiguration& configuration) {
    platform::Json archive = {{"timeoutIntervalForRequest", configuration.timeoutIntervalForRequest}};
    if (configuration.identifier) archive["identifier"] = *configuration.identifier;
    return archive;
}

// A field that is missing or of the wrong type is skipped and keeps the value of a fresh
// configuration. With a timeout of "30" as text, for example, the string is ignored, while the
// number 30 is taken.
std::optional<platform::URLSessionConfiguration> HXURLSessionManager::decodeConfiguration(const platform::Json& archive) {
    if (!archive.is_object()) return std::nullopt;
    platform::URLSessionConfiguration configuration;
    if (auto found = archive.find("identifier"); found != archive.end() && found->is_string()) {
        configuration.identifier = found->get<std::string>();
    }
    if (auto found = archive.find("timeoutIntervalForRequest"); found != archive.end() && found->is_number()) {
        configuration.timeoutIntervalForRequest = found->get<double>();
    }
    return configuration;
}

platform::Json HXURLSessionManager::encodeWithCoder() const {
    return platform::Json{{"sessionConfiguration", encodeConfiguration(configuration_)}};
}

// An archive without a readable configuration still gives a working manager: the empty optional
// makes setUp use the default session configuration.
std::shared_ptr<HXURLSessionManager> HXURLSessionManager::initWithCoder(const platform::Json& archive) {
    std::optional<platform::URLSessionConfiguration> configuration;
    if (archive.is_object() && archive.contains("sessionConfiguration")) configuration = decodeConfiguration(archive["sessionConfiguration"]);
    return create(configuration);
}

void HXURLSessionManager::setUp(std::optional<platform::URLSessionConfiguration> configuration) {
    responseSerializer = HXJSONResponseSerializer::serializer();
    configuration_ = configuration.value_or(platform::URLSessionConfiguration::defaultSessionConfiguration());
    auto events = std::make_shared<Events>();
    // Set before the session is created, so the owner is already in place when the first event can
    // arrive.
    events->owner = weak_from_this();
    session_ = URLSession::create(configuration_, events);
    securityPolicy = HXSecurityPolicy::defaultPolicy();
    reachabilityManager = HXNetworkReachabilityManager::sharedManager();
}

HXURLSessionManager::~HXURLSessionManager() {
    std::lock_guard lock(lock_);
    // The tasks may outlive the manager, and their observers with them. Removing each by its token
    // stops them from posting resume and suspend notifications afterwards.
    for (auto& [identifier, entry] : observedTasks_) entry.first->removeStateObserver(entry.second);
}

std::shared_ptr<HXURLSessionManagerTaskDelegate> HXURLSessionManager::addDelegate(const TaskPtr& task, Completion completion,
                                                                                 std::shared_ptr<HXProgress> uploadProgress) {
    auto delegate = std::make_shared<HXURLSessionManagerTaskDelegate>();
    delegate->manager = weak_from_this();
    // Taken at this moment: assigning another serializer to the manager later does not change the
    // field of delegates already added.
    delegate->responseSerializer = responseSerializer;
    delegate->completionHandler = std::move(completion);
    // With no progress given, as for data and download tasks, the delegate keeps the one it
    // already has.
    if (uploadProgress) delegate->uploadProgress = std::move(uploadProgress);
    setDelegateForTask(delegate, task);
    return delegate;
}

void HXURLSessionManager::setDelegateForTask(const std::shared_ptr<HXURLSessionManagerTaskDelegate>& delegate, const TaskPtr& task) {
    // The observer captures nothing from the manager, so it cannot keep it alive. Only changes to
    // Running or Suspended are announced; other states leave name null and post nothing.
    unsigned long token = task->addStateObserver([](URLSessionTask& observed, platform::URLSessionTaskState, platform::URLSessionTaskState to) {
        const char* name = nullptr;
        if (to == platform::URLSessionTaskState::Running) name = HXNetworkingTaskDidResumeNotification;
        if (to == platform::URLSessionTaskState::Suspended) name = HXNetworkingTaskDidSuspendNotification;
        if (!name) return;
        // The queued block holds a strong reference because the notification carries a raw
        // pointer, and the task could otherwise be gone by the time the main queue gets to it.
        auto task = observed.shared_from_this();
        platform::DispatchQueue::main()->async([task, name] {
            platform::NotificationCenter::defaultCenter().post(name, {}, task.get());
        });
    });
    std::lock_guard lock(lock_);
    taskDelegates_[task->taskIdentifier()] = delegate;
    // The token is needed to take the observer off again, and the stored pointer keeps the task
    // alive until the pairing is removed. An identifier that is still registered would have its
    // token overwritten, so remove the old pairing first.
    observedTasks_[task->taskIdentifier()] = {task, token};
}

// Does nothing for a task that is not registered, so calling it twice is harmless. The observer
// goes with the delegate, which ends the task's notifications.
void HXURLSessionManager::removeDelegateForTask(URLSessionTask& task) {
    std::lock_guard lock(lock_);
    auto observed = observedTasks_.find(task.taskIdentifier());
    if (observed != observedTasks_.end()) {
        task.removeStateObserver(observed->second.second);
        observedTasks_.erase(observed);
    }
    taskDelegates_.erase(task.taskIdentifier());
}

std::shared_ptr<HXURLSessionManagerTaskDelegate> HXURLSessionManager::delegateForTask(const URLSessionTask& task) const {
    std::lock_guard lock(lock_);
    auto found = taskDelegates_.find(task.taskIdentifier());
    // Returns a shared pointer rather than a reference into the map, so the delegate stays valid
    // after the lock is released even if another thread removes the pairing.
    return found == taskDelegates_.end() ? nullptr : found->second;
}

size_t HXURLSessionManager::taskDelegateCount() const {
    std::lock_guard lock(lock_);
    return taskDelegates_.size();
}

HXURLSessionManager::TaskPtr HXURLSessionManager::dataTaskWithRequest(const platform::URLRequest& request, Completion completion) {
    auto task = session_->dataTaskWithRequest(request);
    // The delegate is registered before the task is returned, so it is in place by the time the
    // caller can resume the task.
    addDelegate(task, std::move(completion));
    return task;
}

HXURLSessionManager::TaskPtr HXURLSessionManager::uploadTaskWithRequest(const platform::URLRequest& request,
                                                                        const std::filesystem::path& file,
                                                                        std::shared_ptr<HXProgress>* progress, Completion completion) {
    return uploadTaskWithTask(session_->uploadTaskWithRequest(request, file), progress, std::move(completion));
}

HXURLSessionManager::TaskPtr HXURLSessionManager::uploadTaskWithRequest(const platform::URLRequest& request, const platform::Bytes& body,
                                                                        std::shared_ptr<HXProgress>* progress, Completion completion) {
    return uploadTaskWithTask(session_->uploadTaskWithRequest(request, body), progress, std::move(completion));
}

HXURLSessionManager::TaskPtr HXURLSessionManager::uploadTaskWithStreamedRequest(const platform::URLRequest& request,
                                                                                std::shared_ptr<HXProgress>* progress,
                                                                                Completion completion) {
    return uploadTaskWithTask(session_->uploadTaskWithStreamedRequest(request), progress, std::move(completion));
}

HXURLSessionManager::TaskPtr HXURLSessionManager::uploadTaskWithTask(const TaskPtr& task, std::shared_ptr<HXProgress>* progress,
                                                                     Completion completion) {
    int64_t total = task->countOfBytesExpectedToSend();
    // A negative count means the size is not known, as can happen with a streamed body, and the
    // request's header then supplies it. A count of -1 with Content-Length "2048" gives 2048;
    // without the header the total stays -1. Text that is not a number gives 0.
    if (total < 0) {
        if (auto length = task->originalRequest().valueForHTTPHeaderField("Content-Length")) total = std::atoll(length->c_str());
    }
    auto uploadProgress = std::make_shared<HXProgress>(total);
    // The progress does not keep the task alive; the task delegate keeps the progress.
    std::weak_ptr<URLSessionTask> weakTask = task;
    uploadProgress->setPausingHandler([weakTask] {
        if (auto paused = weakTask.lock()) paused->suspend();
    });
    uploadProgress->setCancellationHandler([weakTask] {
        if (auto cancelled = weakTask.lock()) cancelled->cancel();
    });
    addDelegate(task, std::move(completion), uploadProgress);
    // The caller's slot gets the same object the delegate was given, so pausing or cancelling it
    // acts on this task. A null slot is allowed.
    if (progress) *progress = uploadProgress;
    return task;
}

HXURLSessionManager::TaskPtr HXURLSessionManager::downloadTaskWithRequest(const platform::URLRequest& request,
                                                                          std::shared_ptr<HXProgress>* progress,
                                                                          Destination destination, Completion completion) {
    return downloadTaskWithTask(session_->downloadTaskWithRequest(request), progress, std::move(destination), std::move(completion));
}

HXURLSessionManager::TaskPtr HXURLSessionManager::downloadTaskWithResumeData(const platform::Bytes& resumeData,
                                                                             std::shared_ptr<HXProgress>* progress,
                                                                             Destination destination, Completion completion) {
    auto task = session_->downloadTaskWithResumeData(resumeData);
    // When the session makes no task from the resume data, the caller gets null, the progress slot
    // is left untouched and the completion is not called.
    if (!task) return nullptr;
    return downloadTaskWithTask(task, progress, std::move(destination), std::move(completion));
}

HXURLSessionManager::TaskPtr HXURLSessionManager::downloadTaskWithTask(const TaskPtr& task, std::shared_ptr<HXProgress>* progress,
                                                                       Destination destination, Completion completion) {
    // Unlike an upload, no progress is built here; the one the delegate already has is handed to
    // the caller below.
    auto delegate = addDelegate(task, std::move(completion));
    // Without a destination the file's final place is where it was downloaded to.
    delegate->downloadTaskDidFinishDownloading = [destination](URLSession&, URLSessionTask& finished,
                                                               const std::filesystem::path& temporary) {
        return destination ? destination(temporary, finished.response()) : std::optional<std::filesystem::path>(temporary);
    };
    if (progress) *progress = delegate->downloadProgress;
    return task;
}

// Turns the session's asynchronous listing into a blocking call, so it must not run on the thread
// that has to deliver the handler. It lists what the session knows, including tasks without a
// delegate. An unknown key path gives an empty list.
std::vector<HXURLSessionManager::TaskPtr> HXURLSessionManager::tasksForKeyPath(const std::string& keyPath) const {
    // Shared because a promise cannot be copied, while a lambda stored in a std::function must be
    // copyable.
    auto lists = std::make_shared<std::promise<std::vector<TaskPtr>>>();
    auto future = lists->get_future();
    session_->getTasksWithCompletionHandler([lists, keyPath](std::vector<TaskPtr> data, std::vector<TaskPtr> upload,
                                                             std::vector<TaskPtr> download) {
        std::vector<TaskPtr> result;
        if (keyPath == "dataTasks") result = data;
        else if (keyPath == "uploadTasks") result = upload;
        else if (keyPath == "downloadTasks") result = download;
        else if (keyPath == "tasks") {
            // The order is data, upload, download: with 2, 1 and 3 tasks the result holds 6, the
            // upload task at index 2.
            result = data;
            result.insert(result.end(), upload.begin(), upload.end());
            result.insert(result.end(), download.begin(), download.end());
        }
        lists->set_value(std::move(result));
    });
    return future.get();
}

// With true the running tasks are cancelled; with false they are left to finish first. The
// delegates are not cleared here but in sessionDidBecomeInvalid, once the session reports its end.
void HXURLSessionManager::invalidateSessionCancelingTasks(bool cancelPendingTasks) {
    if (cancelPendingTasks) session_->invalidateAndCancel();
    else session_->finishTasksAndInvalidate();
}

}  // namespace pos
