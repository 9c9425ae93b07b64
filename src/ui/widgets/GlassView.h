#pragma once
// A view that shows a blurred live copy of what lies behind it: whenever its blur super view
// changed, the part of it the glass covers is rendered into a reduced bitmap, blurred with
// three box passes and shown as the layer's contents.
#include <cstdint>
#include <memory>

#include "platform/graphics/EffectBitmap.h"
#include "platform/graphics/ImageBuffer.h"
#include "platform/ui/View.h"

namespace pos {

class GlassView : public platform::View {
public:
    explicit GlassView(const platform::Rect& frame = platform::Rect());
    ~GlassView() override;

    double blurRadius() const { return blurRadius_; }
    void setBlurRadius(double radius);
    double scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(double factor);
    // The view rendered and blurred; the superview when none is set. Held weakly, so that a
    // glass view never keeps its own superview alive.
    std::shared_ptr<platform::View> blurSuperView() const { return blurSuperView_.lock(); }
    void setBlurSuperView(const std::shared_ptr<platform::View>& view) { blurSuperView_ = view; }

    platform::Size bufferSize() const { return bufferSize_; }
    platform::Size scaledSize() const;
    platform::EffectBitmap* effectInContext() const { return effectIn_.get(); }
    platform::EffectBitmap* effectOutContext() const { return effectOut_.get(); }
    const platform::ImageBuffer& effectInBuffer() const { return effectInBuffer_; }
    const platform::ImageBuffer& effectOutBuffer() const { return effectOutBuffer_; }
    unsigned precalculatedBlurKernel() const { return kernel_; }

    void setFrame(const platform::Rect& frame) override;
    void setBounds(const platform::Rect& bounds) override;
    // Hides the view's own centre setter so that a move rebuilds the bitmaps.
    void setCenter(platform::Point center);
    void didMoveToSuperview() override;
    // Leaving a superview (by any path) stops the refreshes.
    void willMoveToSuperview(platform::View* newSuperview) override;

    // Renders, blurs and shows one frame; skipped while there are no bitmaps.
    void refresh();
    // Refreshes when the view behind (or the glass's place) changed since the last frame.
    // Says whether it did.
    [[nodiscard]] bool refreshIfBehindChanged();
    void recreateImageBuffers();
    void updatePrecalculatedBlurKernel();
    void adjustImageBuffersForFrame(const platform::Rect& frame, const platform::Rect& fromFrame);
    void subscribeViewWithBounds(const platform::Rect& bounds);

    std::string className() const override { return "GlassView"; }

private:
    void setup();
    std::shared_ptr<platform::View> source();
    // What the picture depends on: the view behind as drawn without the glass, the glass's
    // place and its bitmaps.
    uint64_t behindFingerprint(platform::View& source);
    void renderBehind(platform::View& source);
    bool blur();

    double blurRadius_ = 4;
    double scaleFactor_ = 0.25;
    std::weak_ptr<platform::View> blurSuperView_;
    platform::Size bufferSize_;
    std::unique_ptr<platform::EffectBitmap> effectIn_, effectOut_;
    platform::ImageBuffer effectInBuffer_, effectOutBuffer_;
    unsigned kernel_ = 9;
    uint64_t behindShown_ = 0;
};

}  // namespace pos
