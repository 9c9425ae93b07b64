#pragma once
// An off-screen drawing target for image effects: premultiplied 32-bit pixels in the drawing
// layer's native order, in memory it owns with a caller-chosen row stride, drawable through
// a graphics context and readable as an image buffer.
#include <memory>
#include <vector>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageBuffer.h"

struct _cairo;
struct _cairo_surface;

namespace platform {

class Image;

class EffectBitmap {
public:
    // Null for a zero size or a stride below 4 * width (rounded up to whole pixels otherwise).
    static std::unique_ptr<EffectBitmap> create(int width, int height, size_t bytesPerRow);
    ~EffectBitmap();
    EffectBitmap(const EffectBitmap&) = delete;
    EffectBitmap& operator=(const EffectBitmap&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(pixels_.data()); }
    ImageBuffer buffer();

    // The drawing context; call pixelsChanged() after writing the memory directly.
    GraphicsContext& context() { return *context_; }
    void pixelsChanged();
    // Sets every pixel to transparent black.
    void clear();
    // A copy of the pixels as an image of scale 1.
    std::shared_ptr<Image> makeImage();

private:
    EffectBitmap(int width, int height, size_t bytesPerRow);
    int width_, height_;
    size_t bytesPerRow_;
    std::vector<uint32_t> pixels_;
    _cairo_surface* surface_ = nullptr;
    _cairo* cr_ = nullptr;
    std::unique_ptr<GraphicsContext> context_;
};

}  // namespace platform
