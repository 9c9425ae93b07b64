#pragma once
// A disk cache of byte blobs, one file per key, each kept until its own expiry time; the
// expiry index is a property-list file beside the blobs, saved at most once per half second.
// Texts are kept as UTF-8, images as PNG data, and property lists and objects in the binary
// property-list form (those an earlier release kept in the XML form still read): an object
// here is any property-list value.
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Image.h"

namespace pos {

class ObjectCache : public std::enable_shared_from_this<ObjectCache> {
    struct Private {};

public:
    static constexpr const char* kIndexFileName = "ObjectCache.plist";
    static constexpr double kDefaultTimeoutInterval = 86400;  // one day

    // The one process-wide cache in the default folder (caches/ObjectCache).
    static std::shared_ptr<ObjectCache> globalCache();
    static std::shared_ptr<ObjectCache> currentCache() { return globalCache(); }
    static std::shared_ptr<ObjectCache> create();
    // Loads the index and deletes the blobs whose expiry has passed.
    static std::shared_ptr<ObjectCache> cacheWithDirectory(const std::filesystem::path& directory);
    ObjectCache(Private, std::filesystem::path directory);

    void clearCache();
    void removeCacheForKey(const std::string& key);
    // YES when the key's expiry is later than now and its file exists.
    bool hasCacheForKey(const std::string& key) const;
    std::optional<platform::Date> dateForKey(const std::string& key) const;
    std::vector<std::string> allKeys() const;
    // Seconds <= 0 drop the key's expiry; a refused key (see fileNameForKey) is ignored.
    void setCacheTimeoutInterval(double seconds, const std::string& key);

    void copyFilePath(const std::filesystem::path& source, const std::string& key);
    void copyFilePath(const std::filesystem::path& source, const std::string& key, double timeoutInterval);
    void setData(const platform::Bytes& data, const std::string& key);
    void setData(const platform::Bytes& data, const std::string& key, double timeoutInterval);
    std::optional<platform::Bytes> dataForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    void setString(const std::string& value, const std::string& key);
    void setString(const std::string& value, const std::string& key, double timeoutInterval);
    std::optional<platform::PropertyList> plistForKey(const std::string& key) const;
    // A list the binary form cannot hold as it is (see BinaryPropertyListWriter) is not kept,
    // and the key's older value is dropped.
    void setPlist(const platform::PropertyList& plist, const std::string& key);
    void setPlist(const platform::PropertyList& plist, const std::string& key, double timeoutInterval);
    // Read from the key's file whether or not its expiry has passed, so an expired image is
    // still answered until its file is deleted; null when there is no file or it is not an
    // image. The image comes back at scale 1 with its pixels as stored.
    std::shared_ptr<platform::Image> imageForKey(const std::string& key) const;
    // A null image, or one that cannot be written as PNG, stores nothing and changes no expiry.
    void setImage(const std::shared_ptr<platform::Image>& image, const std::string& key);
    void setImage(const std::shared_ptr<platform::Image>& image, const std::string& key, double timeoutInterval);
    // None when the key has no live entry or its blob is not a property list.
    std::optional<platform::PropertyList> objectForKey(const std::string& key) const;
    void setObject(const platform::PropertyList& object, const std::string& key);
    void setObject(const platform::PropertyList& object, const std::string& key, double timeoutInterval);

    // Schedules an index save; the changes of the next half second are written together.
    void setNeedsSave();

    double defaultTimeoutInterval() const { return defaultTimeoutInterval_.load(); }
    void setDefaultTimeoutInterval(double seconds) { defaultTimeoutInterval_.store(seconds); }
    std::map<std::string, platform::Date> frozenCacheInfo() const;
    const std::filesystem::path& directory() const { return directory_; }

    // The blob file of a key: the key itself when it is a plain file name, otherwise with
    // '/' and '%' written as %XX, so that no key reaches outside the folder. Keys that are
    // empty, the index's name, not UTF-8 or holding control characters are refused.
    static std::string fileNameForKey(const std::string& key);

private:
    using Index = std::map<std::string, platform::Date>;

    void loadIndex();
    static void applyChange(Index& index, const std::string& key, const std::optional<platform::Date>& date);
    static bool isRefusedKey(const std::string& key);
    std::filesystem::path pathForKey(const std::string& key) const { return directory_ / fileNameForKey(key); }
    // Operations on one key's file run in order on the same serial queue.
    const std::shared_ptr<platform::DispatchQueue>& diskQueueForKey(const std::string& key) const;
    void saveIndex();

    std::shared_ptr<platform::DispatchQueue> cacheInfoQueue_;
    std::shared_ptr<platform::DispatchQueue> frozenCacheInfoQueue_;
    std::array<std::shared_ptr<platform::DispatchQueue>, 4> diskQueues_;
    Index cacheInfo_;  // on cacheInfoQueue_
    std::filesystem::path directory_;
    bool needsSave_ = false;  // on cacheInfoQueue_
    std::atomic<double> defaultTimeoutInterval_{kDefaultTimeoutInterval};
    Index frozenCacheInfo_;  // on frozenCacheInfoQueue_
};

}  // namespace pos
