#pragma once
// An image view that shows the image of a URL through the image download and cache, with
// an optional framed look and a waiting indicator while the image loads.
//
// Defined in this header so that the core library itself links no view layer: only a
// program that shows these views needs it. Main thread only, as every view.
#include <memory>
#include <string>
#include <vector>

#include "core/WebImageManager.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"

namespace pos {

class WebImageView : public platform::ImageView, public WebImageManagerDelegate {
public:
    // A view served by the given manager, or by the shared one when none is given.
    explicit WebImageView(const platform::Rect& frame = platform::Rect(), std::shared_ptr<WebImageManager> manager = nullptr)
        : platform::ImageView(frame), manager_(std::move(manager)) {}

    void setImageWithURL(const std::string& url) { setImageWithURL(url, nullptr, false, false); }
    void setImageWithURL(const std::string& url, const ImagePtr& placeholder) { setImageWithURL(url, placeholder, false, false); }
    void setImageWithURL(const std::string& url, bool showBoard, bool showWaiting) {
        setImageWithURL(url, nullptr, showBoard, showWaiting);
    }

    // Withdraws any earlier load of this view, shows the placeholder (or nothing) and, for a
    // URL, starts or joins its load. The image replaces the placeholder and shows the view;
    // a URL that gives no image hides the view.
    void setImageWithURL(const std::string& url, const ImagePtr& placeholder, bool showBoard, bool showWaiting) {
        auto manager = this->manager();
        manager->cancelForDelegate(asDelegate());
        setImage(placeholder);
        if (url.empty()) return;
        if (showBoard) frameLayer();
        if (showWaiting) {
            auto indicator = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::WhiteLarge);
            platform::Rect frame = this->frame();
            indicator->setCenter(platform::Point{frame.size.width / 2, frame.size.height / 2});
            addSubview(indicator);
            indicator->startAnimating();
        }
        manager->downloadWithURL(url, asDelegate());
    }

    void cancelCurrentImageLoad() { manager()->cancelForDelegate(asDelegate()); }

    void webImageManagerDidFinishWithImage(WebImageManager&, const ImagePtr& image) override {
        removeAllSubviews();
        setImage(image);
        setHidden(false);
    }

    void webImageManagerDidFailWithImage(WebImageManager&, const ImagePtr& image) override {
        removeAllSubviews();
        setImage(image);
        setHidden(true);
    }

    std::string className() const override { return "WebImageView"; }

private:
    std::shared_ptr<WebImageManager> manager() const { return manager_ ? manager_ : WebImageManager::sharedManager(); }

    // The manager keeps its receivers by shared pointer and finds them by identity: the
    // pointer shares the view's ownership and points at its receiver side.
    std::shared_ptr<WebImageManagerDelegate> asDelegate() {
        return std::shared_ptr<WebImageManagerDelegate>(shared(), static_cast<WebImageManagerDelegate*>(this));
    }

    void frameLayer() {
        auto& layer = *this->layer();
        layer.borderColor = platform::Color::whiteColor();
        layer.borderWidth = 1.2;
        layer.shadowOffset = platform::Size{0, 0};
        layer.shadowOpacity = 5.0;
        layer.shadowRadius = 5.0;
        layer.shadowColor = platform::Color::rgb(0, 0, 0, 0.78);
        layer.cornerRadius = 3.0;
        setClipsToBounds(true);
    }

    void removeAllSubviews() {
        std::vector<std::shared_ptr<platform::View>> views = subviews();
        for (const auto& view : views) view->removeFromSuperview();
    }

    std::shared_ptr<WebImageManager> manager_;
};

}  // namespace pos
