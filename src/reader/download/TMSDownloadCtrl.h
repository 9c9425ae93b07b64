#pragma once
// Starts TMS package downloads on a thread of their own, one at a time, lets the operator
// cancel the running one, and reads the version records of packages and reader replies.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/RDeviceInfo.h"
#include "reader/bluetooth/CommDownloadCallback.h"
#include "reader/download/KLTmsCmdVersionInfo.h"
#include "reader/download/KLTmsFileVersionInfo.h"

namespace pos {

class TMSDownloader;

class TMSDownloadCtrl {
public:
    // What the download thread is handed.
    struct Request {
        std::shared_ptr<CommDownloadCallback> callback;
        std::string filePath;
        RDeviceInfo deviceInfo;
        bool newFlag = false;
    };

    static TMSDownloadCtrl& ShareInstance();

    void download(const RDeviceInfo& device, const std::string& path, std::shared_ptr<CommDownloadCallback> callback);
    // As download, with the brand-new set-up after the protocol query.
    void newDownload(const RDeviceInfo& device, const std::string& path,
                     std::shared_ptr<CommDownloadCallback> callback);
    // On the download thread: runs one download under the controller's lock.
    void launchTMSDownloadProgress(const Request& request);
    void cancelDownload();

    bool CheckIsValid(const std::string& path);
    size_t GetFileCount(const std::string& path);
    std::vector<KLTmsFileVersionInfo> GetFileVersionInfoSet(const std::string& path);
    KLTmsFileVersionInfo GetFileVersionInfo(const std::string& path, size_t targetFile);
    KLTmsCmdVersionInfo GetCmdVersionInfo(const platform::Bytes& reply);

    TMSDownloadCtrl(const TMSDownloadCtrl&) = delete;
    TMSDownloadCtrl& operator=(const TMSDownloadCtrl&) = delete;

private:
    TMSDownloadCtrl() = default;
    void start(Request request);

    std::mutex mDownloadThreadLock;  // held for a whole download
    std::mutex downloaderLock_;      // guards mDownloader only, so cancel never waits for a download
    std::shared_ptr<TMSDownloader> mDownloader;
};

}  // namespace pos
