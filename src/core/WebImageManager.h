#pragma once
// Loads images by URL for waiting receivers: memory cache, then disk cache, then one
// download shared by every receiver of the same URL. A URL whose bytes were not an image
// is not fetched again.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DiskImageCache.h"
#include "core/WebImageDownloader.h"

namespace pos {

class WebImageManager;

class WebImageManagerDelegate {
public:
    virtual ~WebImageManagerDelegate() = default;
    virtual void webImageManagerDidFinishWithImage(WebImageManager&, const ImagePtr&) {}
    virtual void webImageManagerDidFailWithImage(WebImageManager&, const ImagePtr&) {}
};

class WebImageManager : public DiskImageCacheDelegate,
                        public WebImageDownloaderDelegate,
                        public std::enable_shared_from_this<WebImageManager> {
public:
    static std::shared_ptr<WebImageManager> sharedManager();
    // A manager over its own cache (the shared one by default).
    static std::shared_ptr<WebImageManager> create(std::shared_ptr<DiskImageCache> cache);

    // Memory or disk, at once.
    ImagePtr imageWithURL(const std::string& url);
    // Main thread only.
    void downloadWithURL(const std::string& url, const std::shared_ptr<WebImageManagerDelegate>& delegate);
    void cancelForDelegate(const std::shared_ptr<WebImageManagerDelegate>& delegate);

    bool isFailedURL(const std::string& url) const;
    size_t waitingCount() const { return delegates_.size(); }

    void imageCacheDidFindImage(DiskImageCache&, const ImagePtr& image, const std::string& key, const ImageUserInfo& info) override;
    void imageCacheDidNotFindImageForKey(DiskImageCache&, const std::string& key, const ImageUserInfo& info) override;
    void imageDownloaderDidFinishWithImage(WebImageDownloader& downloader, const ImagePtr& image) override;
    void imageDownloaderDidFailWithError(WebImageDownloader& downloader, const std::optional<platform::Error>& error) override;

    explicit WebImageManager(std::shared_ptr<DiskImageCache> cache) : cache_(std::move(cache)) {}

private:
    void answerWaiting(WebImageDownloader& downloader, const ImagePtr& image);
    // True when the cache look-up of the user info is still wanted; it is then no longer pending.
    bool takePendingQuery(const ImageUserInfo& info);

    std::shared_ptr<DiskImageCache> cache_;
    std::vector<std::shared_ptr<WebImageManagerDelegate>> delegates_;
    std::vector<std::shared_ptr<WebImageDownloader>> downloaders_;
    std::map<std::string, std::shared_ptr<WebImageDownloader>> downloaderForURL_;
    std::vector<std::string> failedURLs_;
    // Cache look-ups not yet answered, by number, with their receivers.
    std::vector<std::pair<uint64_t, std::shared_ptr<WebImageManagerDelegate>>> pendingQueries_;
    uint64_t lastQuery_ = 0;
};

}  // namespace pos
