#pragma once
// A memory and disk cache of downloaded images keyed by URL text: synchronous lookups,
// an asynchronous disk lookup answered on the main thread, writes in the background, and
// the removal of files older than a week.
#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
class Image;
}

namespace pos {

class DiskImageCache;
using ImagePtr = std::shared_ptr<platform::Image>;
using ImageUserInfo = std::map<std::string, std::any>;

class DiskImageCacheDelegate {
public:
    virtual ~DiskImageCacheDelegate() = default;
    virtual void imageCacheDidFindImage(DiskImageCache&, const ImagePtr&, const std::string& /*key*/, const ImageUserInfo&) {}
    virtual void imageCacheDidNotFindImageForKey(DiskImageCache&, const std::string& /*key*/, const ImageUserInfo&) {}
};

class DiskImageCache : public std::enable_shared_from_this<DiskImageCache> {
public:
    static constexpr double kMaxCacheAge = 7 * 86400;  // seconds

    static std::shared_ptr<DiskImageCache> sharedImageCache();
    // A cache over the given folder (created when missing).
    static std::shared_ptr<DiskImageCache> create(std::filesystem::path diskCachePath);
    ~DiskImageCache();

    void storeImage(const ImagePtr& image, const std::optional<platform::Bytes>& imageData, const std::string& key, bool toDisk);
    void storeImage(const ImagePtr& image, const std::string& key) { storeImage(image, std::nullopt, key, true); }
    void storeImage(const ImagePtr& image, const std::string& key, bool toDisk) { storeImage(image, std::nullopt, key, toDisk); }

    ImagePtr imageFromKey(const std::string& key) { return imageFromKey(key, true); }
    ImagePtr imageFromKey(const std::string& key, bool fromDisk);
    // Answers on the main thread; found in memory or without a key, at once.
    void queryDiskCacheForKey(const std::string& key, const std::shared_ptr<DiskImageCacheDelegate>& delegate,
                              const ImageUserInfo& userInfo);

    void removeImageForKey(const std::string& key);
    void clearMemory();
    void clearDisk();
    // Removes every file whose modification date is not later than a week ago.
    void cleanDisk();

    const std::filesystem::path& diskCachePath() const { return diskCachePath_; }
    std::filesystem::path cachePathForKey(const std::string& key) const;
    // Waits (logical time) until the queued writes and reads have run; false on time-out.
    bool waitForPendingWork(platform::Duration timeout);

private:
    explicit DiskImageCache(std::filesystem::path diskCachePath);
    void observeApplication();
    void writeToDisk(const std::string& key);

    std::filesystem::path diskCachePath_;
    std::mutex memoryMutex_;
    std::map<std::string, ImagePtr> memCache_;
    std::mutex storeMutex_;
    std::map<std::string, platform::Bytes> storeDataQueue_;
    uint64_t writeGeneration_ = 0;  // bumped to cancel queued writes
    std::shared_ptr<platform::DispatchQueue> cacheInQueue_;
    std::shared_ptr<platform::DispatchQueue> cacheOutQueue_;
    std::vector<platform::NotificationCenter::Token> observers_;
};

}  // namespace pos
