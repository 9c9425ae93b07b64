/*
 * Reduces an image to one bit per pixel, light or dark, and passes it to and from the JBIG codec
 * as a BMP. On the way in, lightRows produces the rows once in a fixed form, withRows puts them
 * behind the header in the order or polarity of the variant, and compress hands the whole to the
 * codec. On the way out, decompressWith gets a BMP from the codec, and imageOf reads an image from
 * it. The codec returns buffers from malloc, which are copied and freed here.
 */
#include "signature/JBIG/JBIGUtil.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/ImageBitmapCategory.h"
#include "signature/JBIG/JbigCodec.h"
#include "signature/JBIG/PixelLightness.h"

namespace pos {

namespace {

constexpr uint32_t kHeaderLength = 62;
constexpr uint32_t kPixelsPerMetre = 2834;

struct Dimensions {
    long width = 0;
    long height = 0;
    long rowBytes = 0;  // R: whole 32-bit words per row
};

// Fractions of the size are cut off. A width of 100 needs (100 + 31) / 32 = 4 words, so rowBytes
// is 16.
Dimensions dimensionsOf(const platform::Image& image) {
    const platform::Size size = image.size();
    Dimensions d{long(size.width), long(size.height), 0};
    d.rowBytes = (d.width + 31) / 32 * 4;
    return d;
}

// Packs one row most significant bit first, 1 for a light pixel, then pad bits 1.
// `lightAt` tells whether the pixel of a column is light.
template <typename LightAt>
void packLightRow(const Dimensions& d, uint8_t* out, LightAt lightAt) {
    // Runs over the padded width. With width 100 and rowBytes 16, columns 100 to 127 are padding,
    // and the test against d.width keeps lightAt from being asked about them.
    for (long byteStart = 0; byteStart < d.rowBytes * 8; byteStart += 8) {
        uint8_t byte = 0;
        for (long x = byteStart; x < byteStart + 8; ++x) byte = uint8_t(byte << 1 | (x >= d.width || lightAt(x) ? 1 : 0));
        *out++ = byte;
    }
}

// Lightness of stored pixel words (alpha in the top byte), remembering the last word: a
// signature is mostly runs of paper and of ink.
class StoredPixelLightness {
public:
    bool operator()(uint32_t word) {
        // known_ matters for the first pixel: its word may be 0, the same as the initial
        // lastWord_, and would otherwise get an answer that was never worked out.
        if (word != lastWord_ || !known_) {
            lastLight_ = PixelLightness::isLight(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24));
            lastWord_ = word;
            known_ = true;
        }
        return lastLight_;
    }

private:
    uint32_t lastWord_ = 0;
    bool lastLight_ = false;
    bool known_ = false;
};

// Drawing an upright picture without cap insets into a bitmap of its pixel size copies its
// pixels unchanged, so such a picture is read in place; one with cap insets is drawn first.
bool readsInPlace(const platform::Image& image, const Dimensions& d) {
    // The size comparisons keep the loops in lightRows inside the stored pixels. Row 0 is tried to
    // learn whether the image offers its pixel words at all.
    return image.capInsets() == platform::EdgeInsets{} && d.width <= image.pixelWidth() &&
           d.height <= image.pixelHeight() && image.premultipliedRow(0) != nullptr;
}

std::shared_ptr<platform::Image> drawnUpright(const platform::Image& image) {
    auto context = platform::GraphicsContext::makeImageContext(image.size(), false, image.scale());
    if (!context) return nullptr;
    image.draw(*context, platform::Rect({0, 0}, image.size()));
    return platform::GraphicsContext::takeImage(std::move(context));
}

using Decompressor = int (*)(const unsigned char*, int, unsigned char**, int*);

JBIGUtil::Data decompressWith(const JBIGUtil::Data& jbig, Decompressor decompressor) {
    if (!jbig) return std::nullopt;
    unsigned char* out = nullptr;
    int length = 0;
    // The codec sets out on success only; after a failure it is still null, which free accepts.
    const int result = decompressor(jbig->data(), int(jbig->size()), &out, &length);
    JBIGUtil::Data bmp;
    if (result == kJbigDecompressOk) bmp = platform::Bytes(out, out + length);
    std::free(out);
    return bmp;
}

JBIGUtil::ImageRef imageOf(const JBIGUtil::Data& bmp) {
    return bmp ? platform::BMPImageReader::imageWithData(*bmp) : nullptr;
}

}  // namespace

JBIGUtil::Data JBIGUtil::createBMPHeader(const ImageRef& image) {
    if (!image) return std::nullopt;
    const Dimensions d = dimensionsOf(*image);
    const uint32_t imageSize = uint32_t(d.rowBytes * d.height);
    platform::ByteWriter out;
    out.u8('B');
    out.u8('M');
    out.u32le(imageSize + kHeaderLength);
    out.u32le(0);  // two reserved fields
    out.u32le(kHeaderLength);
    out.u32le(40);
    // The padded width, not the image's own. The codec works out (width + 7) / 8 bytes per row
    // from this field: for an image 100 wide, 128 gives the 16 bytes that lightRows packs, whereas
    // 100 would give 13 and shift each row after the first.
    out.u32le(uint32_t(d.rowBytes * 8));
    out.u32le(uint32_t(d.height));
    out.u16le(1);
    out.u16le(1);
    out.u32le(0);
    out.u32le(imageSize);
    out.u32le(kPixelsPerMetre);
    out.u32le(kPixelsPerMetre);
    out.u32le(0);
    out.u32le(0);
    // The palette is the same for all variants, also where ColorReverse makes 1 dark. Compression
    // reads no palette; the reversed one is written on decompression.
    out.u32le(0x00000000);  // palette: 0 is black
    out.u32le(0x00FFFFFF);  // 1 is white
    return out.take();
}

std::optional<platform::Bytes> JBIGUtil::lightRows(const platform::Image& image) {
    // A turned picture's rows are those it shows: it is drawn upright first.
    if (image.orientation() != platform::ImageOrientation::Up) {
        auto upright = drawnUpright(image);
        // The recursion goes one level deep as long as the redrawn picture reports the orientation
        // Up.
        return upright ? lightRows(*upright) : std::nullopt;
    }
    const Dimensions d = dimensionsOf(image);
    // Tested before the allocation, where a negative product would turn into a huge size_t.
    if (d.width <= 0 || d.height <= 0) return std::nullopt;
    platform::Bytes rows(size_t(d.rowBytes * d.height));
    if (readsInPlace(image, d)) {
        StoredPixelLightness light;
        for (long y = 0; y < d.height; ++y) {
            const uint32_t* words = image.premultipliedRow(int(y));
            packLightRow(d, &rows[size_t(y * d.rowBytes)], [&](long x) { return light(words[x]); });
        }
        return rows;
    }
    // The way for images that cannot be read in place. The bitmap's raw pixels are premultiplied
    // like the stored words above, so isLight gets the same kind of values on both paths.
    auto bitmap = ImageBitmapCategory::bitmapImage(image);
    if (!bitmap) return std::nullopt;
    for (long y = 0; y < d.height; ++y)
        packLightRow(d, &rows[size_t(y * d.rowBytes)], [&](long x) {
            uint8_t rgba[4];
            bitmap->getRawPixel(rgba, {x, y});
            return PixelLightness::isLight(rgba[0], rgba[1], rgba[2], rgba[3]);
        });
    return rows;
}

// The header followed by the light rows arranged as the variant wants them: bottom-up, or
// with every bit (pad bits included) turned round so that 1 is dark.
JBIGUtil::Data JBIGUtil::withRows(Data header, const std::optional<platform::Bytes>& rows, const ImageRef& image,
                                  Rows variant) {
    // Without rows the header is returned alone, so the save methods then give 62 bytes with no
    // picture. compress turns such data into null, because the codec refuses input that is shorter
    // than its header promises.
    if (!header || !rows) return header;
    const long rowBytes = dimensionsOf(*image).rowBytes;
    platform::Bytes& data = *header;
    data.reserve(data.size() + rows->size());
    if (variant == Rows::VerticalReverse) {
        // Copies whole rows from the last to the first: with rowBytes 4 and 12 bytes, bytes 8 to
        // 11, then 4 to 7, then 0 to 3. The size is a multiple of rowBytes, so end reaches exactly
        // 0.
        for (size_t end = rows->size(); end > 0; end -= size_t(rowBytes))
            data.insert(data.end(), rows->begin() + long(end) - rowBytes, rows->begin() + long(end));
    } else if (variant == Rows::ColorReverse) {
        for (uint8_t byte : *rows) data.push_back(uint8_t(~byte));
    } else {
        data.insert(data.end(), rows->begin(), rows->end());
    }
    return header;
}

JBIGUtil::Data JBIGUtil::bmpWithRows(const ImageRef& image, Rows variant) {
    if (!image) return std::nullopt;
    return withRows(createBMPHeader(image), lightRows(*image), image, variant);
}

// Top-down rows suit the codec, which codes them in memory order and on decompression writes them
// bottom-up: a picture saved this way comes back upright.
JBIGUtil::Data JBIGUtil::saveJBIGCompressBMPFormat(const ImageRef& image) { return bmpWithRows(image, Rows::Plain); }

JBIGUtil::Data JBIGUtil::saveJBIGCompressBMPFormatVerticalReverse(const ImageRef& image) {
    return bmpWithRows(image, Rows::VerticalReverse);
}

JBIGUtil::Data JBIGUtil::saveJBIGCompressBMPFormatColorReverse(const ImageRef& image) {
    return bmpWithRows(image, Rows::ColorReverse);
}

JBIGUtil::Data JBIGUtil::saveAsBMPFormat(const ImageRef& image) { return saveJBIGCompressBMPFormat(image); }

JBIGUtil::Data JBIGUtil::compress(const Data& bmp) {
    if (!bmp) return std::nullopt;
    unsigned char* out = nullptr;
    int length = 0;
    const int result = iJbig_Compression(bmp->data(), bmp->size(), &out, &length);
    Data jbig;
    // The bytes are copied before the codec's buffer is freed. The codec reports no success above
    // kJbigBufferSize, so the cap does not shorten a valid result.
    if (result == kJbigCompressOk) jbig = platform::Bytes(out, out + std::min<size_t>(size_t(length), kJbigBufferSize));
    std::free(out);
    return jbig;
}

JBIGUtil::Data JBIGUtil::JBIGCompress(const ImageRef& image) { return compress(saveJBIGCompressBMPFormat(image)); }

JBIGUtil::Data JBIGUtil::JBIGCompressVerticalReverse(const ImageRef& image) {
    return compress(saveJBIGCompressBMPFormatVerticalReverse(image));
}

JBIGUtil::Data JBIGUtil::JBIGCompressColorReverse(const ImageRef& image) {
    return compress(saveJBIGCompressBMPFormatColorReverse(image));
}

std::pair<JBIGUtil::Data, JBIGUtil::Data> JBIGUtil::JBIGCompressVerticalAndColorReverse(const ImageRef& image) {
    if (!image) return {};
    const Data header = createBMPHeader(image);
    const auto rows = lightRows(*image);  // one bitmap and one pass over it for both
    // withRows takes the header by value, so the first call leaves it without rows for the second.
    return {compress(withRows(header, rows, image, Rows::VerticalReverse)),
            compress(withRows(header, rows, image, Rows::ColorReverse))};
}

JBIGUtil::ImageRef JBIGUtil::JBIGDecompress(const Data& jbig) { return imageOf(JBIGDecompressAsBMPFormat(jbig)); }

JBIGUtil::ImageRef JBIGUtil::JBIGDecompressColorReverse(const Data& jbig) {
    return imageOf(JBIGDecompressColorReverseAsBMPFormat(jbig));
}

JBIGUtil::Data JBIGUtil::JBIGDecompressAsBMPFormat(const Data& jbig) {
    return decompressWith(jbig, iJbig_Decompression);
}

// The BMP written here shows a 1 bit as black, which matches data from JBIGCompressColorReverse,
// where 1 stands for a dark pixel.
JBIGUtil::Data JBIGUtil::JBIGDecompressColorReverseAsBMPFormat(const Data& jbig) {
    return decompressWith(jbig, iJbig_Decompression_Reverse);
}

JBIGUtil::ImageRef JBIGUtil::imageWithImage(const ImageRef& image, platform::Size size) {
    if (!image) return nullptr;
    auto context = platform::GraphicsContext::makeImageContext(size, false, 1);
    if (!context) return nullptr;
    image->draw(*context, platform::Rect(0, 0, size.width, size.height));
    return platform::GraphicsContext::takeImage(std::move(context));
}

}  // namespace pos
