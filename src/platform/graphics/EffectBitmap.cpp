/*
 * Lets Cairo draw straight into a pixel vector that effects can also read and write. Because both
 * sides share that memory, Cairo is flushed before direct access and told afterwards when pixels
 * were changed. The image handed out is a separate copy, so later drawing does not alter it.
 */
#include "platform/graphics/EffectBitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/Image.h"

namespace platform {

std::unique_ptr<EffectBitmap> EffectBitmap::create(int width, int height, size_t bytesPerRow) {
    if (width <= 0 || height <= 0 || bytesPerRow < static_cast<size_t>(width) * 4) return nullptr;
    // Pixels are stored as 32-bit words, so the stride must be a multiple of 4: width 10 with
    // stride 41 gets 44.
    bytesPerRow = (bytesPerRow + 3) / 4 * 4;
    std::unique_ptr<EffectBitmap> bitmap(new EffectBitmap(width, height, bytesPerRow));
    if (cairo_surface_status(bitmap->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    return bitmap;
}

EffectBitmap::EffectBitmap(int width, int height, size_t bytesPerRow)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), pixels_(bytesPerRow / 4 * height, 0) {
    // The surface points into pixels_, so the vector must not be resized while it lives.
    surface_ =
        cairo_image_surface_create_for_data(data(), CAIRO_FORMAT_ARGB32, width, height, static_cast<int>(bytesPerRow));
    cr_ = cairo_create(surface_);
    context_ = std::make_unique<GraphicsContext>(cr_);
}

EffectBitmap::~EffectBitmap() {
    // The wrapper goes before the Cairo context it draws through; the pixel vector outlasts them
    // all, as members are destroyed after this body.
    context_.reset();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

ImageBuffer EffectBitmap::buffer() {
    cairo_surface_flush(surface_);
    return {data(), static_cast<size_t>(height_), static_cast<size_t>(width_), bytesPerRow_};
}

void EffectBitmap::pixelsChanged() { cairo_surface_mark_dirty(surface_); }

void EffectBitmap::clear() {
    cairo_surface_flush(surface_);
    // Covers the padding at the row ends as well.
    std::fill(pixels_.begin(), pixels_.end(), 0u);
    pixelsChanged();
}

std::shared_ptr<Image> EffectBitmap::makeImage() {
    cairo_surface_flush(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_flush(copy);
    uint8_t* out = cairo_image_surface_get_data(copy);
    const size_t outStride = static_cast<size_t>(cairo_image_surface_get_stride(copy));
    // Copied row by row because the strides may differ; padding is left behind.
    for (int y = 0; y < height_; ++y)
        std::memcpy(out + outStride * y, data() + bytesPerRow_ * y, static_cast<size_t>(width_) * 4);
    cairo_surface_mark_dirty(copy);
    return Image::adoptSurface(copy, 1);
}

}  // namespace platform
