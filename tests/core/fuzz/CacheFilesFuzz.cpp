// fuzz-max-len: 16777216
// fuzz-replay-inputs: 100
// Reads arbitrary bytes as the caches' files on disk (the first byte picks which): the object
// cache's expiry index, the blob of one live key, or the image cache's file of a picture's URL
// (as large as a download may be). Whatever the files hold, the caches open, every live key
// reads as bytes, text, property list, object and image or as nothing, a decoded picture has
// a real size, and pruning expired keys never deletes a file outside the cache's folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "core/DiskImageCache.h"
#include "core/ObjectCache.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace {

const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (platform::Paths::tmp() / "cache-files-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void write(const std::filesystem::path& path, const platform::Bytes& bytes) {
    if (!platform::Paths::writePrivateFile(path, bytes)) std::abort();
}

// One key, "blob", live for a day.
platform::Bytes liveIndex() {
    platform::PropertyList::Dictionary entries;
    entries["blob"] = platform::PropertyList(platform::Date::now().addingSeconds(86400));
    return platform::PropertyList(entries).serialize();
}

void readObjectCache(const std::filesystem::path& folder) {
    const auto sentinel = folder.parent_path() / "sentinel";
    write(sentinel, {'s'});
    auto cache = pos::ObjectCache::cacheWithDirectory(folder);
    for (const auto& key : cache->allKeys()) {
        if (pos::ObjectCache::fileNameForKey(key).find('/') != std::string::npos) std::abort();
        if (!cache->hasCacheForKey(key)) continue;
        (void)cache->dataForKey(key);
        (void)cache->stringForKey(key);
        (void)cache->plistForKey(key);
        (void)cache->objectForKey(key);
        if (const auto image = cache->imageForKey(key); image && (image->pixelWidth() <= 0 || image->pixelHeight() <= 0))
            std::abort();
    }
    if (!std::filesystem::exists(sentinel)) std::abort();
}

void readImageCache(const std::filesystem::path& folder, const platform::Bytes& file) {
    const std::string key = "http://127.0.0.1:8092/images/banner.png";
    auto cache = pos::DiskImageCache::create(folder);
    write(cache->cachePathForKey(key), file);
    if (const auto image = cache->imageFromKey(key, true); image && (image->pixelWidth() <= 0 || image->pixelHeight() <= 0))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const platform::Bytes file(data + 1, data + size);
    const auto folder = scratchFolder() / "cache";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    switch (data[0] % 3) {
        case 0:
            write(folder / pos::ObjectCache::kIndexFileName, file);
            readObjectCache(folder);
            break;
        case 1:
            write(folder / pos::ObjectCache::kIndexFileName, liveIndex());
            write(folder / "blob", file);
            readObjectCache(folder);
            break;
        default: readImageCache(folder, file); break;
    }
    return 0;
}
