/*
 * Treats the caller's memory as the master copy and a private Cairo surface as the place to draw.
 * Drawing calls go through drawWith, which copies the whole memory in, draws and copies it back,
 * so bytes the caller wrote between calls are picked up. Transform and clip calls change just the
 * Cairo state, which carries over from one drawing call to the next.
 */
#include "platform/graphics/BitmapContext.h"

#include <cairo.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace platform {

std::unique_ptr<BitmapContext> BitmapContext::create(uint8_t* memory, int width, int height) {
    if (!memory || width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    // Bottom-left origin, y growing upwards.
    cairo_translate(cr, 0, height);
    // The translation has to come first. With height 100, user y 30 then lands at device y 70, and
    // the first row in memory is the top of the picture.
    cairo_scale(cr, 1, -1);
    return std::unique_ptr<BitmapContext>(new BitmapContext(memory, width, height, surface, cr));
}

BitmapContext::BitmapContext(uint8_t* memory, int width, int height, cairo_surface_t* surface, cairo_t* cr)
    : memory_(memory), width_(width), height_(height), surface_(surface), cr_(cr) {}

// Frees the Cairo objects alone; the pixel memory stays with the caller.
BitmapContext::~BitmapContext() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void BitmapContext::loadSurface() const {
    cairo_surface_flush(surface_);
    unsigned char* base = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride);
        const uint8_t* in = memory_ + static_cast<size_t>(y) * bytesPerRow();
        // Builds the word by value, so it holds on either byte order: bytes 80 40 20 10 (hex)
        // become 0x80402010.
        for (int x = 0; x < width_; ++x, in += 4)
            row[x] = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
    }
    // Tells Cairo that the pixels were changed behind its back, so it drops anything it had cached
    // of them.
    cairo_surface_mark_dirty(surface_);
}

void BitmapContext::storeSurface() const {
    // Finishes pending drawing before the words are read directly.
    cairo_surface_flush(surface_);
    const unsigned char* base = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * stride);
        uint8_t* out = memory_ + static_cast<size_t>(y) * bytesPerRow();
        for (int x = 0; x < width_; ++x, out += 4) {
            out[0] = row[x] >> 24;
            out[1] = row[x] >> 16 & 0xFF;
            out[2] = row[x] >> 8 & 0xFF;
            out[3] = row[x] & 0xFF;
        }
    }
}

template <typename Draw>
void BitmapContext::drawWith(Draw draw) {
    loadSurface();
    draw();
    storeSurface();
}

void BitmapContext::save() { cairo_save(cr_); }
void BitmapContext::restore() { cairo_restore(cr_); }
void BitmapContext::translate(double x, double y) { cairo_translate(cr_, x, y); }
void BitmapContext::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void BitmapContext::rotate(double radians) { cairo_rotate(cr_, radians); }

void BitmapContext::clipToEllipse(const Rect& r) {
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    // The path survives the restore but a clip would not, so the scaling is undone first and the
    // clip set afterwards. It narrows any clip already in force.
    cairo_restore(cr_);
    cairo_clip(cr_);
}

void BitmapContext::clearRect(const Rect& r) {
    drawWith([&] {
        cairo_save(cr_);
        // This operator writes transparent black whatever the source is; the restore below brings
        // back the normal one.
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
        cairo_fill(cr_);
        cairo_restore(cr_);
    });
}

void BitmapContext::fillEllipse(const Rect& r, const Color& color) {
    drawWith([&] {
        cairo_save(cr_);
        cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
        cairo_translate(cr_, r.midX(), r.midY());
        // Scales a unit circle to the rectangle's half sides, which makes it an ellipse.
        cairo_scale(cr_, r.width() / 2, r.height() / 2);
        cairo_new_path(cr_);
        cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
        cairo_fill(cr_);
        cairo_restore(cr_);
    });
}

void BitmapContext::drawImage(const Image& image, const Rect& r) {
    drawWith([&] {
        cairo_save(cr_);
        // The image's own rows run downwards: flip back locally so it lands upright.
        cairo_translate(cr_, r.origin.x, r.origin.y + r.size.height);
        // For a rectangle at y 10 with height 20, local y 0 maps to 30 and local 20 to 10.
        cairo_scale(cr_, 1, -1);
        GraphicsContext drawing(cr_);
        drawing.drawImage(image, Rect(0, 0, r.size.width, r.size.height));
        cairo_restore(cr_);
    });
}

std::shared_ptr<Image> BitmapContext::makeImage() const {
    // Loads first, so the snapshot shows the memory as it is now.
    loadSurface();
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Replaces the pixels, alpha included, instead of blending. The new context has no flip, so
    // rows keep their order.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image::adoptSurface(copy, 1);
}

}  // namespace platform
