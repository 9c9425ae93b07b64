#pragma once
// URL loading with sessions: data, upload and download tasks that report to one session
// delegate on the session's delegate queue; tasks can be resumed, suspended (their events
// are held until resumed) and cancelled; the session can be invalidated. A data task's
// answer may be turned into a download, and its complete answer is offered to the cache.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/network/ByteInputStream.h"
#include "platform/network/URLConnection.h"

namespace platform {

class URLSession;
class URLSessionTask;

enum class URLSessionTaskState : long { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };
enum class URLSessionResponseDisposition : long { Cancel = 0, Allow = 1, BecomeDownload = 2 };
enum class URLSessionChallengeDisposition : long { UseCredential = 0, PerformDefaultHandling = 1, CancelChallenge = 2 };
using ChallengeCompletion = std::function<void(URLSessionChallengeDisposition, std::optional<URLCredential>)>;

struct URLSessionConfiguration {
    std::optional<std::string> identifier;  // set for background sessions
    double timeoutIntervalForRequest = 60;
    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
    static URLSessionConfiguration backgroundSessionConfiguration(const std::string& identifier) {
        URLSessionConfiguration configuration;
        configuration.identifier = identifier;
        return configuration;
    }
};

// Every event of a session; a delegate answers those that take a completion by calling it.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    virtual void sessionDidBecomeInvalid(URLSession&, const std::optional<Error>&) {}
    virtual void sessionDidReceiveChallenge(URLSession&, const std::shared_ptr<URLAuthenticationChallenge>&, ChallengeCompletion completion) {
        completion(URLSessionChallengeDisposition::PerformDefaultHandling, std::nullopt);
    }
    virtual void taskWillPerformHTTPRedirection(URLSession&, URLSessionTask&, const std::shared_ptr<const HTTPURLResponse>&,
                                                const URLRequest& request, std::function<void(std::optional<URLRequest>)> completion) {
        completion(request);
    }
    virtual void taskDidReceiveChallenge(URLSession& session, URLSessionTask&, const std::shared_ptr<URLAuthenticationChallenge>& challenge,
                                         ChallengeCompletion completion) {
        sessionDidReceiveChallenge(session, challenge, std::move(completion));
    }
    virtual void taskNeedNewBodyStream(URLSession&, URLSessionTask&, std::function<void(std::shared_ptr<ByteInputStream>)> completion) {
        completion(nullptr);
    }
    virtual void taskDidSendBodyData(URLSession&, URLSessionTask&, int64_t, int64_t, int64_t) {}
    virtual void taskDidComplete(URLSession&, URLSessionTask&, const std::optional<Error>&) {}
    virtual void dataTaskDidReceiveResponse(URLSession&, URLSessionTask&, const std::shared_ptr<const HTTPURLResponse>&,
                                            std::function<void(URLSessionResponseDisposition)> completion) {
        completion(URLSessionResponseDisposition::Allow);
    }
    // The answer of a data or upload task waits for this decision: allow it, cancel the
    // task, or carry it on as a new download task (announced below, before its events).
    // Nothing of the answer's body is delivered before the completion is called.
    virtual void dataTaskDidBecomeDownloadTask(URLSession&, URLSessionTask& /*dataTask*/, URLSessionTask& /*downloadTask*/) {}
    virtual void dataTaskDidReceiveData(URLSession&, URLSessionTask&, const Bytes&) {}
    // A complete answer to a GET that may be cached; what the completion gets is stored in
    // the shared URL cache (nothing stores nothing).
    virtual void dataTaskWillCacheResponse(URLSession&, URLSessionTask&, const CachedURLResponse& proposed,
                                           std::function<void(std::optional<CachedURLResponse>)> completion) {
        completion(proposed);
    }
    // A background session (one whose configuration has an identifier) has delivered every
    // event of its tasks: the last task's completion has been handed over.
    virtual void sessionDidFinishEventsForBackgroundURLSession(URLSession&) {}
    virtual void downloadTaskDidWriteData(URLSession&, URLSessionTask&, int64_t, int64_t, int64_t) {}
    virtual void downloadTaskDidFinishDownloading(URLSession&, URLSessionTask&, const std::filesystem::path&) {}
    // A download made from resume data got its answer: from the offset on (the server sent
    // the missing range), or from 0 (the server sent the whole body again).
    virtual void downloadTaskDidResume(URLSession&, URLSessionTask&, int64_t /*fileOffset*/, int64_t /*expectedTotalBytes*/) {}
};

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class Kind { Data, Upload, Download };
    using StateObserver = std::function<void(URLSessionTask&, URLSessionTaskState from, URLSessionTaskState to)>;

    unsigned long taskIdentifier() const { return identifier_; }
    Kind kind() const { return kind_; }
    URLSessionTaskState state() const { return state_.load(); }
    const URLRequest& originalRequest() const { return request_; }
    std::shared_ptr<const HTTPURLResponse> response() const;
    // The body's length when the task holds it as bytes; -1 (unknown) for a file or stream.
    int64_t countOfBytesExpectedToSend() const;
    std::optional<Error> error() const;

    void resume();
    void suspend();
    void cancel();
    // Download tasks: cancels the task and keeps the bytes received so far; the resume data
    // (nothing when there is nothing to resume) is handed over on the delegate queue.
    void cancelByProducingResumeData(std::function<void(std::optional<Bytes>)> completion);

    unsigned long addStateObserver(StateObserver observer);
    void removeStateObserver(unsigned long token);

    struct Relay;

private:
    friend class URLSession;
    URLSessionTask(std::weak_ptr<URLSession> session, unsigned long identifier, Kind kind, URLRequest request);
    void setState(URLSessionTaskState state);
    void start();
    void deliver(std::function<void(URLSession&, URLSessionDelegate&)> event);
    void complete(const std::optional<Error>& error);
    // On the session's loop, after the connection was cancelled there.
    std::optional<Bytes> keepForResume(const std::shared_ptr<const HTTPURLResponse>& response);

    std::weak_ptr<URLSession> session_;
    unsigned long identifier_;
    Kind kind_;
    URLRequest request_;
    std::atomic<URLSessionTaskState> state_{URLSessionTaskState::Suspended};
    mutable std::mutex mutex_;
    bool started_ = false;
    std::shared_ptr<URLConnection> connection_;
    std::shared_ptr<const HTTPURLResponse> response_;
    std::optional<Error> error_;
    std::vector<std::function<void()>> held_;
    std::map<unsigned long, StateObserver> observers_;
    unsigned long nextObserver_ = 1;
    std::filesystem::path downloadFile_;
    int64_t downloaded_ = 0;
    int64_t expectedTotal_ = -1;  // the whole file's length, -1 when unknown
    // Set for a download made from resume data until its first answer arrives.
    std::optional<std::filesystem::path> resumeFile_;
    int64_t resumeOffset_ = 0;
    bool resuming_ = false;
    bool streamed_ = false;  // the body stream is asked of the delegate when the task starts
};

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // Events arrive on the delegate queue (a serial queue of the session's own when none).
    static std::shared_ptr<URLSession> create(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                                              std::shared_ptr<DispatchQueue> delegateQueue = nullptr);

    const URLSessionConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

    std::shared_ptr<URLSessionTask> dataTaskWithRequest(const URLRequest& request);
    std::shared_ptr<URLSessionTask> uploadTaskWithRequest(const URLRequest& request, const std::filesystem::path& file);
    std::shared_ptr<URLSessionTask> uploadTaskWithRequest(const URLRequest& request, const Bytes& body);
    std::shared_ptr<URLSessionTask> uploadTaskWithStreamedRequest(const URLRequest& request);
    std::shared_ptr<URLSessionTask> downloadTaskWithRequest(const URLRequest& request);
    // Continues a download from what cancelByProducingResumeData kept, asking the server
    // for the missing range; nothing when the data is not resume data.
    std::shared_ptr<URLSessionTask> downloadTaskWithResumeData(const Bytes& resumeData);

    // The tasks not completed yet, by kind, handed over on the delegate queue.
    void getTasksWithCompletionHandler(std::function<void(std::vector<std::shared_ptr<URLSessionTask>> data,
                                                          std::vector<std::shared_ptr<URLSessionTask>> upload,
                                                          std::vector<std::shared_ptr<URLSessionTask>> download)> completion);
    void invalidateAndCancel();
    void finishTasksAndInvalidate();

private:
    friend class URLSessionTask;
    URLSession() = default;
    std::shared_ptr<URLSessionTask> makeTask(URLSessionTask::Kind kind, URLRequest request, bool streamed = false);
    void completionQueued();
    void taskCompleted();
    void becomeInvalidIfDone();

    URLSessionConfiguration configuration_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    std::shared_ptr<DispatchQueue> delegateQueue_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<URLSessionTask>> tasks_;
    bool invalidating_ = false;
    bool invalid_ = false;
    // Task completions queued for the delegate and not yet delivered.
    int undeliveredCompletions_ = 0;
    // A background session owes the end-of-events call once tasks were made since the last one.
    bool backgroundEventsOwed_ = false;
};

}  // namespace platform
