#pragma once
// The scan window over the camera picture: orange corner marks, a line across the middle
// and a scan line that sweeps down across the window again and again.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace pos {

class ScanBorderView : public platform::View {
public:
    explicit ScanBorderView(const platform::Rect& frame = platform::Rect());

    const std::shared_ptr<platform::ImageView>& animationView() const { return animationView_; }
    void setAnimationView(std::shared_ptr<platform::ImageView> view);

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "ScanBorderView"; }

private:
    void startScanLine(const platform::Rect& rect);
    std::shared_ptr<platform::ImageView> animationView_;
};

}  // namespace pos
