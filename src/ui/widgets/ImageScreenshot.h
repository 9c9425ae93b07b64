#pragma once
// A view, or the visible part of a scroll view, rendered into an image at the screen's scale.
#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/ScrollView.h"

namespace pos {

class ImageScreenshot {
public:
    static std::shared_ptr<platform::Image> imageByRenderingView(platform::View& view);
    // The content from the scroll view's vertical offset down (the horizontal offset is kept at 0).
    static std::shared_ptr<platform::Image> imageByRenderingCurrentVisibleRect(platform::ScrollView& scrollView);
};

}  // namespace pos
