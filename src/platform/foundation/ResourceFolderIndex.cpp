/*
 * Answers look-ups of a file name below a folder from a map built by walking that folder.
 * findBelow() holds the lock throughout, as entriesOf() returns a reference into the shared map
 * that a rewalk overwrites.
 */
#include "platform/foundation/ResourceFolderIndex.h"

#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

ResourceFolderIndex& ResourceFolderIndex::shared() {
    static ResourceFolderIndex* index = new ResourceFolderIndex;  // never destroyed, as the bundle
    return *index;
}

ResourceFolderIndex::Entries ResourceFolderIndex::walk(const fs::path& dir) {
    Entries entries;
    std::error_code error;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(dir, options, error), end; !error && it != end; it.increment(error)) {
        // Depth 0 is the folder's own top level.
        if (it.depth() == 0 || !isFile(it->path())) continue;
        auto [entry, added] = entries.try_emplace(it->path().filename().string(), it->path());
        // Among files of the same name the smallest path wins, whatever the listing order.
        if (!added && it->path() < entry->second) entry->second = it->path();
    }
    return entries;
}

const ResourceFolderIndex::Entries& ResourceFolderIndex::entriesOf(const fs::path& dir, bool rewalk) {
    auto known = folders_.find(dir);
    if (known == folders_.end()) return folders_.emplace(dir, walk(dir)).first->second;
    if (rewalk) known->second = walk(dir);
    return known->second;
}

std::optional<fs::path> ResourceFolderIndex::findBelow(const fs::path& dir, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    // The first pass trusts the stored map. Only a stored path that is gone leads to the second,
    // which walks again; an unknown name returns at once.
    for (bool rewalk : {false, true}) {
        const Entries& entries = entriesOf(dir, rewalk);
        auto found = entries.find(fileName);
        if (found == entries.end()) return std::nullopt;
        if (isFile(found->second)) return found->second;
    }
    return std::nullopt;
}

}  // namespace platform
