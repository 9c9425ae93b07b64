/*
 * Finds resource files in an ordered list of folders and returns their paths, their bytes or texts
 * from JSON tables. A byte request resolves a path first, and a text lookup loads its table
 * through a byte request, so the folder order decides which file wins for all of them. Added
 * folders and cached tables have a mutex each, and neither is held while files are searched or
 * read.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/ResourceFolderIndex.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> defaultDirectories() {
    std::vector<fs::path> dirs;
    if (const char* env = std::getenv("MORVANTA_RESOURCES"); env != nullptr && env[0] != '\0')
        dirs.emplace_back(env);
#ifdef POS_SOURCE_RESOURCES_DIR
    dirs.emplace_back(POS_SOURCE_RESOURCES_DIR);
#endif
#ifdef POS_BUILD_RESOURCES_DIR
    dirs.emplace_back(POS_BUILD_RESOURCES_DIR);
#endif
    return dirs;
}

bool isFile(const fs::path& path) {
    // The error_code overload makes a path that cannot be examined count as no file instead of
    // throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The folder's own file first, then the first match in its subfolders.
std::optional<fs::path> findIn(const fs::path& dir, const std::string& fileName) {
    if (isFile(dir / fileName)) return dir / fileName;
    // A name with a slash already fixes its subfolder: "a/b.json" is tried directly under dir and
    // not searched for deeper.
    if (fileName.find('/') != std::string::npos) return std::nullopt;
    return ResourceFolderIndex::shared().findBelow(dir, fileName);
}

}  // namespace

Bundle& Bundle::main() {
    static Bundle instance;
    return instance;
}

Bundle::Bundle() = default;

void Bundle::addResourceDirectory(const fs::path& dir) {
    std::lock_guard lock(mutex_);
    dirs_.push_back(dir);
}

std::vector<fs::path> Bundle::resourceDirectories() const {
    std::vector<fs::path> dirs;
    {
        std::lock_guard lock(mutex_);
        dirs = dirs_;
    }
    for (auto& dir : defaultDirectories()) dirs.push_back(std::move(dir));
    return dirs;
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    if (name.empty()) return std::nullopt;
    std::string fileName = name;
    // Both "cer" and ".cer" turn "root" into "root.cer".
    if (!type.empty()) fileName += (type.front() == '.' ? "" : ".") + type;
    // A resource name never leaves the resource folders.
    const fs::path relative(fileName);
    if (relative.is_absolute()) return std::nullopt;
    // Compared part by part: "a..b" passes, "a/../b" is refused.
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    for (const auto& dir : resourceDirectories())
        if (auto found = findIn(dir, fileName)) return found;
    return std::nullopt;
}

std::optional<Bytes> Bundle::dataForResource(const std::string& name, const std::string& type) const {
    auto path = pathForResource(name, type);
    if (!path) return std::nullopt;
    return readFileBytes(*path);
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    const std::string name = table.empty() ? "Localizable" : table;
    std::unique_lock lock(stringsMutex_);
    auto found = stringTables_.find(name);
    if (found == stringTables_.end()) {
        // Loading reads files, so other lookups go on meanwhile; two threads may load the same
        // table at once.
        lock.unlock();
        std::map<std::string, std::string> entries;
        auto data = dataForResource(name, "json");
        auto json = data ? parseJson(std::string(data->begin(), data->end())) : std::nullopt;
        if (json && json->is_object())
            for (auto& [k, v] : json->items())
                if (v.is_string()) entries[k] = v.get<std::string>();
        lock.lock();
        // If another thread stored the table first, emplace keeps that one and drops ours. A table
        // that could not be read is stored empty, so folders added later do not change it.
        found = stringTables_.emplace(name, std::move(entries)).first;
    }
    auto entry = found->second.find(key);
    if (entry != found->second.end()) return entry->second;
    return value.empty() ? key : value;
}

}  // namespace platform
