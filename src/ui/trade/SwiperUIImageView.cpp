/*
 * Builds the list of picture names, loads those pictures into an image view and starts them as an
 * endless loop.
 */
#include "ui/trade/SwiperUIImageView.h"

#include <cstdio>

#include "platform/graphics/Image.h"

namespace pos {

std::shared_ptr<SwiperUIImageView> SwiperUIImageView::make(const platform::Rect& frame) {
    auto view = std::make_shared<SwiperUIImageView>(frame);
    animate(*view);
    return view;
}

std::vector<std::string> SwiperUIImageView::frameNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= kFrameCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "swiper_img%04d.png", i);
        names.emplace_back(name);
    }
    return names;
}

void SwiperUIImageView::animate(platform::ImageView& view) {
    view.animationImages.clear();
    for (const auto& name : frameNames()) {
        // A picture that cannot be loaded is left out. The duration covers the whole round, so
        // eight pictures get 1.0 / 8 = 0.125 seconds each, and fewer stay longer.
        if (auto image = platform::Image::named(name)) view.animationImages.push_back(image);
    }
    view.animationDuration = kDuration;
    view.animationRepeatCount = 0;
    view.setContentMode(platform::ContentMode::Center);
    view.setHidden(false);
    view.startAnimating();
}

}  // namespace pos
