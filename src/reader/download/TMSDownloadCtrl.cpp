#include "reader/download/TMSDownloadCtrl.h"

#include <thread>

#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/TMSDownloader.h"

namespace pos {

TMSDownloadCtrl& TMSDownloadCtrl::ShareInstance() {
    // Lives until the process ends: a detached download thread may still use it at exit.
    static TMSDownloadCtrl* instance = new TMSDownloadCtrl();
    return *instance;
}

void TMSDownloadCtrl::download(const RDeviceInfo& device, const std::string& path,
                               std::shared_ptr<CommDownloadCallback> callback) {
    start(Request{std::move(callback), path, device, false});
}

void TMSDownloadCtrl::newDownload(const RDeviceInfo& device, const std::string& path,
                                  std::shared_ptr<CommDownloadCallback> callback) {
    start(Request{std::move(callback), path, device, true});
}

void TMSDownloadCtrl::start(Request request) {
    std::thread([this, request = std::move(request)] { launchTMSDownloadProgress(request); }).detach();
}

void TMSDownloadCtrl::launchTMSDownloadProgress(const Request& request) {
    std::lock_guard<std::mutex> guard(mDownloadThreadLock);
    std::shared_ptr<CommunicationManagerBase> manager =
        CommunicationManagerBase::sharedInstance(request.deviceInfo.getDevChannel());
    if (!manager) {
        RLogCtrl::makeLog("launchTMSDownloadProgress : no manager for channel %d", request.deviceInfo.getDevChannel());
        if (request.callback) request.callback->onDownloadError(static_cast<int32_t>(CommDownloader::kErrorOpen));
        return;
    }
    auto downloader = TMSDownloader::create(*manager, request.callback);
    {
        std::lock_guard<std::mutex> pointer(downloaderLock_);
        mDownloader = downloader;
    }
    const std::string& identifier = request.deviceInfo.getIdentifier();
    if (request.newFlag)
        downloader->launchBrandNewDownloadProgress(identifier, request.filePath);
    else
        downloader->launchDownloadProgress(identifier, request.filePath);
    std::lock_guard<std::mutex> pointer(downloaderLock_);
    mDownloader.reset();
}

void TMSDownloadCtrl::cancelDownload() {
    std::lock_guard<std::mutex> pointer(downloaderLock_);
    if (mDownloader) mDownloader->cancel();
}

bool TMSDownloadCtrl::CheckIsValid(const std::string& path) {
    const auto data = CommDownloader::loadDataFromFile(path);
    return data && KLTmsFileVersionInfo::checkIsValid(*data);
}

size_t TMSDownloadCtrl::GetFileCount(const std::string& path) {
    const auto data = CommDownloader::loadDataFromFile(path);
    return data ? KLTmsFileVersionInfo::getFileCount(*data) : 0;
}

std::vector<KLTmsFileVersionInfo> TMSDownloadCtrl::GetFileVersionInfoSet(const std::string& path) {
    const auto data = CommDownloader::loadDataFromFile(path);
    return data ? KLTmsFileVersionInfo::getFileVersionInfoSet(*data) : std::vector<KLTmsFileVersionInfo>{};
}

KLTmsFileVersionInfo TMSDownloadCtrl::GetFileVersionInfo(const std::string& path, size_t targetFile) {
    const auto data = CommDownloader::loadDataFromFile(path);
    return data ? KLTmsFileVersionInfo::initWithData(*data, targetFile) : KLTmsFileVersionInfo{};
}

KLTmsCmdVersionInfo TMSDownloadCtrl::GetCmdVersionInfo(const platform::Bytes& reply) {
    return KLTmsCmdVersionInfo::initWithData(reply);
}

}  // namespace pos
