#pragma once
// A drawing context over caller-owned pixel memory laid out as 8-bit alpha, red, green,
// blue bytes (premultiplied, rows of exactly 4 * width bytes); origin at the bottom-left.
#include <cstdint>
#include <memory>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

struct _cairo;
struct _cairo_surface;

namespace platform {

class Image;

class BitmapContext {
public:
    // Null for a zero or negative size, a null memory pointer, or when the drawing surface
    // cannot be made. The memory must outlive the context.
    static std::unique_ptr<BitmapContext> create(uint8_t* memory, int width, int height);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const { return static_cast<size_t>(width_) * 4; }
    uint8_t* data() const { return memory_; }

    void save();
    void restore();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double radians);
    void clipToEllipse(const Rect& r);

    // Sets every pixel of the rectangle to transparent black.
    void clearRect(const Rect& r);
    void fillEllipse(const Rect& r, const Color& color);
    // Draws the image upright, stretched into the rectangle.
    void drawImage(const Image& image, const Rect& r);

    // A snapshot of the memory as an image (scale 1).
    std::shared_ptr<Image> makeImage() const;

private:
    BitmapContext(uint8_t* memory, int width, int height, _cairo_surface* surface, _cairo* cr);
    // Cairo keeps pixels as native 32-bit words, so the memory is copied into its surface
    // before a drawing operation and back afterwards.
    void loadSurface() const;
    void storeSurface() const;
    template <typename Draw>
    void drawWith(Draw draw);

    uint8_t* memory_;
    int width_, height_;
    _cairo_surface* surface_;
    _cairo* cr_;
};

}  // namespace platform
