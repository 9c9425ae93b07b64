#include "core/WebImageManager.h"

#include <algorithm>

namespace pos {

std::shared_ptr<WebImageManager> WebImageManager::sharedManager() {
    static std::shared_ptr<WebImageManager> shared = create(DiskImageCache::sharedImageCache());
    return shared;
}

std::shared_ptr<WebImageManager> WebImageManager::create(std::shared_ptr<DiskImageCache> cache) {
    return std::make_shared<WebImageManager>(std::move(cache));
}

ImagePtr WebImageManager::imageWithURL(const std::string& url) { return cache_->imageFromKey(url); }

bool WebImageManager::isFailedURL(const std::string& url) const {
    return std::find(failedURLs_.begin(), failedURLs_.end(), url) != failedURLs_.end();
}

void WebImageManager::downloadWithURL(const std::string& url, const std::shared_ptr<WebImageManagerDelegate>& delegate) {
    if (url.empty() || !delegate) return;
    if (isFailedURL(url)) {
        delegate->webImageManagerDidFailWithImage(*this, nullptr);
        return;
    }
    cache_->queryDiskCacheForKey(url, shared_from_this(), ImageUserInfo{{"delegate", delegate}, {"url", url}});
}

void WebImageManager::imageCacheDidFindImage(DiskImageCache&, const ImagePtr& image, const std::string&, const ImageUserInfo& info) {
    auto delegate = std::any_cast<std::shared_ptr<WebImageManagerDelegate>>(info.at("delegate"));
    delegate->webImageManagerDidFinishWithImage(*this, image);
}

void WebImageManager::imageCacheDidNotFindImageForKey(DiskImageCache&, const std::string&, const ImageUserInfo& info) {
    auto delegate = std::any_cast<std::shared_ptr<WebImageManagerDelegate>>(info.at("delegate"));
    auto url = std::any_cast<std::string>(info.at("url"));
    auto& downloader = downloaderForURL_[url];
    if (!downloader) downloader = WebImageDownloader::downloaderWithURL(url, weak_from_this());
    delegates_.push_back(delegate);
    downloaders_.push_back(downloader);
}

void WebImageManager::answerWaiting(WebImageDownloader& downloader, const ImagePtr& image) {
    auto self = shared_from_this();
    for (size_t i = downloaders_.size(); i-- > 0;) {
        if (downloaders_[i].get() != &downloader) continue;
        auto delegate = delegates_[i];
        delegates_.erase(delegates_.begin() + static_cast<long>(i));
        downloaders_.erase(downloaders_.begin() + static_cast<long>(i));
        if (image) delegate->webImageManagerDidFinishWithImage(*this, image);
        else delegate->webImageManagerDidFailWithImage(*this, nullptr);
    }
}

void WebImageManager::imageDownloaderDidFinishWithImage(WebImageDownloader& downloader, const ImagePtr& image) {
    auto keep = downloaderForURL_[downloader.url()];
    answerWaiting(downloader, image);
    if (image) cache_->storeImage(image, downloader.imageData(), downloader.url(), true);
    else if (!isFailedURL(downloader.url())) failedURLs_.push_back(downloader.url());
    downloaderForURL_.erase(downloader.url());
}

void WebImageManager::imageDownloaderDidFailWithError(WebImageDownloader& downloader, const std::optional<platform::Error>&) {
    // A connection that failed leaves no receiver waiting for ever; the URL is not marked
    // failed, so a later request tries again.
    auto keep = downloaderForURL_[downloader.url()];
    answerWaiting(downloader, nullptr);
    downloaderForURL_.erase(downloader.url());
}

void WebImageManager::cancelForDelegate(const std::shared_ptr<WebImageManagerDelegate>& delegate) {
    auto found = std::find(delegates_.begin(), delegates_.end(), delegate);
    if (found == delegates_.end()) return;
    size_t index = static_cast<size_t>(found - delegates_.begin());
    auto downloader = downloaders_[index];
    delegates_.erase(found);
    downloaders_.erase(downloaders_.begin() + static_cast<long>(index));
    if (std::find(downloaders_.begin(), downloaders_.end(), downloader) == downloaders_.end()) {
        downloader->cancel();
        downloaderForURL_.erase(downloader->url());
    }
}

}  // namespace pos
