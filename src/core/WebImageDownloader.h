#pragma once
// Downloads the bytes of one image URL on the main thread's run loop and reports the
// decoded image (or none) to its delegate.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "platform/network/URLConnection.h"

namespace platform {
class Image;
}

namespace pos {

class WebImageDownloader;

class WebImageDownloaderDelegate {
public:
    virtual ~WebImageDownloaderDelegate() = default;
    virtual void imageDownloaderDidFinish(WebImageDownloader&) {}
    virtual void imageDownloaderDidFinishWithImage(WebImageDownloader&, const std::shared_ptr<platform::Image>&) {}
    virtual void imageDownloaderDidFailWithError(WebImageDownloader&, const std::optional<platform::Error>&) {}
};

class WebImageDownloader : public platform::URLConnectionDelegate, public std::enable_shared_from_this<WebImageDownloader> {
public:
    static constexpr double kTimeout = 15;

    // A new downloader, started on the main thread.
    static std::shared_ptr<WebImageDownloader> downloaderWithURL(const std::string& url,
                                                                 std::weak_ptr<WebImageDownloaderDelegate> delegate);
    static void setMaxConcurrentDownloads(unsigned) {}

    void start();
    void cancel();
    const std::string& url() const { return url_; }
    // The bytes received so far (nothing before start or after a failure).
    const std::optional<platform::Bytes>& imageData() const { return imageData_; }

    void connectionDidReceiveData(platform::URLConnection&, const platform::Bytes& data) override;
    void connectionDidFinishLoading(platform::URLConnection&) override;
    void connectionDidFailWithError(platform::URLConnection&, const platform::Error& error) override;

    WebImageDownloader(std::string url, std::weak_ptr<WebImageDownloaderDelegate> delegate)
        : url_(std::move(url)), delegate_(std::move(delegate)) {}

private:
    std::string url_;
    std::weak_ptr<WebImageDownloaderDelegate> delegate_;
    std::shared_ptr<platform::URLConnection> connection_;
    std::optional<platform::Bytes> imageData_;
};

}  // namespace pos
