/*
 * Runs one firmware update as a chain of steps: fetch to a partial file, check, rename, update
 * mode, load. Each step either starts the next or ends the run through finish, which gives back
 * what start took: the screen's wakefulness, the reader hold and the object's reference to itself.
 * The reader library's closing answers pass through post, which brings them to the main queue and
 * drops them once running_ is false.
 */
#include "app/FirmwareUpdate.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/AppLog.h"
#include "app/FirmwarePackageCheck.h"
#include "app/UpdateDocument.h"
#include "app/UpdateFetch.h"
#include "core/GlobleData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Application.h"
#include "reader/command/ReaderManager.h"

namespace pos {

namespace {

void keepAwake(bool awake) { platform::Application::shared().idleTimerDisabled = awake; }

}  // namespace

FirmwareUpdate::FirmwareUpdate(UpdateServerConfig config, Panel panel, UpdateFetch::Limits limits)
    : config_(std::move(config)), panel_(std::move(panel)), limits_(limits) {}

FirmwareUpdate::~FirmwareUpdate() {
    if (fetch_) fetch_->cancel();
}

std::filesystem::path FirmwareUpdate::firmwarePath() { return platform::Paths::documents() / kFileName; }

std::filesystem::path FirmwareUpdate::partialPath() {
    return platform::Paths::documents() / (std::string(kFileName) + ".download");
}

bool FirmwareUpdate::removeLeftovers() {
    // The partial file's removal tells nothing to the caller. The result is that of the second
    // removal, which is false when no package was there or when it could not be removed.
    std::error_code ignored;
    std::filesystem::remove(partialPath(), ignored);
    return std::filesystem::remove(firmwarePath(), ignored);
}

bool FirmwareUpdate::start(const std::string& link) {
    if (running_) return false;
    // The hold is taken before any member changes, so a refusal leaves the object ready for a
    // later start.
    auto hold = ReaderHold::take();
    if (!hold) return false;
    start(link, std::move(*hold));
    return true;
}

void FirmwareUpdate::start(const std::string& link, ReaderHold hold) {
    if (running_) return;
    running_ = true;
    hold_ = std::move(hold);
    // shared_from_this needs the object to be owned by a shared_ptr already. The reference to
    // itself is a deliberate cycle that finish breaks, so the screen may drop its own pointer
    // during the run.
    keepAlive_ = shared_from_this();
    panel_.show(kTextStart);
    keepAwake(true);
    // The first step's text stays up for a turn of the main loop before the download's.
    post(keepAlive_, [link](FirmwareUpdate& update) { update.fetch(link); });
}

void FirmwareUpdate::fetch(const std::string& link) {
    const auto trimmed = UpdateDocument::httpsLink(link);
    // From here on the form returned by httpsLink is used, for the trust test and for the fetch
    // alike, so the link that was tested is the one that is fetched.
    if (!trimmed || !config_.trusts(*trimmed)) {
        AppLog::log().log("firmware link refused: %s", platform::Logger::excerpt(link).c_str());
        return finish(kTextFailed);
    }
    panel_.show(kTextDownload);
    if (!platform::Paths::createPrivateDirectory(platform::Paths::documents())) return finish(kTextFailed);
    temporary_ = partialPath();
    fetch_ = std::make_shared<UpdateFetch>(config_.authority, limits_);
    // The fetch belongs to this object and holds the callback, so a strong pointer in it would
    // close a second cycle. With a weak one, an answer after the object's end does nothing.
    std::weak_ptr<FirmwareUpdate> weak = shared_from_this();
    fetch_->start(*trimmed, temporary_, [weak](const UpdateFetch::Outcome& outcome) {
        if (auto update = weak.lock()) update->fetched(outcome.ok, outcome.failure);
    });
}

void FirmwareUpdate::fetched(bool ok, const std::string& failure) {
    // A failed fetch is not checked as a package, and the log line tells the two cases apart.
    // Either way the partial file goes before the run ends.
    if (!ok || !checkPackage(temporary_)) {
        AppLog::log().log("firmware fetch refused: %s", ok ? "not a valid package" : platform::Logger::excerpt(failure).c_str());
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        return finish(kTextFailed);
    }
    std::error_code renamed;
    // Both names lie in the documents folder, so the file is moved by name and not copied. A
    // package under its final name has therefore passed the check.
    std::filesystem::rename(temporary_, firmwarePath(), renamed);
    if (renamed) return finish(kTextFailed);
    enterUpdateMode();
}

bool FirmwareUpdate::checkPackage(const std::filesystem::path& file) const {
    return FirmwarePackageCheck::isValidPackage(file);
}

void FirmwareUpdate::enterUpdateMode() {
    auto self = shared_from_this();
    // Refusal can come as accepted == false or through the error callback. Both remove the package
    // and end with the same text; the second also logs the reader's code and message.
    ReaderManager::sharedInstance()->KLA_EnterFirmWareUpdate(
        [self](bool accepted) {
            post(self, [accepted](FirmwareUpdate& u) {
                if (accepted) return u.download();
                u.discardPackage();
                u.finish(kTextModeRefused);
            });
        },
        [self](const std::string& code, const std::string& message) {
            AppLog::log().log("update mode refused: %s %s", platform::Logger::excerpt(code).c_str(),
                              platform::Logger::excerpt(message).c_str());
            post(self, [](FirmwareUpdate& u) {
                u.discardPackage();
                u.finish(kTextModeRefused);
            });
        });
}

// The reader library loads only a reader of its last search; a reader connected without one
// this run (the one remembered from before) is the chosen reader all the same, so it joins
// that list instead of failing the download as unknown.
void FirmwareUpdate::makeKnownToTheReaderLibrary(const RDeviceInfo& device) {
    auto manager = ReaderManager::sharedInstance();
    // This is a copy of the manager's list, so the longer list has to be set back below to take
    // effect.
    auto known = manager->deviceArray();
    const bool listed = std::any_of(known.begin(), known.end(),
                                    [&](const RDeviceInfo& d) { return d.getIdentifier() == device.getIdentifier(); });
    if (listed) return;
    known.push_back(device);
    manager->setDeviceArray(std::move(known));
}

void FirmwareUpdate::download() {
    panel_.show(kTextLoad);
    const auto device = GlobleData::sharedInstance()->deviceInfo();
    // The device must be on the library's list before KLA_Download is given its identifier. With
    // no device chosen, the identifier passed is empty.
    if (device) makeKnownToTheReaderLibrary(*device);
    auto self = shared_from_this();
    ReaderManager::sharedInstance()->KLA_Download(
        device ? device->getIdentifier() : std::string(), firmwarePath().string(),
        [self] {
            // logInAgain comes after finish, so the hold is released and running_ is false by the
            // time the screen acts. The pointer held by post keeps the object alive through that
            // call, although finish has dropped keepAlive_.
            post(self, [](FirmwareUpdate& u) {
                u.discardPackage();
                u.finish(kTextDone);
                if (u.panel_.logInAgain) u.panel_.logInAgain();
            });
        },
        [](uint32_t done, uint32_t total) { AppLog::log().log("download  progress %u/%u", done, total); },
        [self](int32_t code) {
            AppLog::log().log("download error code %d", code);
            post(self, [](FirmwareUpdate& u) {
                u.discardPackage();
                u.finish(kTextFailed);
            });
        });
}

// A package is not kept once the load has ended: it would only fill the documents folder, and
// one found at the next start tells of a load cut short.
void FirmwareUpdate::discardPackage() {
    std::error_code ignored;
    std::filesystem::remove(firmwarePath(), ignored);
}

// The reader library answers on its own threads: the step goes on on the main queue, once.
void FirmwareUpdate::post(std::shared_ptr<FirmwareUpdate> self, std::function<void(FirmwareUpdate&)> work) {
    platform::DispatchQueue::main()->async([self = std::move(self), work = std::move(work)] {
        // The flag is read when the work runs, not when it is queued, so an answer queued behind
        // the one that ended the run is dropped.
        if (self->running_) work(*self);
    });
}

void FirmwareUpdate::finish(const char* text) {
    keepAwake(false);
    panel_.show(text);
    panel_.hideLater();
    running_ = false;
    hold_.reset();
    fetch_.reset();
    // The last reference may be this one. Moved into a local, it lives until the function returns,
    // so the members above are not touched after the object is gone.
    auto self = std::move(keepAlive_);
}

}  // namespace pos
