/*
 * Keeps each blob in its own file and its expiry in two in-memory indexes: cacheInfo_, from which
 * the index file is saved, and frozenCacheInfo_, which readers consult. A change reaches the
 * readers' copy before the call returns, then goes through cacheInfoQueue_ to the master and a
 * delayed save. File writes and deletions are queued by key, while reads open the file on the
 * calling thread. Blocks on cacheInfoQueue_ wait on frozenCacheInfoQueue_, so a block on the
 * latter must never wait on the former, or both would stall.
 */
#include "core/ObjectCache.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>

#include <libxml/xmlstring.h>

#include "core/CoreLog.h"
#include "platform/foundation/BinaryPropertyListWriter.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"

namespace pos {

namespace {

constexpr double kSaveDelaySeconds = 0.5;

}  // namespace

// The local static is initialised once even when several threads make the first call together.
std::shared_ptr<ObjectCache> ObjectCache::globalCache() {
    static const std::shared_ptr<ObjectCache> cache = create();
    return cache;
}

// Each call builds a separate cache with its own indexes and queues over the same folder; two such
// objects do not see each other's changes in memory.
std::shared_ptr<ObjectCache> ObjectCache::create() {
    const auto caches = platform::Paths::caches();
    // An earlier release kept its cache under the process name: drop it.
    std::error_code ignored;
    const auto old = caches / program_invocation_short_name / "ObjectCache";
    // The error_code overloads keep a failed cleanup from throwing and stopping the start of the
    // cache.
    if (std::filesystem::exists(old, ignored)) std::filesystem::remove_all(old, ignored);
    return cacheWithDirectory(caches / "ObjectCache");
}

// loadIndex touches both indexes without their queues, which holds only because no other thread
// has the pointer yet. The object must come from make_shared, since later calls use
// shared_from_this.
std::shared_ptr<ObjectCache> ObjectCache::cacheWithDirectory(const std::filesystem::path& directory) {
    auto cache = std::make_shared<ObjectCache>(Private{}, directory);
    cache->loadIndex();
    return cache;
}

ObjectCache::ObjectCache(Private, std::filesystem::path directory) : directory_(std::move(directory)) {
    cacheInfoQueue_ = platform::DispatchQueue::serial("ObjectCache.cacheInfo");
    frozenCacheInfoQueue_ = platform::DispatchQueue::serial("ObjectCache.frozenCacheInfo");
    for (size_t i = 0; i < diskQueues_.size(); ++i)
        diskQueues_[i] = platform::DispatchQueue::serial("ObjectCache.disk." + std::to_string(i));
}

void ObjectCache::loadIndex() {
    if (auto index = platform::PropertyList::readFromFile(directory_ / kIndexFileName)) {
        if (const auto* entries = index->dictionary()) {
            for (const auto& [key, value] : *entries) {
                // Pruning an entry deletes its file: never the index or the folder itself.
                if (isRefusedKey(key)) continue;
                // A value that is not a date is skipped, so one odd entry does not cost the
                // others.
                if (auto date = value.date()) cacheInfo_[key] = *date;
            }
        }
    }
    (void)platform::Paths::createPrivateDirectory(directory_);
    std::error_code ignored;
    const platform::Date now = platform::Date::now();
    // An expiry equal to now already counts as passed, the same rule as in hasCacheForKey. Only
    // files with an index entry are deleted, and the index file itself is not rewritten until the
    // next change schedules a save.
    std::erase_if(cacheInfo_, [&](const auto& entry) {
        if (entry.second > now) return false;
        std::filesystem::remove(pathForKey(entry.first), ignored);
        return true;
    });
    // Copied after the pruning, so both indexes start equal and readers never see a pruned key.
    frozenCacheInfo_ = cacheInfo_;
}

// Escaping '%' as well as '/' keeps different keys in different files: "a/b" becomes "a%2Fb",
// while the key "a%2Fb" becomes "a%252Fb". The two dot names are escaped whole because as paths
// they mean the folder and its parent.
std::string ObjectCache::fileNameForKey(const std::string& key) {
    if (key == ".") return "%2E";
    if (key == "..") return "%2E%2E";
    std::string name;
    for (unsigned char c : key) {
        if (c == '/' || c == '%') {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            name += escape;
        } else {
            name += char(c);
        }
    }
    return name;
}

bool ObjectCache::isRefusedKey(const std::string& key) {
    if (key.empty() || key == kIndexFileName) return true;
    // The index is XML: a key it cannot hold would make the whole index unreadable.
    for (unsigned char c : key) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    }
    // The loop has already refused a NUL byte, so the C string shows the check the whole key.
    return !xmlCheckUTF8(reinterpret_cast<const xmlChar*>(key.c_str()));
}

const std::shared_ptr<platform::DispatchQueue>& ObjectCache::diskQueueForKey(const std::string& key) const {
    // The hash need only be stable within one run, as no queue number is stored. Keys that share a
    // queue merely wait for each other.
    return diskQueues_[std::hash<std::string>()(key) % diskQueues_.size()];
}

// --- index ---

void ObjectCache::setCacheTimeoutInterval(double seconds, const std::string& key) {
    // A key that can have no blob gets no expiry either: the index could not be read back.
    if (isRefusedKey(key)) return;
    // An empty date stands for "erase the entry" in applyChange.
    std::optional<platform::Date> date;
    if (seconds > 0) date = platform::Date::now().addingSeconds(seconds);
    // Done synchronously so that the caller's next dateForKey or hasCacheForKey already sees the
    // new expiry.
    frozenCacheInfoQueue_->sync([&] { applyChange(frozenCacheInfo_, key, date); });
    auto self = shared_from_this();
    // The change is applied to the readers' copy a second time because a clearCache that was ahead
    // in this queue may have emptied that copy in between. The captured self keeps the cache alive
    // until the block has run.
    cacheInfoQueue_->async([self, key, date] {
        applyChange(self->cacheInfo_, key, date);
        // Only this key is brought in line: copying the whole index here would take back, for
        // a moment, the entries other threads have just put in the readers' copy.
        self->frozenCacheInfoQueue_->sync([&] { applyChange(self->frozenCacheInfo_, key, date); });
        self->setNeedsSave();
    });
}

void ObjectCache::applyChange(Index& index, const std::string& key, const std::optional<platform::Date>& date) {
    if (date)
        index[key] = *date;
    else
        index.erase(key);
}

// needsSave_ stays set from the first change until the write, so later changes join it without
// moving its time: after a change at 0 s, one at 0.3 s goes into the write at about 0.5 s, and one
// at 0.6 s starts a new wait.
void ObjectCache::setNeedsSave() {
    auto self = shared_from_this();
    cacheInfoQueue_->async([self] {
        if (self->needsSave_) return;
        self->needsSave_ = true;
        self->cacheInfoQueue_->after(platform::seconds(kSaveDelaySeconds), [self] {
            if (!self->needsSave_) return;
            self->saveIndex();
            self->needsSave_ = false;
        });
    });
}

// Reads cacheInfo_ directly, so it must run on cacheInfoQueue_.
void ObjectCache::saveIndex() {
    platform::PropertyList::Dictionary entries;
    for (const auto& [key, date] : cacheInfo_) entries[key] = platform::PropertyList(date);
    (void)platform::Paths::writePrivateFile(directory_ / kIndexFileName, platform::PropertyList(std::move(entries)).serialize());
}

// Waiting on cacheInfoQueue_ lets changes queued earlier reach cacheInfo_ first, so their files
// are removed too. For the same reason it must not be called from a block on that queue. On return
// both indexes have been emptied, but the files may still be waiting for deletion.
void ObjectCache::clearCache() {
    auto self = shared_from_this();
    cacheInfoQueue_->sync([&] {
        for (const auto& [key, date] : cacheInfo_) {
            // The path is worked out now and captured by value, because the block may run after
            // the map has been cleared.
            diskQueueForKey(key)->async([self, path = pathForKey(key)] {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            });
        }
        cacheInfo_.clear();
        frozenCacheInfoQueue_->sync([&] { frozenCacheInfo_ = cacheInfo_; });
        // This only queues a block, so it can be called from inside one running on the same queue.
        setNeedsSave();
    });
}

std::optional<platform::Date> ObjectCache::dateForKey(const std::string& key) const {
    std::optional<platform::Date> date;
    frozenCacheInfoQueue_->sync([&] {
        if (auto found = frozenCacheInfo_.find(key); found != frozenCacheInfo_.end()) date = found->second;
    });
    return date;
}

// Includes keys whose expiry has passed since loading, as entries are pruned only in loadIndex.
std::vector<std::string> ObjectCache::allKeys() const {
    std::vector<std::string> keys;
    frozenCacheInfoQueue_->sync([&] {
        for (const auto& [key, date] : frozenCacheInfo_) keys.push_back(key);
    });
    return keys;
}

std::map<std::string, platform::Date> ObjectCache::frozenCacheInfo() const {
    Index snapshot;
    frozenCacheInfoQueue_->sync([&] { snapshot = frozenCacheInfo_; });
    return snapshot;
}

// --- blobs ---

bool ObjectCache::hasCacheForKey(const std::string& key) const {
    // The index is asked first, so an unknown or expired key costs no file access. Refused keys
    // never get an entry, so they stop here as well, and dataForKey relies on that.
    auto date = dateForKey(key);
    if (!date || !(*date > platform::Date::now())) return false;
    std::error_code ignored;
    return std::filesystem::exists(pathForKey(key), ignored);
}

void ObjectCache::setData(const platform::Bytes& data, const std::string& key) {
    // The default is read at the time of the call; changing it later does not move expiries
    // already set.
    setData(data, key, defaultTimeoutInterval());
}

void ObjectCache::setData(const platform::Bytes& data, const std::string& key, double timeoutInterval) {
    if (isRefusedKey(key)) return;
    // The block holds its own copy of data, since the write may run after the caller's buffer is
    // gone.
    diskQueueForKey(key)->async([self = shared_from_this(), path = pathForKey(key), data] {
        (void)platform::Paths::writePrivateFile(path, data);
    });
    // With a timeout of 0 or less the file is still written but the key has no expiry: dataForKey
    // then answers nothing, while imageForKey can still read it.
    setCacheTimeoutInterval(timeoutInterval, key);
}

void ObjectCache::copyFilePath(const std::filesystem::path& source, const std::string& key) {
    copyFilePath(source, key, defaultTimeoutInterval());
}

void ObjectCache::copyFilePath(const std::filesystem::path& source, const std::string& key, double timeoutInterval) {
    if (isRefusedKey(key)) return;  // never over the index file
    // The source is read when this block runs, not during the call, so it must stay in place until
    // then.
    diskQueueForKey(key)->async([self = shared_from_this(), source, path = pathForKey(key)] {
        (void)platform::Paths::copyPrivateFile(source, path);
    });
    setCacheTimeoutInterval(timeoutInterval, key);
}

void ObjectCache::removeCacheForKey(const std::string& key) {
    if (isRefusedKey(key)) return;
    // Queued behind earlier writes of the same key, so a set followed by a remove ends with no
    // file.
    diskQueueForKey(key)->async([self = shared_from_this(), path = pathForKey(key)] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    });
    setCacheTimeoutInterval(0, key);
}

std::optional<platform::Bytes> ObjectCache::dataForKey(const std::string& key) const {
    if (!hasCacheForKey(key)) return std::nullopt;
    return platform::readFileBytes(pathForKey(key));
}

std::optional<std::string> ObjectCache::stringForKey(const std::string& key) const {
    auto data = dataForKey(key);
    if (!data) return std::nullopt;
    return platform::stringFromBytes(*data);
}

void ObjectCache::setString(const std::string& value, const std::string& key) {
    setString(value, key, defaultTimeoutInterval());
}

void ObjectCache::setString(const std::string& value, const std::string& key, double timeoutInterval) {
    setData(platform::bytesFromString(value), key, timeoutInterval);
}

std::optional<platform::PropertyList> ObjectCache::plistForKey(const std::string& key) const {
    auto data = dataForKey(key);
    if (!data) return std::nullopt;
    return platform::PropertyList::parse(*data);
}

void ObjectCache::setPlist(const platform::PropertyList& plist, const std::string& key) {
    setPlist(plist, key, defaultTimeoutInterval());
}

// Encoding happens on the calling thread before anything is queued, so a failure is known in time
// to drop the older value instead.
void ObjectCache::setPlist(const platform::PropertyList& plist, const std::string& key, double timeoutInterval) {
    platform::Error error;
    auto bytes = platform::BinaryPropertyListWriter::write(plist, &error);
    if (!bytes) {
        // The key's older value is not what the caller now holds: it is not answered either.
        CoreLog::debug().log("ObjectCache: %s not kept: %s", key.c_str(), error.description.c_str());
        removeCacheForKey(key);
        return;
    }
    setData(*bytes, key, timeoutInterval);
}

std::shared_ptr<platform::Image> ObjectCache::imageForKey(const std::string& key) const {
    // A refused key names no blob: its path could be the index or the folder itself.
    if (isRefusedKey(key)) return nullptr;
    auto data = platform::readFileBytes(pathForKey(key));
    if (!data) return nullptr;
    return platform::Image::fromData(*data);
}

void ObjectCache::setImage(const std::shared_ptr<platform::Image>& image, const std::string& key) {
    setImage(image, key, defaultTimeoutInterval());
}

void ObjectCache::setImage(const std::shared_ptr<platform::Image>& image, const std::string& key,
                           double timeoutInterval) {
    if (!image) return;
    auto png = image->pngData();
    // Unlike a failed setPlist, this leaves the key's older blob and expiry as they were.
    if (!png) return;
    setData(*png, key, timeoutInterval);
}

// Objects and property lists share one form and one key space, so a value set through either pair
// can be read through the other.
std::optional<platform::PropertyList> ObjectCache::objectForKey(const std::string& key) const {
    return plistForKey(key);
}

void ObjectCache::setObject(const platform::PropertyList& object, const std::string& key) {
    setObject(object, key, defaultTimeoutInterval());
}

void ObjectCache::setObject(const platform::PropertyList& object, const std::string& key, double timeoutInterval) {
    setPlist(object, key, timeoutInterval);
}

}  // namespace pos
