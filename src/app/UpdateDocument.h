#pragma once
// The update document "updateconfig.xml": the app releases of its App section, the reader
// firmware of its Hardware section (vendors named "Zelqa" only), and the rules that decide
// what is offered: only a higher version, by the numeric order of the versions, and only
// with an https link.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace pos {

class UpdateDocument {
public:
    static constexpr const char* kVendor = "Zelqa";
    static constexpr const char* kAppMark = "vIM";
    // A real document lists a handful of releases; one listing more is refused whole.
    static constexpr size_t kMaxEntries = 256;

    struct Release {
        std::string name;  // groupid "name" or device "name"
        std::string url;
        std::string scription;
        std::string version;
    };

    // Nothing when the bytes are not a well-formed XML document, or when its App and
    // "Zelqa" sections together list more than kMaxEntries releases and vendors.
    static std::optional<UpdateDocument> parse(const platform::Bytes& data);

    // The App section's releases, in document order.
    const std::vector<Release>& apps() const { return apps_; }
    // The devices of each "Zelqa" vendor, vendors and devices in document order.
    const std::vector<std::vector<Release>>& vendors() const { return vendors_; }

    // The text after the last "." of the app's version ("vIM01.0001.10" -> "10").
    static std::string appVersionSuffix(const std::string& appVersion);
    // The reader's model: its name up to the first "-".
    static std::string readerModel(const std::string& readerName);
    // The link from its first "https" on, trimmed; nothing when the text holds no https link.
    static std::optional<std::string> httpsLink(const std::string& text);
    // True when the candidate's version is higher than the running one by numeric order: the
    // numbers of the part after the last character that is neither a digit nor "." are compared
    // one by one ("1.0.10" > "1.0.9", "R8-1.0.0" reads as 1.0.0). A version without numbers is
    // never higher.
    static bool isHigherVersion(const std::string& candidate, const std::string& running);
    // An app release is offered when its name has the app's mark, its link is https and its
    // version is higher than the running one.
    static bool offersApp(const Release& release, const std::string& appVersion);
    // A device entry is offered when it names the reader's model, its link is https and its
    // version is higher than the reader's firmware.
    static bool offersFirmware(const Release& device, const std::string& readerModel, const std::string& firmwareVersion);

private:
    std::vector<Release> apps_;
    std::vector<std::vector<Release>> vendors_;
};

}  // namespace pos
