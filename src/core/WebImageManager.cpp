/*
 * Answers image requests from the cache or from a download shared per URL. Each request becomes a
 * numbered cache look-up; a hit answers the receiver, and a miss places it in the waiting lists
 * beside the URL's downloader. When that download ends, its waiting receivers are answered and a
 * decoded image goes into the cache. delegates_ and downloaders_ are parallel: equal indexes form
 * one waiting entry, so both must be changed together. The lists have no lock.
 */
#include "core/WebImageManager.h"

#include <algorithm>

namespace pos {

std::shared_ptr<WebImageManager> WebImageManager::sharedManager() {
    static std::shared_ptr<WebImageManager> shared = create(DiskImageCache::sharedImageCache());
    return shared;
}

std::shared_ptr<WebImageManager> WebImageManager::create(std::shared_ptr<DiskImageCache> cache) {
    // The manager passes shared_from_this to the cache, so it has to be owned by a shared_ptr.
    return std::make_shared<WebImageManager>(std::move(cache));
}

ImagePtr WebImageManager::imageWithURL(const std::string& url) { return cache_->imageFromKey(url); }

bool WebImageManager::isFailedURL(const std::string& url) const {
    return std::find(failedURLs_.begin(), failedURLs_.end(), url) != failedURLs_.end();
}

void WebImageManager::downloadWithURL(const std::string& url, const std::shared_ptr<WebImageManagerDelegate>& delegate) {
    if (url.empty() || !delegate) return;
    if (isFailedURL(url)) {
        // A URL already marked failed is answered inside this call, before downloadWithURL
        // returns.
        delegate->webImageManagerDidFailWithImage(*this, nullptr);
        return;
    }
    uint64_t query = ++lastQuery_;
    // The number is registered before the query starts, so even an immediate answer from the cache
    // finds it pending.
    pendingQueries_.emplace_back(query, delegate);
    cache_->queryDiskCacheForKey(url, shared_from_this(), ImageUserInfo{{"delegate", delegate}, {"url", url}, {"query", query}});
}

bool WebImageManager::takePendingQuery(const ImageUserInfo& info) {
    // any_cast needs the exact type stored in downloadWithURL, here uint64_t; another type throws.
    auto query = std::any_cast<uint64_t>(info.at("query"));
    auto found = std::find_if(pendingQueries_.begin(), pendingQueries_.end(), [query](const auto& entry) { return entry.first == query; });
    if (found == pendingQueries_.end()) return false;
    // Erasing the number makes each look-up answerable once.
    pendingQueries_.erase(found);
    return true;
}

void WebImageManager::imageCacheDidFindImage(DiskImageCache&, const ImagePtr& image, const std::string&, const ImageUserInfo& info) {
    if (!takePendingQuery(info)) return;  // withdrawn while the cache looked
    auto delegate = std::any_cast<std::shared_ptr<WebImageManagerDelegate>>(info.at("delegate"));
    delegate->webImageManagerDidFinishWithImage(*this, image);
}

void WebImageManager::imageCacheDidNotFindImageForKey(DiskImageCache&, const std::string&, const ImageUserInfo& info) {
    if (!takePendingQuery(info)) return;  // withdrawn while the cache looked
    auto delegate = std::any_cast<std::shared_ptr<WebImageManagerDelegate>>(info.at("delegate"));
    auto url = std::any_cast<std::string>(info.at("url"));
    // The index operator adds an empty slot for a new URL, filled on the next line. A second
    // receiver of the same URL finds the slot filled and joins the running download.
    auto& downloader = downloaderForURL_[url];
    if (!downloader) downloader = WebImageDownloader::downloaderWithURL(url, weak_from_this());
    // The list holds a strong reference, so a waiting receiver stays alive until it is answered or
    // cancelled.
    delegates_.push_back(delegate);
    downloaders_.push_back(downloader);
}

void WebImageManager::answerWaiting(WebImageDownloader& downloader, const ImagePtr& image) {
    auto self = shared_from_this();
    // Walking backwards lets entries be erased without shifting those still to be visited.
    // Receivers waiting at 0, 1 and 2 are thus answered in the order 2, 1, 0.
    for (size_t i = downloaders_.size(); i-- > 0;) {
        if (downloaders_[i].get() != &downloader) continue;
        auto delegate = delegates_[i];
        // The entry leaves both lists before its delegate is called, so a cancellation made from
        // the callback does not find it again.
        delegates_.erase(delegates_.begin() + static_cast<long>(i));
        downloaders_.erase(downloaders_.begin() + static_cast<long>(i));
        if (image) delegate->webImageManagerDidFinishWithImage(*this, image);
        else delegate->webImageManagerDidFailWithImage(*this, nullptr);
    }
}

void WebImageManager::imageDownloaderDidFinishWithImage(WebImageDownloader& downloader, const ImagePtr& image) {
    // Answering and the final erase drop the manager's references to the downloader; this copy
    // keeps it valid while its URL and bytes are still being read.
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
    // A receiver withdrawn before the cache answered gets no answer from that look-up,
    // so a view given a new URL never shows the image of the old one.
    std::erase_if(pendingQueries_, [&delegate](const auto& entry) { return entry.second == delegate; });
    auto found = std::find(delegates_.begin(), delegates_.end(), delegate);
    if (found == delegates_.end()) return;
    size_t index = static_cast<size_t>(found - delegates_.begin());
    // This copy keeps the downloader usable after its list entry and map slot are erased.
    auto downloader = downloaders_[index];
    delegates_.erase(found);
    downloaders_.erase(downloaders_.begin() + static_cast<long>(index));
    // The search runs after the erase, so it sees only the other receivers. With two receivers on
    // one URL, cancelling the first leaves the download running; cancelling the second stops it
    // and frees the URL for a fresh download.
    if (std::find(downloaders_.begin(), downloaders_.end(), downloader) == downloaders_.end()) {
        downloader->cancel();
        downloaderForURL_.erase(downloader->url());
    }
}

}  // namespace pos
