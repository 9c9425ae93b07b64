#pragma once
// An immutable bitmap image with a scale (pixels per point), loaded from PNG or JPEG by
// name or path, or made by drawing; optional cap insets make it stretch like a nine-slice.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

struct _cairo_surface;

namespace platform {

class GraphicsContext;

// One pixel as bytes, not premultiplied.
struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};

enum class ImageResizingMode { Tile = 0, Stretch = 1 };

// How the stored pixels are turned for display, with the phone's numbering.
enum class ImageOrientation { Up = 0, Down = 1, Left = 2, Right = 3, UpMirrored = 4, DownMirrored = 5, LeftMirrored = 6, RightMirrored = 7 };

class Image {
public:
    // From the bundle's resources: "arrow.png", or "arrow" (tries .png, @2x.png, .jpg,
    // .jpeg); cached by name like the phone's image cache. Null when none loads.
    static std::shared_ptr<Image> named(const std::string& name);
    // The names asked of named() that loaded no picture, in name order: a picture the build
    // did not draw or could not write shows here instead of as an empty place on a screen.
    static std::vector<std::string> missingNamed();
    static std::shared_ptr<Image> fromFile(const std::filesystem::path& path, double scale = 1);
    // PNG, JPEG, GIF, BMP or TIFF bytes, told apart by their signature (the first picture of
    // a GIF).
    static std::shared_ptr<Image> fromData(const Bytes& data, double scale = 1);
    // Rows of width*4 bytes red, green, blue, alpha, not premultiplied. Null for a zero size
    // or a short buffer.
    static std::shared_ptr<Image> fromPixels(int width, int height, const std::vector<uint8_t>& rgba,
                                             double scale = 1);
    // Takes over a cairo ARGB32 image surface (one reference).
    static std::shared_ptr<Image> adoptSurface(_cairo_surface* surface, double scale);
    static void clearNamedCache();

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Size in points (pixels / scale), as displayed (turned by the orientation).
    Size size() const;
    ImageOrientation orientation() const { return orientation_; }
    // Same pixels shown turned: Left is the pixels turned a quarter counter-clockwise.
    std::shared_ptr<Image> withOrientation(ImageOrientation orientation) const;
    std::shared_ptr<Image> withScale(double scale) const;
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }

    Pixel pixel(int x, int y) const;  // transparent outside the image
    Color colorAt(int x, int y) const;
    std::vector<uint8_t> rgbaPixels() const;
    // One luminance byte per pixel (rows of width bytes), transparent pixels as black.
    std::vector<uint8_t> grayPixels() const;
    // Row y of the stored pixels as native 32-bit words, alpha in the top byte and the colour
    // premultiplied, pixelWidth() of them; null outside the image or for pixels stored otherwise.
    const uint32_t* premultipliedRow(int y) const;

    EdgeInsets capInsets() const { return capInsets_; }
    ImageResizingMode resizingMode() const { return resizingMode_; }
    // Same pixels, stretched around the caps (in points) when drawn larger.
    std::shared_ptr<Image> resizable(const EdgeInsets& capInsets,
                                     ImageResizingMode mode = ImageResizingMode::Stretch) const;
    std::shared_ptr<Image> stretchable(int leftCapWidth, int topCapHeight) const;
    std::shared_ptr<Image> scaledTo(Size pointSize) const;
    // A part of the image, in pixels.
    std::shared_ptr<Image> cropped(const Rect& pixelRect) const;

    // Draws the image into the rectangle (honouring cap insets), or at its own size.
    void draw(GraphicsContext& context, const Rect& rect, double alpha = 1) const;
    void draw(GraphicsContext& context, Point at) const;

    std::optional<Bytes> pngData() const;
    bool writePNG(const std::filesystem::path& path) const;

    _cairo_surface* surface() const { return surface_; }

private:
    Image(_cairo_surface* surface, double scale);
    std::shared_ptr<Image> sharedCopy() const;
    _cairo_surface* surface_ = nullptr;
    int width_ = 0, height_ = 0;
    double scale_ = 1;
    EdgeInsets capInsets_;
    ImageResizingMode resizingMode_ = ImageResizingMode::Stretch;
    ImageOrientation orientation_ = ImageOrientation::Up;
};

}  // namespace platform
