/*
 * Declares the manager that owns one session and the per-task bookkeeping around it. A caller gets
 * a manager from a factory, sets its serializer, queue and callbacks, then asks for a data, upload
 * or download task and passes a completion. The task's delegate is kept in a map and gathers what
 * arrives until the transfer ends. That delegate refers back to the manager weakly, so it looks up
 * the completion queue and group only at the end and falls back to defaults when the manager is
 * gone.
 */
#pragma once
// Runs HTTP transfers as URL session tasks: one task delegate per task collects its bytes
// and progress, the response serializer turns the result into an object, and completion
// callbacks run on a chosen queue; every session event can be overridden by a callback.
#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/http/HXNetworkReachabilityManager.h"
#include "net/http/HXSecurityPolicy.h"
#include "net/http/HXURLSessionManagerTaskDelegate.h"
#include "platform/foundation/Json.h"

namespace pos {

inline constexpr char HXNetworkingTaskDidResumeNotification[] = "com.ferrovane.networking.task.resume";
inline constexpr char HXNetworkingTaskDidSuspendNotification[] = "com.ferrovane.networking.task.suspend";
// Posted on the main queue after success and failure alike, once the completion callback has run;
// the sender is the task's address.
inline constexpr char HXNetworkingTaskDidCompleteNotification[] = "com.ferrovane.networking.task.complete";
inline constexpr char HXURLSessionDidInvalidateNotification[] = "com.ferrovane.networking.session.invalidate";
// Posted from the thread that handles the finished download, not through the main queue. Its user
// info holds the error text and destination under the plain names NSLocalizedDescription and
// NSFilePath, not under the keys below.
inline constexpr char HXURLSessionDownloadTaskDidFailToMoveFileNotification[] = "com.ferrovane.networking.session.download.file-manager-error";
inline constexpr char HXNetworkingTaskDidCompleteResponseSerializerKey[] = "com.ferrovane.networking.task.complete.responseserializer";
// Present when a download was given a destination path; the response data key is then left out, so
// observers find one of the two, never both.
inline constexpr char HXNetworkingTaskDidCompleteAssetPathKey[] = "com.ferrovane.networking.task.complete.assetpath";
// The string does not follow the pattern of its neighbours, so use the constant instead of
// composing the name.
inline constexpr char HXNetworkingTaskDidCompleteResponseDataKey[] = "com.ferrovane.networking.complete.finish.responsedata";
// Missing after a transfer error, and when the serializer returns an empty object for a task
// without a file, so check for it before reading.
inline constexpr char HXNetworkingTaskDidCompleteSerializedResponseKey[] = "com.ferrovane.networking.task.complete.serializedresponse";
// Set for transfer errors and for serializer errors; in the second case a serialized response can
// stand next to it.
inline constexpr char HXNetworkingTaskDidCompleteErrorKey[] = "com.ferrovane.networking.task.complete.error";

// Must be owned by a shared_ptr, since shared_from_this throws otherwise. In the challenge
// callback types the credential is a non-const reference, so a callback can fill it in and return
// its disposition in the same call.
class HXURLSessionManager : public std::enable_shared_from_this<HXURLSessionManager> {
public:
    using TaskPtr = std::shared_ptr<platform::URLSessionTask>;
    using Completion = HXURLSessionManagerTaskDelegate::Completion;
    using Destination = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& temporary, const HXResponsePtr&)>;
    using ChallengeBlock = std::function<platform::URLSessionChallengeDisposition(
        platform::URLSession&, const std::shared_ptr<platform::URLAuthenticationChallenge>&, std::optional<platform::URLCredential>&)>;
    using TaskChallengeBlock = std::function<platform::URLSessionChallengeDisposition(
        platform::URLSession&, platform::URLSessionTask&, const std::shared_ptr<platform::URLAuthenticationChallenge>&,
        std::optional<platform::URLCredential>&)>;

    static std::shared_ptr<HXURLSessionManager> create(std::optional<platform::URLSessionConfiguration> configuration = std::nullopt);
    virtual ~HXURLSessionManager();

    // Both accessors return references to members, so copy the result if it has to outlive the
    // manager.
    const std::shared_ptr<platform::URLSession>& session() const { return session_; }
    const platform::URLSessionConfiguration& sessionConfiguration() const { return configuration_; }
    // These public pointers have no lock around them, so set them before starting tasks whose
    // callbacks run on other threads.
    std::shared_ptr<HXURLResponseSerialization> responseSerializer;
    std::shared_ptr<HXSecurityPolicy> securityPolicy;
    std::shared_ptr<HXNetworkReachabilityManager> reachabilityManager;
    // Null means the main queue. The value is read when a task completes, so a change also affects
    // tasks already running.
    std::shared_ptr<platform::DispatchQueue> completionQueue;
    // Null means one group shared with other managers that set none; set a group of its own to
    // wait for this manager's callbacks alone.
    std::shared_ptr<platform::DispatchGroup> completionGroup;

    // After a transfer error the completion gets an empty object and the error. Otherwise it gets
    // the serialized object, or the raw bytes when the delegate has no serializer.
    TaskPtr dataTaskWithRequest(const platform::URLRequest& request, Completion completion);
    TaskPtr uploadTaskWithRequest(const platform::URLRequest& request, const std::filesystem::path& file,
                                  std::shared_ptr<HXProgress>* progress, Completion completion);
    TaskPtr uploadTaskWithRequest(const platform::URLRequest& request, const platform::Bytes& body,
                                  std::shared_ptr<HXProgress>* progress, Completion completion);
    TaskPtr uploadTaskWithStreamedRequest(const platform::URLRequest& request, std::shared_ptr<HXProgress>* progress,
                                          Completion completion);
    TaskPtr downloadTaskWithRequest(const platform::URLRequest& request, std::shared_ptr<HXProgress>* progress,
                                    Destination destination, Completion completion);
    // Continues a download cancelled with resume data; nothing when the data cannot be resumed.
    TaskPtr downloadTaskWithResumeData(const platform::Bytes& resumeData, std::shared_ptr<HXProgress>* progress,
                                       Destination destination, Completion completion);

    // "tasks", "dataTasks", "uploadTasks" or "downloadTasks"; waits for the session's lists.
    std::vector<TaskPtr> tasksForKeyPath(const std::string& keyPath) const;
    // Each of these shortcuts asks the session again and waits for it, so two calls in a row do
    // not form one consistent snapshot.
    std::vector<TaskPtr> tasks() const { return tasksForKeyPath("tasks"); }
    std::vector<TaskPtr> dataTasks() const { return tasksForKeyPath("dataTasks"); }
    std::vector<TaskPtr> uploadTasks() const { return tasksForKeyPath("uploadTasks"); }
    std::vector<TaskPtr> downloadTasks() const { return tasksForKeyPath("downloadTasks"); }

    void invalidateSessionCancelingTasks(bool cancelPendingTasks);

    // A new manager on the same session configuration; nothing else is carried over.
    virtual std::shared_ptr<HXURLSessionManager> copy() const;
    // The session configuration under "sessionConfiguration".
    virtual platform::Json encodeWithCoder() const;
    // Static, while encodeWithCoder is virtual: a subclass that archives more needs its own
    // function to read it back.
    static std::shared_ptr<HXURLSessionManager> initWithCoder(const platform::Json& archive);
    static platform::Json encodeConfiguration(const platform::URLSessionConfiguration& configuration);
    // Nothing when the archive holds no configuration.
    static std::optional<platform::URLSessionConfiguration> decodeConfiguration(const platform::Json& archive);

    // Returns shared ownership, so the delegate stays valid for the caller even if its map entry
    // is removed meanwhile.
    std::shared_ptr<HXURLSessionManagerTaskDelegate> delegateForTask(const platform::URLSessionTask& task) const;
    size_t taskDelegateCount() const;

    // Overrides of session events.
    std::function<void(platform::URLSession&, const std::optional<platform::Error>&)> sessionDidBecomeInvalid;
    ChallengeBlock sessionDidReceiveAuthenticationChallenge;
    std::function<std::shared_ptr<platform::ByteInputStream>(platform::URLSession&, platform::URLSessionTask&)> taskNeedNewBodyStream;
    std::function<std::optional<platform::URLRequest>(platform::URLSession&, platform::URLSessionTask&, const HXResponsePtr&,
                                                      const platform::URLRequest&)>
        taskWillPerformHTTPRedirection;
    TaskChallengeBlock taskDidReceiveAuthenticationChallenge;
    std::function<void(platform::URLSession&, platform::URLSessionTask&, int64_t, int64_t, int64_t)> taskDidSendBodyData;
    std::function<void(platform::URLSession&, platform::URLSessionTask&, const std::optional<platform::Error>&)> taskDidComplete;
    std::function<platform::URLSessionResponseDisposition(platform::URLSession&, platform::URLSessionTask&, const HXResponsePtr&)>
        dataTaskDidReceiveResponse;
    // Both tasks have the same type, so the compiler will not catch swapped arguments: the data
    // task comes first, the download task second.
    std::function<void(platform::URLSession&, platform::URLSessionTask& dataTask, platform::URLSessionTask& downloadTask)>
        dataTaskDidBecomeDownloadTask;
    std::function<void(platform::URLSession&, platform::URLSessionTask&, const platform::Bytes&)> dataTaskDidReceiveData;
    // The response to store in the cache (nothing stores nothing); the proposed one when unset.
    std::function<std::optional<platform::CachedURLResponse>(platform::URLSession&, platform::URLSessionTask&,
                                                             const platform::CachedURLResponse&)>
        dataTaskWillCacheResponse;
    std::function<void(platform::URLSession&)> didFinishEventsForBackgroundURLSession;
    std::function<void(platform::URLSession&, platform::URLSessionTask&, int64_t, int64_t, int64_t)> downloadTaskDidWriteData;
    HXURLSessionManagerTaskDelegate::DownloadDestination downloadTaskDidFinishDownloading;
    std::function<void(platform::URLSession&, platform::URLSessionTask&, int64_t fileOffset, int64_t expectedTotalBytes)>
        downloadTaskDidResume;

    // Only declared here. As a nested type it may use the private members, so it can reach the
    // delegate map without a friend declaration.
    struct Events;

protected:
    HXURLSessionManager() = default;
    // Kept apart from the constructor, where shared_from_this cannot be used yet; a factory can
    // first put the object into a shared_ptr and then call this.
    void setUp(std::optional<platform::URLSessionConfiguration> configuration);

private:
    std::shared_ptr<HXURLSessionManagerTaskDelegate> addDelegate(const TaskPtr& task, Completion completion,
                                                                 std::shared_ptr<HXProgress> uploadProgress = nullptr);
    // Stores the task delegate for the task and starts observing the task's state.
    void setDelegateForTask(const std::shared_ptr<HXURLSessionManagerTaskDelegate>& delegate, const TaskPtr& task);
    // Upload tasks: the progress's total is the body's expected length (the request's
    // Content-Length when the task does not know it); pausing or cancelling the progress
    // suspends or cancels the task.
    TaskPtr uploadTaskWithTask(const TaskPtr& task, std::shared_ptr<HXProgress>* progress, Completion completion);
    TaskPtr downloadTaskWithTask(const TaskPtr& task, std::shared_ptr<HXProgress>* progress, Destination destination,
                                 Completion completion);
    void removeDelegateForTask(platform::URLSessionTask& task);

    platform::URLSessionConfiguration configuration_;
    std::shared_ptr<platform::URLSession> session_;
    // Mutable so that const lookups can take it. It is not recursive, so code holding it must not
    // call another method that locks it.
    mutable std::mutex lock_;  // "com.ferrovane.networking.session.manager.lock"
    // Owns the delegates. Their weak pointer back to the manager keeps this from becoming an
    // ownership cycle.
    std::map<unsigned long, std::shared_ptr<HXURLSessionManagerTaskDelegate>> taskDelegates_;
    // The stored pointer keeps a task alive as long as its entry exists, so a finished task is
    // released only after its entry is erased.
    std::map<unsigned long, std::pair<TaskPtr, unsigned long>> observedTasks_;
};

}  // namespace pos
