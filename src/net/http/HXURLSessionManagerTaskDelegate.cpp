/*
 * Collects what one task receives and turns its end into a completion call and a notification. A
 * finished download picks its destination and moves the file before didComplete, which reads the
 * bytes and path stored by the earlier calls. A successful transfer is serialized on a background
 * queue before its result goes to the completion queue; a failed one skips that step. The mutex
 * guards the byte buffer and the chosen path.
 */
#include "net/http/HXURLSessionManagerTaskDelegate.h"

#include "net/http/HXURLSessionManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace pos {

namespace {

// Concurrent and shared by the delegates, so a serializer used for several tasks can be called
// from several threads at once.
std::shared_ptr<platform::DispatchQueue> sessionProcessingQueue() {
    static auto queue = platform::DispatchQueue::concurrent("com.ferrovane.networking.session.manager.processing");
    return queue;
}

// Used when the manager sets no group or is gone, so waiting on it also covers other managers'
// callbacks.
std::shared_ptr<platform::DispatchGroup> sharedGroup() {
    static auto group = std::make_shared<platform::DispatchGroup>();
    return group;
}

void postCompletion(const std::shared_ptr<platform::URLSessionTask>& task, platform::UserInfo info) {
    const void* sender = task.get();
    // The captured task keeps its address valid as the sender until the notification is posted.
    platform::DispatchQueue::main()->async([task, sender, info] {
        platform::NotificationCenter::defaultCenter().post(HXNetworkingTaskDidCompleteNotification, info, sender);
    });
}

}  // namespace

void HXURLSessionManagerTaskDelegate::didSendBodyData(platform::URLSessionTask& task, int64_t totalSent, int64_t totalExpected) {
    int64_t total = totalExpected;
    // A negative total is treated as unknown: with -1 and a Content-Length of 2048 the total
    // becomes 2048, and without the header it stays -1.
    if (total < 0) {
        if (auto length = task.originalRequest().valueForHTTPHeaderField("Content-Length")) total = std::atoll(length->c_str());
    }
    uploadProgress->totalUnitCount = total;
    uploadProgress->completedUnitCount = totalSent;
}

void HXURLSessionManagerTaskDelegate::didReceiveData(const platform::Bytes& data) {
    std::lock_guard lock(mutex_);
    mutableData_.insert(mutableData_.end(), data.begin(), data.end());
    downloadProgress->completedUnitCount += static_cast<int64_t>(data.size());
}

void HXURLSessionManagerTaskDelegate::didWriteData(int64_t totalWritten, int64_t totalExpected) {
    // These are running totals that replace the old values, unlike the addition in didReceiveData:
    // a resume at 4096 followed by a write up to 5000 leaves 5000, not 9096.
    downloadProgress->totalUnitCount = totalExpected;
    downloadProgress->completedUnitCount = totalWritten;
}

void HXURLSessionManagerTaskDelegate::didResume(int64_t fileOffset, int64_t expectedTotal) {
    downloadProgress->totalUnitCount = expectedTotal;
    downloadProgress->completedUnitCount = fileOffset;
}

std::optional<std::filesystem::path> HXURLSessionManagerTaskDelegate::downloadFileURL() const {
    std::lock_guard lock(mutex_);
    return downloadFileURL_;
}

void HXURLSessionManagerTaskDelegate::didFinishDownloading(platform::URLSession& session, platform::URLSessionTask& task,
                                                           const std::filesystem::path& temporary) {
    std::optional<std::filesystem::path> destination;
    if (downloadTaskDidFinishDownloading) destination = downloadTaskDidFinishDownloading(session, task, temporary);
    {
        // The lock ends before the move, so a slow copy does not block readers and an observer may
        // call downloadFileURL without deadlock.
        std::lock_guard lock(mutex_);
        downloadFileURL_ = destination;
    }
    if (!destination) return;
    if (auto code = moveItem(temporary, *destination)) {
        const void* sender = &task;
        platform::UserInfo info{{"NSLocalizedDescription", code.message()}, {"NSFilePath", destination->string()}};
        platform::NotificationCenter::defaultCenter().post(HXURLSessionDownloadTaskDidFailToMoveFileNotification, info, sender);
    }
}

std::error_code HXURLSessionManagerTaskDelegate::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code code;
    std::filesystem::rename(from, to, code);
    // Success returns here too, since an empty code is not cross_device_link; only a move between
    // file systems goes on to copy and delete.
    if (code != std::errc::cross_device_link) return code;
    code.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, code);
    if (code) {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);  // no half-copied file left at the destination
        return code;
    }
    std::filesystem::remove(from, code);
    return code;
}

void HXURLSessionManagerTaskDelegate::didComplete(platform::URLSessionTask& taskRef, const std::optional<platform::Error>& transferError) {
    // Owning pointers and copies are taken from here on because the queued blocks run later and do
    // not touch the delegate itself.
    auto task = taskRef.shared_from_this();
    auto owner = manager.lock();
    auto queue = owner && owner->completionQueue ? owner->completionQueue : platform::DispatchQueue::main();
    auto group = owner && owner->completionGroup ? owner->completionGroup : sharedGroup();
    platform::Bytes data;
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(mutex_);
        data = mutableData_;
        file = downloadFileURL_;
    }
    platform::UserInfo info{{HXNetworkingTaskDidCompleteResponseSerializerKey, responseSerializer}};
    if (file) info[HXNetworkingTaskDidCompleteAssetPathKey] = *file;
    else info[HXNetworkingTaskDidCompleteResponseDataKey] = data;
    auto completion = completionHandler;
    HXResponsePtr response = task->response();

    if (transferError) {
        HXErrorPtr error = HXError::fromPlatform(*transferError);
        info[HXNetworkingTaskDidCompleteErrorKey] = error;
        group->async(queue, [completion, response, error, task, info] {
            if (completion) completion(response, std::any(), error);
            postCompletion(task, info);
        });
        return;
    }
    auto serializer = responseSerializer;
    // Mutable because the block adds the object and error to its own copy of info.
    sessionProcessingQueue()->async([serializer, response, data, file, info, group, queue, completion, task]() mutable {
        HXErrorPtr error;
        std::any object = serializer ? serializer->responseObjectForResponse(response, data, &error) : std::any(data);
        // For a download the path replaces the serialized object, but a serializer error is kept
        // and still reported.
        if (file) object = *file;
        if (object.has_value()) info[HXNetworkingTaskDidCompleteSerializedResponseKey] = object;
        if (error) info[HXNetworkingTaskDidCompleteErrorKey] = error;
        group->async(queue, [completion, response, object, error, task, info] {
            if (completion) completion(response, object, error);
            postCompletion(task, info);
        });
    });
}

}  // namespace pos
