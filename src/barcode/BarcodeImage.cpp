/*
 * Wraps a zbar image in a shared object and converts pictures both ways: a picture becomes a grey
 * "Y800" image zbar can scan, and an RGB zbar image becomes a picture again. The shorter
 * fromPicture overloads fill in a crop or size and end in the full one, which allocates the
 * buffer, hands it to zbar and has fillFromPicture average pixels into it. Each wrapper holds one
 * zbar reference and puts itself in the image's user data, which is how zbar's release of a buffer
 * given to setData reaches cleanup().
 */
#include "barcode/BarcodeImage.h"

#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "barcode/BarcodeLog.h"
#include "barcode/BarcodeSymbolSet.h"
#include "platform/foundation/Clock.h"

using namespace zbar;

namespace pos {

namespace {

// Expects a value that is not negative: 12.5 gives 13, while 0.4 gives 0, which fromPicture
// rejects as an empty size.
unsigned roundedPixels(double value) { return static_cast<unsigned>(value + 0.5); }

// zbar calls this when it lets go of a buffer attached by setData; the image's user data
// is its wrapper while one exists.
void releaseAttachedData(zbar_image_t* image) {
    if (auto* owner = static_cast<BarcodeImage*>(zbar_image_get_userdata(image)))
        owner->cleanup();
}

// Bits per pixel and per component of the RGB formats a picture can be made from.
struct RgbLayout {
    // Zero marks an unsupported format, and UIImageWithOrientation tests for it.
    int bitsPerPixel = 0;
    int bitsPerComponent = 0;
};

RgbLayout rgbLayoutOf(unsigned long format) {
    if (format == BarcodeImage::fourcc("RGB3"))
        return {24, 8};
    if (format == BarcodeImage::fourcc("RGB4"))
        return {32, 8};
    if (format == BarcodeImage::fourcc("RGBQ"))
        return {16, 5};
    return {};
}

// One pixel of a row: the first byte (or the top bit of a 16-bit word) is skipped.
platform::Pixel rgbPixelAt(const unsigned char* p, RgbLayout layout) {
    // Three-byte pixels have no byte to skip, so red starts at the first one.
    if (layout.bitsPerPixel == 24)
        return {p[0], p[1], p[2], 255};
    if (layout.bitsPerPixel == 32)
        return {p[1], p[2], p[3], 255};
    // The high byte comes first: bytes 7C 00 give the word 0x7C00, whose red is 31 and whose green
    // and blue are 0.
    unsigned word = static_cast<unsigned>(p[0]) << 8 | p[1];
    // Repeats the top three bits at the bottom so that the full range is reached: 31 becomes 248 +
    // 7 = 255, 16 becomes 132 and 0 stays 0.
    auto scale5 = [](unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
    return {scale5(word >> 10 & 31), scale5(word >> 5 & 31), scale5(word & 31), 255};
}

}  // namespace

unsigned long BarcodeImage::fourcc(std::string_view text) {
    unsigned long code = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher positions.
    for (size_t i = 0; i < text.size() && i < 4; ++i)
        code |= static_cast<unsigned long>(static_cast<unsigned char>(text[i])) << (8 * i);
    return code;
}

// Without dropping the creation reference the count would still be 1 after the destructor, and the
// image would never be freed.
BarcodeImage::BarcodeImage() : BarcodeImage(zbar_image_create()) {
    // The wrapper took its own reference; the creation one is dropped.
    zbar_image_ref(image_, -1);
}

// An image has a single user data slot, so the wrapper made last is the one whose cleanup() is
// called.
BarcodeImage::BarcodeImage(zbar_image_s* image) : image_(image) {
    zbar_image_ref(image_, 1);
    zbar_image_set_userdata(image_, this);
}

std::shared_ptr<BarcodeImage> BarcodeImage::withImage(zbar_image_s* image) {
    if (!image)
        return nullptr;
    // The constructor is private, so std::make_shared cannot be used here.
    return std::shared_ptr<BarcodeImage>(new BarcodeImage(image));
}

BarcodeImage::~BarcodeImage() {
    // No clean-up call may reach a wrapper that is being destroyed.
    zbar_image_set_userdata(image_, nullptr);
    // If this was the last reference, zbar lets go of the buffer now: one made by fromPicture is
    // freed, one given to setData stays the caller's.
    zbar_image_ref(image_, -1);
}

std::shared_ptr<BarcodeImage> BarcodeImage::fromPicture(const platform::Image& picture, const platform::Rect& crop,
                                                        platform::Size size) {
    auto started = platform::Clock::now();
    auto image = std::make_shared<BarcodeImage>();
    unsigned w = roundedPixels(size.width), h = roundedPixels(size.height);
    if (w == 0 || h == 0)
        return nullptr;
    // Zeroed memory matters: output pixels that fall outside the picture are never written and
    // must read as black.
    auto* buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(w) * h, 1));
    if (!buffer)
        return nullptr;
    // From here the image owns the buffer, and zbar_image_free_data releases it with free(), so it
    // has to come from the malloc family.
    zbar_image_set_data(image->image_, buffer, static_cast<unsigned long>(w) * h, zbar_image_free_data);
    image->setFormat(fourcc("Y800"));
    zbar_image_set_size(image->image_, w, h);
    image->fillFromPicture(picture, crop, w, h, buffer);
    image->convertSeconds_ = platform::toSeconds(platform::Clock::now() - started);
    return image;
}

std::shared_ptr<BarcodeImage> BarcodeImage::fromPicture(const platform::Image& picture, platform::Size size) {
    return fromPicture(picture, platform::Rect(0, 0, picture.pixelWidth(), picture.pixelHeight()), size);
}

std::shared_ptr<BarcodeImage> BarcodeImage::fromPicture(const platform::Image& picture) {
    platform::Size size{static_cast<double>(picture.pixelWidth()), static_cast<double>(picture.pixelHeight())};
    return fromPicture(picture, size);
}

// Draws the crop onto the output grid as a drawing of the whole picture scaled by
// (size / crop) and shifted by the crop's origin would: each output pixel averages the
// picture pixels under it, so that a reduced picture keeps its bars. A crop without width
// or height gives no scale: nothing is drawn and the image stays black.
void BarcodeImage::fillFromPicture(const platform::Image& picture, const platform::Rect& crop, unsigned width,
                                   unsigned height, unsigned char* out) const {
    if (crop.size.width == 0 || crop.size.height == 0)
        return;
    // Output pixels per picture pixel: a crop 400 wide drawn 100 wide gives 0.25.
    const double sx = width / crop.size.width, sy = height / crop.size.height;
    const int pw = picture.pixelWidth(), ph = picture.pixelHeight();
    const std::vector<uint8_t> grey = picture.grayPixels();
    // The picture pixels [first, last] under output pixel i along one axis; empty when outside.
    auto span = [](unsigned i, double scale, double origin, int limit) {
        // With scale 0.25 and origin 10, output pixel 2 covers 18 to 22, so picture pixels 18 to
        // 21. With scale 2 and origin 0, pixel 3 covers 1.5 to 2, so only pixel 1.
        const double from = origin + i / scale, to = origin + (i + 1) / scale;
        int first = static_cast<int>(std::floor(from));
        int last = static_cast<int>(std::ceil(to)) - 1;
        if (last < first)
            last = first;
        // Clamping makes a span outside the picture come out reversed: -4 to -1 becomes 0 to -1,
        // and with a limit of 100, 100 to 103 becomes 100 to 99. A span partly outside averages
        // just the pixels inside.
        return std::pair<int, int>{std::max(first, 0), std::min(last, limit - 1)};
    };
    for (unsigned y = 0; y < height; ++y) {
        const auto [top, bottom] = span(y, sy, crop.origin.y, ph);
        if (top > bottom)
            continue;
        for (unsigned x = 0; x < width; ++x) {
            const auto [left, right] = span(x, sx, crop.origin.x, pw);
            if (left > right)
                continue;
            unsigned sum = 0, count = 0;
            for (int v = top; v <= bottom; ++v)
                for (int u = left; u <= right; ++u, ++count)
                    sum += grey[static_cast<size_t>(v) * pw + u];
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3. The
            // count is at least 1 because empty spans were skipped above.
            out[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>((sum + count / 2) / count);
        }
    }
}

unsigned long BarcodeImage::format() const { return zbar_image_get_format(image_); }

void BarcodeImage::setFormat(unsigned long format) { zbar_image_set_format(image_, format); }

unsigned BarcodeImage::sequence() const { return zbar_image_get_sequence(image_); }

void BarcodeImage::setSequence(unsigned sequence) { zbar_image_set_sequence(image_, sequence); }

platform::Size BarcodeImage::size() const {
    unsigned w = 0, h = 0;
    zbar_image_get_size(image_, &w, &h);
    return {static_cast<double>(w), static_cast<double>(h)};
}

// zbar resets the crop to the whole image when the size is set, so call setCrop after this.
void BarcodeImage::setSize(platform::Size size) {
    zbar_image_set_size(image_, roundedPixels(size.width), roundedPixels(size.height));
}

platform::Rect BarcodeImage::crop() const {
    unsigned x = 0, y = 0, w = 0, h = 0;
    zbar_image_get_crop(image_, &x, &y, &w, &h);
    return platform::Rect(x, y, w, h);
}

void BarcodeImage::setCrop(const platform::Rect& crop) {
    zbar_image_set_crop(image_, roundedPixels(crop.origin.x), roundedPixels(crop.origin.y),
                        roundedPixels(crop.size.width), roundedPixels(crop.size.height));
}

std::shared_ptr<BarcodeSymbolSet> BarcodeImage::symbols() const {
    return BarcodeSymbolSet::create(zbar_image_get_symbols(image_));
}

// A null set removes the symbols from the image.
void BarcodeImage::setSymbols(const std::shared_ptr<BarcodeSymbolSet>& symbols) {
    zbar_image_set_symbols(image_, symbols ? symbols->zbarSymbolSet() : nullptr);
}

const void* BarcodeImage::data() const { return zbar_image_get_data(image_); }

unsigned long BarcodeImage::dataLength() const { return zbar_image_get_data_length(image_); }

void BarcodeImage::setData(const void* data, unsigned long length) {
    // zbar releases the previous buffer first, so cleanup() for the old data can run inside this
    // call, before the new data is attached.
    zbar_image_set_data(image_, data, length, data ? releaseAttachedData : nullptr);
}

std::shared_ptr<platform::Image> BarcodeImage::UIImageWithOrientation(platform::ImageOrientation orientation) {
    const unsigned long fmt = format();
    const RgbLayout layout = rgbLayoutOf(fmt);
    if (layout.bitsPerPixel == 0) {
        // Unpacks the code lowest byte first, the order in which fourcc packs it.
        char name[5] = {static_cast<char>(fmt), static_cast<char>(fmt >> 8), static_cast<char>(fmt >> 16),
                        static_cast<char>(fmt >> 24), 0};
        BarcodeLog::debug().log("ERROR: format %.4s(%08lx) is unsupported", name, fmt);
        return nullptr;
    }
    const platform::Size sz = size();
    const size_t w = static_cast<size_t>(sz.width), h = static_cast<size_t>(sz.height);
    // Rows are taken as tightly packed, with no padding at the end: 3, 4 or 2 bytes per pixel
    // times the width.
    const size_t rowBytes = static_cast<size_t>((layout.bitsPerPixel + 7) / 8) * w;
    const auto* bytes = static_cast<const unsigned char*>(data());
    // A buffer longer than the pixels need is accepted; a shorter one would be read past its end.
    if (!bytes || dataLength() < rowBytes * h)
        return nullptr;
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            platform::Pixel p = rgbPixelAt(bytes + y * rowBytes + x * (layout.bitsPerPixel / 8), layout);
            // Relies on platform::Pixel being four bytes laid out as red, green, blue, alpha.
            std::memcpy(&rgba[(y * w + x) * 4], &p, 4);
        }
    }
    auto picture = platform::Image::fromPixels(static_cast<int>(w), static_cast<int>(h), rgba, 1.0);
    return picture ? picture->withOrientation(orientation) : nullptr;
}

}  // namespace pos
