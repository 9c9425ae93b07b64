#pragma once
// A zbar image with its pixel buffer, format, size and crop; made from a picture as an
// 8-bit grey image (optionally cropped and rescaled), and turned from RGB back into a picture.
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace zbar {
struct zbar_image_s;
}

namespace pos {

class BarcodeSymbolSet;

class BarcodeImage : public std::enable_shared_from_this<BarcodeImage> {
public:
    // The four-character code of the first up to four bytes of the text, the first byte
    // lowest ("Y800" is 0x30303859); 0 for an empty text.
    static unsigned long fourcc(std::string_view text);

    // An empty image; the object holds the only reference on it.
    BarcodeImage();
    // Wraps an existing zbar image with one more reference; null for no image.
    static std::shared_ptr<BarcodeImage> withImage(zbar::zbar_image_s* image);
    // The part `crop` (picture pixels, y from the top) of the picture, scaled to `size`, as a
    // "Y800" image. Null when the output size is empty or its buffer cannot be allocated.
    static std::shared_ptr<BarcodeImage> fromPicture(const platform::Image& picture, const platform::Rect& crop,
                                                     platform::Size size);
    static std::shared_ptr<BarcodeImage> fromPicture(const platform::Image& picture, platform::Size size);
    static std::shared_ptr<BarcodeImage> fromPicture(const platform::Image& picture);

    virtual ~BarcodeImage();
    BarcodeImage(const BarcodeImage&) = delete;
    BarcodeImage& operator=(const BarcodeImage&) = delete;

    unsigned long format() const;
    void setFormat(unsigned long format);
    unsigned sequence() const;
    void setSequence(unsigned sequence);
    // Whole pixels; the setters round each number (adding 0.5 and truncating).
    platform::Size size() const;
    void setSize(platform::Size size);
    platform::Rect crop() const;
    void setCrop(const platform::Rect& crop);
    std::shared_ptr<BarcodeSymbolSet> symbols() const;
    void setSymbols(const std::shared_ptr<BarcodeSymbolSet>& symbols);

    const void* data() const;
    unsigned long dataLength() const;
    // Attaches a buffer that stays the caller's; null and 0 detach it. `cleanup` runs when
    // zbar lets go of it.
    void setData(const void* data, unsigned long length);
    virtual void cleanup() {}

    zbar::zbar_image_s* barcodeImage() const { return image_; }
    // The picture of an "RGB3", "RGB4" or "RGBQ" image; null (and a log line) for any other format.
    virtual std::shared_ptr<platform::Image> UIImageWithOrientation(platform::ImageOrientation orientation);
    std::shared_ptr<platform::Image> UIImage() { return UIImageWithOrientation(platform::ImageOrientation::Up); }

    // Seconds spent by the last picture-to-grey conversion.
    double convertSeconds() const { return convertSeconds_; }

private:
    explicit BarcodeImage(zbar::zbar_image_s* image);
    void fillFromPicture(const platform::Image& picture, const platform::Rect& crop, unsigned width,
                         unsigned height, unsigned char* out) const;
    zbar::zbar_image_s* image_;
    double convertSeconds_ = 0;
};

}  // namespace pos
