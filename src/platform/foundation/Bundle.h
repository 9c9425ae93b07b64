#pragma once
// Resources read by name and type from the resources folders: MORVANTA_RESOURCES (when
// set), the source tree's resources/ and the build tree's generated resources/.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace platform {

class Bundle {
public:
    static Bundle& main();

    // "test_product_prefix_kms", "cer" -> the first folder's file named so (type may be
    // empty when the name carries its extension). Looks in subfolders too.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;
    std::optional<Bytes> dataForResource(const std::string& name, const std::string& type) const;

    // The text of a key in a strings table (a JSON object of key -> text in the resource
    // "<table>.json"; an empty table means "Localizable"). A key missing from the table gives
    // the value, or the key itself when the value is empty. Tables are read once.
    std::string localizedString(const std::string& key, const std::string& value = "",
                                const std::string& table = "") const;

    // Searched before the default folders (tests, the application's set-up).
    void addResourceDirectory(const std::filesystem::path& dir);
    std::vector<std::filesystem::path> resourceDirectories() const;

private:
    Bundle();
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> dirs_;
    mutable std::mutex stringsMutex_;
    mutable std::map<std::string, std::map<std::string, std::string>> stringTables_;
};

}  // namespace platform
