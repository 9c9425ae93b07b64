/*
 * Fetches the update document, parses it and walks its entries to at most one dialog. checkApp and
 * checkFirmware differ only in the walk they hand to fetch, which runs it after a successful fetch
 * and parse. The walks are static and take the document and the versions as arguments, so they
 * need no fetch and no UpdateCheck object.
 */
#include "app/UpdateCheck.h"

#include "app/AppLog.h"
#include "app/UpdateFetch.h"
#include "core/GlobleData.h"
#include "platform/ui/Application.h"
#include "ui/widgets/ModalAlertView.h"

namespace pos {

namespace {

void upToDate(const char* title) { ModalAlertView::showAlertWithTitle(title, UpdateCheck::kUpToDate); }

void offerApp(const UpdateDocument::Release& release) {
    // Built now and captured by value, because the document may be gone by the time the operator
    // answers.
    const std::string install = UpdateCheck::kInstallPrefix + UpdateDocument::httpsLink(release.url).value_or("");
    const std::string message = "有新版本" + release.name + "." + release.version + "\n" + release.scription;
    ModalAlertView::showAlertWithTitle(UpdateCheck::kTitle, message, std::string("更新"), std::string("取消"),
                                       [install](bool, long index) {
                                           // Index 0 is the update button; any other answer leaves
                                           // the app running.
                                           if (index != 0) return;
                                           auto& application = platform::Application::shared();
                                           application.openURL(install);
                                           application.exit(0);
                                       });
}

void offerFirmware(const UpdateDocument::Release& device, const UpdateCheck::FirmwareChosen& chosen) {
    // Dereferenced without a test, so the caller must pass only an entry that has an https link;
    // walkFirmware calls this just for entries that offersFirmware accepted.
    const std::string link = *UpdateDocument::httpsLink(device.url);
    ModalAlertView::showAlertWithTitle(UpdateCheck::kFirmwareTitle, "有新版本" + device.version + "\n" + device.scription,
                                       std::string("更新"), std::string("取消"), [chosen, link](bool, long index) {
                                           if (index == 0 && chosen) chosen(link);
                                       });
}

}  // namespace

UpdateCheck::UpdateCheck(UpdateServerConfig config, UpdateFetch::Limits limits)
    : config_(std::move(config)), limits_(limits) {}

UpdateCheck::~UpdateCheck() {
    // A fetch still running is cancelled along with its owner.
    if (fetch_) fetch_->cancel();
}

bool UpdateCheck::isFetching() const { return fetch_ && fetch_->isRunning(); }

bool UpdateCheck::checkApp() {
    return fetch([](const UpdateDocument& document) {
        // The installed version is read when the document arrives, not when the check starts.
        walkApps(document, GlobleData::sharedInstance()->login_appver().value_or(""));
    });
}

bool UpdateCheck::checkFirmware(FirmwareChosen chosen) {
    return fetch([chosen = std::move(chosen)](const UpdateDocument& document) {
        auto global = GlobleData::sharedInstance();
        const auto device = global->deviceInfo();
        // With no device, or one without a name, the walk still runs, with an empty or nameless
        // model.
        const std::string model = device ? UpdateDocument::readerModel(device->getName().value_or("")) : std::string();
        walkFirmware(document, model, global->login_hwver().value_or(""), chosen);
    });
}

bool UpdateCheck::fetch(std::function<void(const UpdateDocument&)> walk) {
    if (isFetching()) return false;
    if (!config_.trusts(config_.documentURL)) {
        AppLog::log().log("the update document's address is not https: %s", config_.documentURL.c_str());
        return false;
    }
    // Each check gets a new UpdateFetch; the test above makes sure the one replaced here is no
    // longer running.
    fetch_ = std::make_shared<UpdateFetch>(config_.authority, limits_);
    return fetch_->start(config_.documentURL, std::nullopt, [walk = std::move(walk)](const UpdateFetch::Outcome& outcome) {
        if (!outcome.ok) return;
        const auto document = UpdateDocument::parse(outcome.body);
        if (!document) {
            AppLog::log().log("the update document does not parse");
            return;
        }
        walk(*document);
    });
}

void UpdateCheck::walkApps(const UpdateDocument& document, const std::string& appVersion) {
    for (const auto& release : document.apps()) {
        // The document's order decides, not the highest version: with 1.0 installed and usable
        // entries 1.1 and 1.2 in that order, 1.1 is offered.
        if (UpdateDocument::offersApp(release, appVersion)) return offerApp(release);
    }
    if (!document.apps().empty()) upToDate(kTitle);
}

void UpdateCheck::walkFirmware(const UpdateDocument& document, const std::string& readerModel,
                               const std::string& firmwareVersion, const FirmwareChosen& chosen) {
    // Counts devices, not vendors: a document whose vendors all have empty lists shows nothing
    // rather than claiming to be up to date.
    bool anyDevice = false;
    for (const auto& devices : document.vendors()) {
        for (const auto& device : devices) {
            anyDevice = true;
            if (UpdateDocument::offersFirmware(device, readerModel, firmwareVersion)) return offerFirmware(device, chosen);
        }
    }
    if (anyDevice) upToDate(kTitle);
}

}  // namespace pos
