/*
 * Keeps decoded images in a memory map and their encoded bytes in a directory, one file per key. A
 * store fills the map at once and parks the bytes in a pending map, from which a block on the
 * write queue takes them. A lookup tries memory first, then reads and decodes the file and keeps
 * the image in memory. memoryMutex_ guards the images, storeMutex_ the pending bytes and the write
 * generation; the two are not held together, so they need no locking order.
 */
#include "core/DiskImageCache.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "core/WebImageCodec.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

namespace pos {

namespace {

}  // namespace

std::shared_ptr<DiskImageCache> DiskImageCache::sharedImageCache() {
    static std::shared_ptr<DiskImageCache> shared = create(platform::Paths::caches() / "ImageCache");
    return shared;
}

// Observers are added only after a shared_ptr owns the object: inside the constructor
// weak_from_this would be empty and the callbacks would find no cache.
std::shared_ptr<DiskImageCache> DiskImageCache::create(std::filesystem::path diskCachePath) {
    std::shared_ptr<DiskImageCache> cache(new DiskImageCache(std::move(diskCachePath)));
    cache->observeApplication();
    return cache;
}

// Writes and reads have a serial queue each, so writes keep their order and a slow one does not
// hold up a lookup.
DiskImageCache::DiskImageCache(std::filesystem::path diskCachePath)
    : diskCachePath_(std::move(diskCachePath)),
      cacheInQueue_(platform::DispatchQueue::serial("image-cache.in")),
      cacheOutQueue_(platform::DispatchQueue::serial("image-cache.out")) {
    (void)platform::Paths::createPrivateDirectory(diskCachePath_);
}

DiskImageCache::~DiskImageCache() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void DiskImageCache::observeApplication() {
    std::weak_ptr<DiskImageCache> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The weak pointer keeps the notification center from owning the cache. clearMemory also drops
    // disk writes that are still pending, so a memory warning or a move to the background cancels
    // them.
    auto clear = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->clearMemory();
    };
    observers_.push_back(center.addObserver("UIApplicationDidReceiveMemoryWarningNotification", nullptr, clear));
    observers_.push_back(center.addObserver("UIApplicationDidEnterBackgroundNotification", nullptr, clear));
    observers_.push_back(center.addObserver("UIApplicationWillTerminateNotification", nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->cleanDisk();
    }));
}

// Hashing gives a file name of fixed length without separators, so a key holding "/" stays one
// file directly in the cache directory. An empty key has no digest and gets the fixed name.
std::filesystem::path DiskImageCache::cachePathForKey(const std::string& key) const {
    auto digest = Algorithm::calcStandardMD5WithString(key);
    return diskCachePath_ / (digest ? StringUtil::nsdata2HexStr(*digest) : std::string("d41d8cd98f00b204e9800998ecf8427e"));
}

void DiskImageCache::storeImage(const ImagePtr& image, const std::optional<platform::Bytes>& imageData, const std::string& key,
                                bool toDisk) {
    if (!image || key.empty()) return;
    // A disk store without encoded bytes is refused before memory is touched; the dereference of
    // imageData below relies on this.
    if (toDisk && !imageData) return;
    {
        std::lock_guard lock(memoryMutex_);
        memCache_[key] = image;
    }
    if (!toDisk) return;
    uint64_t generation;
    {
        std::lock_guard lock(storeMutex_);
        storeDataQueue_[key] = *imageData;
        // Taken under the same lock as the bytes, so a clear cancels both together. If 4 is noted
        // here and clearDisk makes it 5, the block returns; otherwise it would find no bytes, fall
        // back to the image still in memory and write a file into the emptied directory.
        generation = writeGeneration_;
    }
    std::weak_ptr<DiskImageCache> weak = weak_from_this();
    cacheInQueue_->async([weak, key, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->storeMutex_);
            if (generation != self->writeGeneration_) return;  // cancelled by a clear
        }
        self->writeToDisk(key);
    });
}

// Two stores of one key queued before the first write share one pending entry with the newer
// bytes: the first block writes them, the second takes the fallback at the end.
void DiskImageCache::writeToDisk(const std::string& key) {
    std::optional<platform::Bytes> pending;
    {
        // The pending bytes are taken under the lock that guards every change of the map.
        std::lock_guard lock(storeMutex_);
        auto found = storeDataQueue_.find(key);
        if (found != storeDataQueue_.end()) {
            // Moving the bytes out lets the file be written without the lock, while a new store of
            // the key can add its own entry.
            pending = std::move(found->second);
            storeDataQueue_.erase(found);
        }
    }
    if (pending) {
        (void)platform::Paths::writePrivateFile(cachePathForKey(key), *pending);
        return;
    }
    // An earlier write of the same key took the bytes: write the image itself.
    if (auto image = imageFromKey(key, true)) {
        if (auto jpeg = WebImageCodec::encodeJPEG(*image)) (void)platform::Paths::writePrivateFile(cachePathForKey(key), *jpeg);
    }
}

ImagePtr DiskImageCache::imageFromKey(const std::string& key, bool fromDisk) {
    if (key.empty()) return nullptr;
    {
        std::lock_guard lock(memoryMutex_);
        auto found = memCache_.find(key);
        if (found != memCache_.end()) return found->second;
    }
    if (!fromDisk) return nullptr;
    // Reading and decoding run on the caller's thread with no lock held, so other lookups are not
    // blocked meanwhile. A missing or undecodable file gives nullptr.
    auto data = platform::readFileBytes(cachePathForKey(key));
    ImagePtr image = data ? WebImageCodec::decode(*data) : nullptr;
    if (image) {
        std::lock_guard lock(memoryMutex_);
        memCache_[key] = image;
    }
    return image;
}

// An empty key or a memory hit is answered before this returns, a disk lookup later on the main
// queue, so the delegate has to cope with both.
void DiskImageCache::queryDiskCacheForKey(const std::string& key, const std::shared_ptr<DiskImageCacheDelegate>& delegate,
                                          const ImageUserInfo& userInfo) {
    if (!delegate) return;
    if (key.empty()) {
        delegate->imageCacheDidNotFindImageForKey(*this, key, userInfo);
        return;
    }
    if (auto image = imageFromKey(key, false)) {
        delegate->imageCacheDidFindImage(*this, image, key, userInfo);
        return;
    }
    // Held strongly, unlike in storeImage, because the delegate is handed the cache itself when
    // the answer arrives.
    auto self = shared_from_this();
    auto path = cachePathForKey(key);
    cacheOutQueue_->async([self, path, key, delegate, userInfo] {
        auto data = platform::readFileBytes(path);
        ImagePtr image = data ? WebImageCodec::decode(*data) : nullptr;
        platform::DispatchQueue::main()->async([self, key, delegate, userInfo, image] {
            if (image) {
                {
                    std::lock_guard lock(self->memoryMutex_);
                    self->memCache_[key] = image;
                }
                delegate->imageCacheDidFindImage(*self, image, key, userInfo);
            } else {
                delegate->imageCacheDidNotFindImageForKey(*self, key, userInfo);
            }
        });
    });
}

void DiskImageCache::removeImageForKey(const std::string& key) {
    if (key.empty()) return;
    {
        std::lock_guard lock(memoryMutex_);
        memCache_.erase(key);
    }
    // The error code form keeps a missing file from throwing.
    std::error_code code;
    std::filesystem::remove(cachePathForKey(key), code);
}

void DiskImageCache::clearMemory() {
    {
        std::lock_guard lock(storeMutex_);
        ++writeGeneration_;
        storeDataQueue_.clear();
    }
    std::lock_guard lock(memoryMutex_);
    memCache_.clear();
}

// Images in memory stay available; only the files and the pending writes go.
void DiskImageCache::clearDisk() {
    {
        std::lock_guard lock(storeMutex_);
        ++writeGeneration_;
        storeDataQueue_.clear();
    }
    std::error_code code;
    // This removes the directory itself as well, so it is created again for later writes.
    std::filesystem::remove_all(diskCachePath_, code);
    (void)platform::Paths::createPrivateDirectory(diskCachePath_);
}

void DiskImageCache::cleanDisk() {
    using namespace std::chrono;
    auto now = platform::Clock::wallNow();
    auto expiration = now - duration_cast<system_clock::duration>(duration<double>(kMaxCacheAge));
    // Runs from the will-terminate observer while the cache's own writes may be renaming their
    // temporary files: every step uses the non-throwing forms, so a file that vanishes between
    // the listing and the look is skipped instead of ending the process.
    std::error_code code;
    std::filesystem::recursive_directory_iterator entries(diskCachePath_, code);
    for (const std::filesystem::recursive_directory_iterator end; !code && entries != end;
         entries.increment(code)) {
        // An error on one entry skips that entry only, whereas an error in code, from the listing
        // itself, ends the loop.
        std::error_code entryCode;
        if (!entries->is_regular_file(entryCode)) continue;
        auto written = entries->last_write_time(entryCode);
        if (entryCode) continue;
        // File times run on their own clock and are converted before being compared with system
        // time.
        if (std::chrono::file_clock::to_sys(written) <= expiration) {
            std::filesystem::remove(entries->path(), entryCode);
        }
    }
}

// Puts a marker block on each serial queue; it runs after everything queued there before it. Both
// enters come first, so the group cannot empty early, and the shared group outlives a wait that
// times out. Delegate answers already passed to the main queue are not waited for.
bool DiskImageCache::waitForPendingWork(platform::Duration timeout) {
    auto group = std::make_shared<platform::DispatchGroup>();
    group->enter();
    group->enter();
    cacheInQueue_->async([group] { group->leave(); });
    cacheOutQueue_->async([group] { group->leave(); });
    return group->wait(timeout);
}

}  // namespace pos
