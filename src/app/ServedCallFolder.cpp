/*
 * Renames, scans and deletes files in one folder, with the folder's path as its only state. A
 * damaged file's name is the record of when the damage was found: asideName() writes the seconds
 * into it and foundAtOf() reads them back for lastDamageFound(). File system calls take an error
 * code instead of throwing, and only setAside() reports a failure to its caller.
 */
#include "app/ServedCallFolder.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/foundation/Paths.h"

namespace pos {

namespace {

namespace fs = std::filesystem;

// What SQLite keeps beside a database while it writes.
constexpr const char* kJournals[] = {"-wal", "-journal"};
constexpr const char* kSharedMemory = "-shm";
// Earlier releases wrote their file through a temporary named after it.
constexpr const char* kEarlierTemporary = "ServedPartnerCalls.json%tmp";
constexpr const char* kNewStore = "ServedPartnerCalls.sqlite%new";

fs::path withSuffix(fs::path file, const char* suffix) {
    file += suffix;
    return file;
}

bool renameWithJournals(const fs::path& from, const fs::path& to) {
    // The main file goes first and decides the result: if it cannot be renamed, its journals stay
    // beside it. They take the new name too, because SQLite finds a journal by the name of its
    // database.
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return false;
    for (const char* journal : kJournals) {
        if (fs::exists(withSuffix(from, journal), error)) fs::rename(withSuffix(from, journal), withSuffix(to, journal), error);
    }
    // SQLite can rebuild this index from the "-wal" file, so it is dropped, not moved.
    fs::remove(withSuffix(from, kSharedMemory), error);
    return true;
}

}  // namespace

fs::path ServedCallFolder::newStore() const { return folder_ / kNewStore; }

void ServedCallFolder::removeLeftovers() const {
    std::error_code error;
    std::vector<fs::path> leftovers;
    // Paths are gathered first and removed after the scan, since it is unspecified whether a
    // directory iterator notices changes made while it runs.
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Matching by prefix also catches side files, such as
        // "ServedPartnerCalls.sqlite%new-journal".
        if (name.starts_with(kEarlierTemporary) || name.starts_with(kNewStore)) leftovers.push_back(it->path());
    }
    for (const auto& leftover : leftovers) fs::remove_all(leftover, error);
}

bool ServedCallFolder::setAside(const fs::path& file, int64_t foundAt) const {
    if (!renameWithJournals(file, asideName(file, foundAt))) return false;
    return platform::Paths::syncFolder(folder_);
}

fs::path ServedCallFolder::asideName(const fs::path& file, int64_t foundAt) const {
    const std::string base = file.filename().string() + kAsideMark + std::to_string(foundAt);
    fs::path aside = folder_ / base;
    std::error_code error;
    // A rename can replace an existing file, so a free name is sought: after "x.damaged-50" come
    // "x.damaged-50-2" and "x.damaged-50-3". Links are not followed, so a dangling one still
    // counts as taken.
    for (int n = 2; fs::exists(fs::symlink_status(aside, error)); ++n) aside = folder_ / (base + "-" + std::to_string(n));
    return aside;
}

std::optional<int64_t> ServedCallFolder::lastDamageFound() const {
    std::optional<int64_t> latest;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const auto foundAt = foundAtOf(it->path().filename().string());
        if (foundAt) latest = std::max(latest.value_or(*foundAt), *foundAt);
    }
    return latest;
}

// "<store or earlier file>.damaged-<seconds>", perhaps followed by "-<n>" or a journal's suffix.
std::optional<int64_t> ServedCallFolder::foundAtOf(const std::string& name) {
    for (const char* file : {kStoreName, kEarlierName}) {
        const std::string prefix = std::string(file) + kAsideMark;
        if (!name.starts_with(prefix)) continue;
        int64_t seconds = 0;
        size_t digits = 0;
        // Reading stops at the first character that is no digit, so
        // "ServedPartnerCalls.sqlite.damaged-1700-2" gives 1700. The limit of 18 digits keeps the
        // value within int64_t.
        for (size_t at = prefix.size(); at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 18; ++at, ++digits)
            seconds = seconds * 10 + (name[at] - '0');
        if (digits > 0) return seconds;
    }
    return std::nullopt;
}

void ServedCallFolder::removeStore(const fs::path& file) {
    std::error_code error;
    // A folder may stand in the file's place, and a plain remove fails on one that is not empty.
    fs::remove_all(file, error);
    for (const char* journal : kJournals) fs::remove(withSuffix(file, journal), error);
    fs::remove(withSuffix(file, kSharedMemory), error);
}

}  // namespace pos
