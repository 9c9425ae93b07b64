#pragma once
// The update checks of the log-in and version screens: fetch the update document (one fetch
// at a time, into this check's own buffer, at most kDocumentLimits) and walk its App or
// Hardware section to one answer, whatever the document holds: the offer of the first entry
// with a higher version and an https link, else one "已经是最新的版本" when the section has
// entries. The app offer's "更新" opens the install link and ends the process with status 0;
// the firmware offer's "更新" hands the link to the screen. A failed fetch or a document
// that does not parse shows nothing.
#include <functional>
#include <memory>
#include <string>

#include "app/UpdateDocument.h"
#include "app/UpdateFetch.h"
#include "app/UpdateServerConfig.h"

namespace pos {

class UpdateCheck {
public:
    static constexpr const char* kInstallPrefix = "itms-services://?action=download-manifest&url=";
    static constexpr const char* kTitle = "更新";
    static constexpr const char* kFirmwareTitle = "固件更新";
    static constexpr const char* kUpToDate = "已经是最新的版本";
    // The document is a few kilobytes: 256 KiB is far more than any real one.
    static constexpr UpdateFetch::Limits kDocumentLimits{30, 60, 256 * 1024};
    using FirmwareChosen = std::function<void(const std::string& link)>;

    explicit UpdateCheck(UpdateServerConfig config, UpdateFetch::Limits limits = kDocumentLimits);
    ~UpdateCheck();

    // Start the fetch and the walk; false (nothing started) while a fetch runs or when the
    // document's address is not https.
    bool checkApp();
    bool checkFirmware(FirmwareChosen chosen);
    bool isFetching() const;

    // The walks, given the document.
    static void walkApps(const UpdateDocument& document, const std::string& appVersion);
    static void walkFirmware(const UpdateDocument& document, const std::string& readerModel,
                             const std::string& firmwareVersion, const FirmwareChosen& chosen);

private:
    bool fetch(std::function<void(const UpdateDocument&)> walk);

    UpdateServerConfig config_;
    UpdateFetch::Limits limits_;
    std::shared_ptr<UpdateFetch> fetch_;
};

}  // namespace pos
