#pragma once
// What the URL session manager keeps for one of its tasks: the serializer, the received
// bytes, upload and download progress, the downloaded file and the completion callback.
#include <any>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "net/http/HXProgress.h"
#include "net/http/HXURLResponseSerialization.h"
#include "platform/network/URLSession.h"

namespace pos {

class HXURLSessionManager;

class HXURLSessionManagerTaskDelegate {
public:
    using Completion = std::function<void(const HXResponsePtr&, const std::any& responseObject, const HXErrorPtr& error)>;
    using DownloadDestination = std::function<std::optional<std::filesystem::path>(
        platform::URLSession&, platform::URLSessionTask&, const std::filesystem::path& temporary)>;

    std::weak_ptr<HXURLSessionManager> manager;
    std::shared_ptr<HXURLResponseSerialization> responseSerializer;
    std::shared_ptr<HXProgress> uploadProgress = std::make_shared<HXProgress>();
    std::shared_ptr<HXProgress> downloadProgress = std::make_shared<HXProgress>();
    DownloadDestination downloadTaskDidFinishDownloading;
    Completion completionHandler;

    void didSendBodyData(platform::URLSessionTask& task, int64_t totalSent, int64_t totalExpected);
    void didReceiveData(const platform::Bytes& data);
    void didWriteData(int64_t totalWritten, int64_t totalExpected);
    void didResume(int64_t fileOffset, int64_t expectedTotal);
    void didFinishDownloading(platform::URLSession& session, platform::URLSessionTask& task, const std::filesystem::path& temporary);
    void didComplete(platform::URLSessionTask& task, const std::optional<platform::Error>& error);

    std::optional<std::filesystem::path> downloadFileURL() const;

    // Moves a file, by copy and removal where a rename cannot (another file system).
    static std::error_code moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    mutable std::mutex mutex_;
    platform::Bytes mutableData_;
    std::optional<std::filesystem::path> downloadFileURL_;
};

}  // namespace pos
