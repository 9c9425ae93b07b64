/*
 * Runs each download request on a background thread, where a lock held for the whole transfer
 * makes the requests take turns. The running downloader is published under a second, briefly held
 * lock, so that a cancel from another thread can reach it. The package queries keep no state
 * between calls: each one opens the file again, checks it in full, and only then reads the part
 * table and the version record at the start of a part.
 */
#include "reader/download/TMSDownloadCtrl.h"


#include "platform/foundation/ProcessExit.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/download/CommDownloader.h"
#include "reader/download/DownloadPlan.h"
#include "reader/download/PackageSource.h"
#include "reader/download/ReaderPackage.h"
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

// The closure owns the request, so the caller's path and device may go away as soon as this
// returns. The bare this pointer stays good because the instance is never destroyed.
void TMSDownloadCtrl::start(Request request) {
    // Counted as running work: the program's end waits for it (within its bound) rather than
    // tear the libraries down under it.
    platform::ProcessExit::startThread("reader.tms-download",
                                       [this, request = std::move(request)] { launchTMSDownloadProgress(request); });
}

void TMSDownloadCtrl::launchTMSDownloadProgress(const Request& request) {
    // Taken before the manager is looked up, so a queued request gets the channel's manager as it
    // is when its turn comes.
    std::lock_guard<std::mutex> guard(mDownloadThreadLock);
    std::shared_ptr<CommunicationManagerBase> manager =
        CommunicationManagerBase::sharedInstance(request.deviceInfo.getDevChannel());
    if (!manager) {
        RLogCtrl::makeLog("launchTMSDownloadProgress : no manager for channel %d", request.deviceInfo.getDevChannel());
        if (request.callback) request.callback->onDownloadError(static_cast<int32_t>(CommDownloader::kErrorOpen));
        return;
    }
    // The manager is passed by reference; the local shared pointer keeps it alive until this
    // method returns.
    auto downloader = TMSDownloader::create(*manager, request.callback);
    {
        // From here on a cancel reaches this download. One made while the request was still queued
        // went to the download then running, or found none and did nothing.
        std::lock_guard<std::mutex> pointer(downloaderLock_);
        mDownloader = downloader;
    }
    const std::string& identifier = request.deviceInfo.getIdentifier();
    if (request.newFlag)
        downloader->launchBrandNewDownloadProgress(identifier, request.filePath);
    else
        downloader->launchDownloadProgress(identifier, request.filePath);
    // The local pointer still holds the downloader, so it is destroyed after this lock is released
    // and before the manager is let go.
    std::lock_guard<std::mutex> pointer(downloaderLock_);
    mDownloader.reset();
}

void TMSDownloadCtrl::cancelDownload() {
    // The lock is held only while a flag is set; the download thread acts on it in beforeBlock.
    std::lock_guard<std::mutex> pointer(downloaderLock_);
    if (mDownloader) mDownloader->cancel();
}

namespace {

// The part table of a valid package file, read without holding the file.
std::optional<std::vector<ReaderPackage::PartEntry>> validPartTable(PackageSource* source) {
    // The header is read for its part count only after the full check has passed. A file that
    // could not be opened counts as invalid.
    if (!source || DownloadPlan::fullCheck(*source) != ReaderPackage::kValid) return std::nullopt;
    const auto check = DownloadPlan::checkHeader(*source);
    return DownloadPlan::partTable(*source, check.partCount);
}

KLTmsFileVersionInfo versionOfPart(PackageSource& source, const ReaderPackage::PartEntry& entry) {
    // A part too short for a record gives an empty info instead of a read that runs past its end.
    if (entry.length < KLTmsFileVersionInfo::kRecordSize) return {};
    const auto record = source.read(entry.offset, KLTmsFileVersionInfo::kRecordSize);
    return record ? KLTmsFileVersionInfo::initWithInfo(*record) : KLTmsFileVersionInfo{};
}

}  // namespace

bool TMSDownloadCtrl::CheckIsValid(const std::string& path) {
    // The temporary source lives until the end of this full expression, so the raw pointer stays
    // good for the whole check.
    return validPartTable(PackageSource::openFile(path).get()).has_value();
}

size_t TMSDownloadCtrl::GetFileCount(const std::string& path) {
    const auto table = validPartTable(PackageSource::openFile(path).get());
    return table ? table->size() : 0;
}

std::vector<KLTmsFileVersionInfo> TMSDownloadCtrl::GetFileVersionInfoSet(const std::string& path) {
    // Kept in a local, since the version records are read from it after the table.
    const auto source = PackageSource::openFile(path);
    const auto table = validPartTable(source.get());
    std::vector<KLTmsFileVersionInfo> set;
    // Keeps one entry per part in table order, even where a record could not be read, so an index
    // in the set is also the part's index.
    if (table)
        for (const auto& entry : *table) set.push_back(versionOfPart(*source, entry));
    return set;
}

KLTmsFileVersionInfo TMSDownloadCtrl::GetFileVersionInfo(const std::string& path, size_t targetFile) {
    const auto source = PackageSource::openFile(path);
    const auto table = validPartTable(source.get());
    // Parts count from zero: with three parts, 0 to 2 are accepted and 3 gives an empty info.
    if (!table || targetFile >= table->size()) return {};
    return versionOfPart(*source, (*table)[targetFile]);
}

KLTmsCmdVersionInfo TMSDownloadCtrl::GetCmdVersionInfo(const platform::Bytes& reply) {
    return KLTmsCmdVersionInfo::initWithData(reply);
}

}  // namespace pos
