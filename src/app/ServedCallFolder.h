#pragma once
// The files of the served-call memory in their folder: the store, the file of earlier
// releases, temporaries an interrupted write left behind, and damaged files kept aside under
// names that hold the moment the damage was found.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pos {

class ServedCallFolder {
public:
    static constexpr const char* kStoreName = "ServedPartnerCalls.sqlite";
    static constexpr const char* kEarlierName = "ServedPartnerCalls.json";
    static constexpr const char* kAsideMark = ".damaged-";

    explicit ServedCallFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path store() const { return folder_ / kStoreName; }
    std::filesystem::path earlier() const { return folder_ / kEarlierName; }
    // A store is built here whole and then renamed into place.
    std::filesystem::path newStore() const;

    // Removes what writes of this memory that never finished left behind.
    void removeLeftovers() const;
    // Moves the file (with the store's journals) aside, never over another file; false when it
    // stays where it is.
    [[nodiscard]] bool setAside(const std::filesystem::path& file, int64_t foundAt) const;
    // The latest moment a damaged file was found, read from the names of the files kept aside.
    std::optional<int64_t> lastDamageFound() const;
    // Removes a store file and its journals.
    static void removeStore(const std::filesystem::path& file);

private:
    std::filesystem::path asideName(const std::filesystem::path& file, int64_t foundAt) const;
    static std::optional<int64_t> foundAtOf(const std::string& name);

    std::filesystem::path folder_;
};

}  // namespace pos
