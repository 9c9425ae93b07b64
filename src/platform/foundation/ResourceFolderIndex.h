#pragma once
// Where each file name lies in a resource folder's subfolders. Each folder is walked once, on
// its first look-up, and again only when a path it gave has gone: a look-up, and above all one
// that finds nothing (an image asked for at @2x first), otherwise walks every folder each time.
// The folder's own top-level files are not indexed: the caller checks those directly.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class ResourceFolderIndex {
public:
    static ResourceFolderIndex& shared();

    // The first path named fileName below dir, subfolders in name order (so the answer does
    // not depend on the file system's listing order).
    std::optional<std::filesystem::path> findBelow(const std::filesystem::path& dir, const std::string& fileName);

private:
    using Entries = std::map<std::string, std::filesystem::path>;
    static Entries walk(const std::filesystem::path& dir);
    const Entries& entriesOf(const std::filesystem::path& dir, bool rewalk);

    std::mutex mutex_;
    std::map<std::filesystem::path, Entries> folders_;
};

}  // namespace platform
