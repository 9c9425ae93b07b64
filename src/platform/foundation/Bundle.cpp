#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Json.h"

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
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The folder's own file first, then the first match in its subfolders (in name order, so
// the answer does not depend on the file system's listing order).
std::optional<fs::path> findIn(const fs::path& dir, const std::string& fileName) {
    if (isFile(dir / fileName)) return dir / fileName;
    if (fileName.find('/') != std::string::npos) return std::nullopt;
    std::error_code error;
    std::optional<fs::path> best;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(dir, options, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename() == fileName && isFile(it->path()) &&
            (!best || it->path() < *best))
            best = it->path();
    }
    return best;
}

// Where each resource was found, with the folders searched then: a look-up otherwise walks
// the resource folders every time.
class ResourcePathCache {
public:
    static ResourcePathCache& shared() {
        static ResourcePathCache* cache = new ResourcePathCache;  // never destroyed, as the bundle
        return *cache;
    }

    // A path found before, while it is still a file.
    std::optional<fs::path> find(const std::string& fileName, const std::vector<fs::path>& dirs) {
        std::lock_guard lock(mutex_);
        auto cached = found_.find(fileName);
        if (cached == found_.end() || cached->second.first != dirs || !isFile(cached->second.second))
            return std::nullopt;
        return cached->second.second;
    }

    void keep(const std::string& fileName, const std::vector<fs::path>& dirs, const fs::path& path) {
        std::lock_guard lock(mutex_);
        found_[fileName] = {dirs, path};
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::pair<std::vector<fs::path>, fs::path>> found_;
};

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
    if (!type.empty()) fileName += (type.front() == '.' ? "" : ".") + type;
    // A resource name never leaves the resource folders.
    const fs::path relative(fileName);
    if (relative.is_absolute()) return std::nullopt;
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    const std::vector<fs::path> dirs = resourceDirectories();
    if (auto cached = ResourcePathCache::shared().find(fileName, dirs)) return cached;
    for (const auto& dir : dirs) {
        if (auto found = findIn(dir, fileName)) {
            ResourcePathCache::shared().keep(fileName, dirs, *found);
            return found;
        }
    }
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
        lock.unlock();
        std::map<std::string, std::string> entries;
        auto data = dataForResource(name, "json");
        auto json = data ? parseJson(std::string(data->begin(), data->end())) : std::nullopt;
        if (json && json->is_object())
            for (auto& [k, v] : json->items())
                if (v.is_string()) entries[k] = v.get<std::string>();
        lock.lock();
        found = stringTables_.emplace(name, std::move(entries)).first;
    }
    auto entry = found->second.find(key);
    if (entry != found->second.end()) return entry->second;
    return value.empty() ? key : value;
}

}  // namespace platform
