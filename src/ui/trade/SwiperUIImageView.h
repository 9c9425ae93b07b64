#pragma once
// The card-swipe hint: an image view that plays the eight swipe pictures once a second, for
// ever, from the moment it is made.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"

namespace pos {

class SwiperUIImageView : public platform::ImageView {
public:
    static constexpr int kFrameCount = 8;
    static constexpr double kDuration = 1.0;

    // Made with a frame, already playing.
    static std::shared_ptr<SwiperUIImageView> make(const platform::Rect& frame);
    explicit SwiperUIImageView(const platform::Rect& frame) : platform::ImageView(frame) {}

    // The eight pictures in playing order ("swiper_img0001.png" ...).
    static std::vector<std::string> frameNames();
    // Gives an image view the swipe animation and starts it.
    static void animate(platform::ImageView& view);
    std::string className() const override { return "SwiperUIImageView"; }
};

}  // namespace pos
