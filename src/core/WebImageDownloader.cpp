/*
 * Fetches one URL and gathers its bytes as the connection delivers them. On completion the bytes
 * go through WebImageCodec and the delegate receives the image, or null when they do not decode.
 * The delegate is held weakly, so one that has gone away is simply not told.
 */
#include "core/WebImageDownloader.h"

#include "core/WebImageCodec.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace pos {

std::shared_ptr<WebImageDownloader> WebImageDownloader::downloaderWithURL(const std::string& url,
                                                                          std::weak_ptr<WebImageDownloaderDelegate> delegate) {
    auto downloader = std::make_shared<WebImageDownloader>(url, std::move(delegate));
    // A synchronous dispatch to the main queue from the main thread would wait for itself, so
    // there start runs directly.
    if (platform::RunLoop::isMainThread()) downloader->start();
    else platform::DispatchQueue::main()->sync([downloader] { downloader->start(); });
    return downloader;
}

void WebImageDownloader::start() {
    platform::URLRequest request(url_, kTimeout);
    request.cachePolicy = platform::URLRequest::ReloadIgnoringLocalCacheData;
    // shared_from_this needs a shared_ptr owner, so start cannot be called on a stack object or
    // from the constructor.
    connection_ = platform::URLConnection::create(request, shared_from_this());
    connection_->scheduleInRunLoop(platform::RunLoop::current());
    connection_->start();
    imageData_ = platform::Bytes{};
}

void WebImageDownloader::cancel() {
    if (!connection_) return;
    connection_->cancel();
    connection_.reset();
}

void WebImageDownloader::connectionDidReceiveData(platform::URLConnection&, const platform::Bytes& data) {
    if (imageData_) imageData_->insert(imageData_->end(), data.begin(), data.end());
}

void WebImageDownloader::connectionDidFinishLoading(platform::URLConnection&) {
    connection_.reset();
    // The delegate may drop the last outside reference during these calls; self keeps the object
    // alive until they return.
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) {
        delegate->imageDownloaderDidFinish(*this);
        delegate->imageDownloaderDidFinishWithImage(*this, WebImageCodec::decode(imageData_.value_or(platform::Bytes{})));
    }
}

void WebImageDownloader::connectionDidFailWithError(platform::URLConnection&, const platform::Error& error) {
    auto self = shared_from_this();
    // The delegate is told before the buffer is cleared, so it can still read the partial bytes.
    if (auto delegate = delegate_.lock()) delegate->imageDownloaderDidFailWithError(*this, error);
    connection_.reset();
    imageData_.reset();
}

}  // namespace pos
