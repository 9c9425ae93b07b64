/*
 * Turns the bytes of an update document into lists of releases and decides whether a release is
 * worth offering. parse() finds the sections by XPath and copies names, links and versions into
 * plain strings, so nothing in the result refers back to the XML tree. The static rules work on
 * those strings alone: both offer checks need a link that httpsLink() accepts and a version that
 * isHigherVersion() ranks above the running one.
 */
#include "app/UpdateDocument.h"

#include <cctype>

#include "core/XMLModelDocument.h"

namespace pos {

namespace {

// The text of the element's last child of that name; empty when there is none.
std::string childText(XMLModelElement& element, const char* name) {
    auto children = element.elementsForName(name);
    if (children.empty()) return {};
    return children.back()->stringValue().value_or("");
}

std::string attributeText(XMLModelElement& element, const char* name) {
    auto attribute = element.attributeForName(name);
    return attribute ? attribute->stringValue().value_or("") : std::string();
}

// A path that cannot be evaluated and one that matches nothing both give an empty list, so parse()
// takes a missing section as an empty one, not as an error.
std::vector<std::shared_ptr<XMLModelElement>> elementsAt(const XMLModelDocument& document, const char* path) {
    std::vector<std::shared_ptr<XMLModelElement>> elements;
    platform::Error error;
    auto nodes = document.nodesForXPath(path, &error);
    if (!nodes) return elements;
    for (auto& node : *nodes) {
        if (auto element = std::dynamic_pointer_cast<XMLModelElement>(node)) elements.push_back(element);
    }
    return elements;
}

UpdateDocument::Release releaseOf(XMLModelElement& element) {
    return {attributeText(element, "name"), childText(element, "url"), childText(element, "scription"),
            childText(element, "version")};
}

// Walks back from the end over digits and dots, then splits that tail at the dots: "V2-3.07" stops
// at the "-" and gives 3 and 7. A version ending in a letter gives no numbers.
std::vector<unsigned long long> versionNumbers(const std::string& version) {
    size_t start = version.size();
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(version[start - 1])) || version[start - 1] == '.')) {
        --start;
    }
    std::vector<unsigned long long> numbers;
    std::string digits;
    auto flush = [&] {
        if (digits.empty()) return;
        // Leading zeros carry no value; an absurdly long number still compares by its length.
        const auto first = digits.find_first_not_of('0');
        digits = first == std::string::npos ? "0" : digits.substr(first);
        // Eighteen digits fit 64 bits, so stoull cannot throw for range; a longer number becomes
        // the largest value and ranks above each shorter one.
        numbers.push_back(digits.size() > 18 ? ~0ULL : std::stoull(digits));
        digits.clear();
    };
    for (size_t i = start; i < version.size(); ++i) {
        if (version[i] == '.') flush();
        else digits += version[i];
    }
    // The last number has no dot after it, so the loop leaves it pending.
    flush();
    return numbers;
}

}  // namespace

std::optional<UpdateDocument> UpdateDocument::parse(const platform::Bytes& data) {
    platform::Error error;
    auto document = XMLModelDocument::documentWithData(data, 0, &error);
    if (!document) return std::nullopt;
    UpdateDocument parsed;
    size_t entries = 0;
    const auto groups = elementsAt(*document, "/UPDATE/App/groupid");
    entries += groups.size();
    if (entries > kMaxEntries) return std::nullopt;
    for (auto& group : groups) parsed.apps_.push_back(releaseOf(*group));
    for (auto& vendor : elementsAt(*document, "/UPDATE/Hardware/vendor")) {
        if (attributeText(*vendor, "name") != kVendor) continue;
        const auto devices = vendor->elementsForName("device");
        // The vendor itself counts too, so a vendor without devices still uses up the limit: 200
        // groups and one vendor of 56 devices make 257 and are refused.
        entries += 1 + devices.size();
        if (entries > kMaxEntries) return std::nullopt;
        std::vector<Release> releases;
        for (auto& device : devices) releases.push_back(releaseOf(*device));
        parsed.vendors_.push_back(std::move(releases));
    }
    return parsed;
}

std::string UpdateDocument::appVersionSuffix(const std::string& appVersion) {
    const auto dot = appVersion.rfind('.');
    return dot == std::string::npos ? appVersion : appVersion.substr(dot + 1);
}

std::string UpdateDocument::readerModel(const std::string& readerName) {
    // Without a "-" find() gives npos, and the whole name is the model.
    return readerName.substr(0, readerName.find('-'));
}

std::optional<std::string> UpdateDocument::httpsLink(const std::string& text) {
    const auto start = text.find("https://");
    if (start == std::string::npos) return std::nullopt;
    std::string link = text.substr(start);
    while (!link.empty() && std::isspace(static_cast<unsigned char>(link.back()))) link.pop_back();
    return link;
}

bool UpdateDocument::isHigherVersion(const std::string& candidate, const std::string& running) {
    const auto higher = versionNumbers(candidate);
    const auto current = versionNumbers(running);
    // Only the candidate needs numbers: a running version without any compares as zeros, so "0.1"
    // is higher than it.
    if (higher.empty()) return false;
    const size_t count = std::max(higher.size(), current.size());
    for (size_t i = 0; i < count; ++i) {
        // The shorter version is filled up with zeros: "1.0" equals "1.0.0", and "1.0.1" is higher
        // than both.
        const auto a = i < higher.size() ? higher[i] : 0;
        const auto b = i < current.size() ? current[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

bool UpdateDocument::offersApp(const Release& release, const std::string& appVersion) {
    return release.name.find(kAppMark) != std::string::npos && httpsLink(release.url) &&
           isHigherVersion(release.version, appVersionSuffix(appVersion));
}

bool UpdateDocument::offersFirmware(const Release& device, const std::string& readerModel,
                                    const std::string& firmwareVersion) {
    return !readerModel.empty() && device.name == readerModel && httpsLink(device.url) &&
           isHigherVersion(device.version, firmwareVersion);
}

}  // namespace pos
