#include "signature/JBIG/JBIGUtil.h"

#include <cstdlib>
#include <vector>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/ImageBitmapCategory.h"
#include "signature/JBIG/JbigCodec.h"

namespace pos {

namespace {

constexpr uint32_t kHeaderLength = 62;
constexpr uint32_t kPixelsPerMetre = 2834;
constexpr int kDarkestLightGrey = 96;

struct Dimensions {
    long width = 0;
    long height = 0;
    long rowBytes = 0;  // R: whole 32-bit words per row
};

Dimensions dimensionsOf(const platform::Image& image) {
    const platform::Size size = image.size();
    Dimensions d{long(size.width), long(size.height), 0};
    d.rowBytes = (d.width + 31) / 32 * 4;
    return d;
}

// Grey from the premultiplied 0-255 components; a transparent pixel is black.
bool isLight(const BitmapPixel& pixel) {
    auto premultiplied = [&](double component) {
        return pixel.alpha == 0 ? 0 : int(component * 255 * pixel.alpha);
    };
    const double grey = 0.3 * double(float(premultiplied(pixel.red))) + 0.59 * double(float(premultiplied(pixel.green))) +
                        0.11 * double(float(premultiplied(pixel.blue)));
    return int(grey) >= kDarkestLightGrey;
}

// Whether raw (premultiplied, as stored) pixels are light, remembered per distinct value: a
// signature has few distinct pixels (paper, ink and the shades of the stroke edges), so the
// grey is worked out once per value rather than once per pixel.
class LightnessMemo {
public:
    bool isLightRaw(const uint8_t rgba[4]) {
        const uint32_t key = uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[3]) << 24;
        Slot& slot = slots_[(key * 2654435761u) >> 24];
        if (!slot.used || slot.key != key) {
            const double alpha = rgba[3] / 255.0;
            slot = {key, isLight({rgba[0] / 255.0 / alpha, rgba[1] / 255.0 / alpha, rgba[2] / 255.0 / alpha, alpha}),
                    true};
        }
        return slot.light;
    }

private:
    struct Slot {
        uint32_t key = 0;
        bool light = false;
        bool used = false;
    };
    Slot slots_[256];
};

// Packs one image row most significant bit first, 1 for a light pixel, then pad bits 1.
void packLightRow(const BitmapImage& bitmap, long y, const Dimensions& d, LightnessMemo& memo, uint8_t* out) {
    uint8_t byte = 0;
    int bits = 0;
    for (long x = 0; x < d.rowBytes * 8; ++x) {
        bool bit = true;
        if (x < d.width) {
            uint8_t raw[4];
            bitmap.getRawPixel(raw, {x, y});
            bit = memo.isLightRaw(raw);
        }
        byte = uint8_t(byte << 1 | bit);
        if (++bits == 8) {
            *out++ = byte;
            byte = 0;
            bits = 0;
        }
    }
}

using Decompressor = int (*)(const unsigned char*, int, unsigned char**, int*);

JBIGUtil::Data decompressWith(const JBIGUtil::Data& jbig, Decompressor decompressor) {
    if (!jbig) return std::nullopt;
    unsigned char* out = nullptr;
    int length = 0;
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
    out.u32le(0x00000000);  // palette: 0 is black
    out.u32le(0x00FFFFFF);  // 1 is white
    return out.take();
}

std::optional<platform::Bytes> JBIGUtil::lightRows(const platform::Image& image) {
    const Dimensions d = dimensionsOf(image);
    auto bitmap = ImageBitmapCategory::bitmapImage(image);
    if (!bitmap || d.width <= 0 || d.height <= 0) return std::nullopt;
    platform::Bytes rows(size_t(d.rowBytes * d.height));
    LightnessMemo memo;
    for (long y = 0; y < d.height; ++y) packLightRow(*bitmap, y, d, memo, &rows[size_t(y * d.rowBytes)]);
    return rows;
}

// The header followed by the light rows arranged as the variant wants them: bottom-up, or
// with every bit (pad bits included) turned round so that 1 is dark.
JBIGUtil::Data JBIGUtil::withRows(Data header, const std::optional<platform::Bytes>& rows, const ImageRef& image,
                                  Rows variant) {
    if (!header || !rows) return header;
    const long rowBytes = dimensionsOf(*image).rowBytes;
    platform::Bytes& data = *header;
    data.reserve(data.size() + rows->size());
    if (variant == Rows::VerticalReverse) {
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

JBIGUtil::Data JBIGUtil::JBIGDecompressColorReverseAsBMPFormat(const Data& jbig) {
    return decompressWith(jbig, iJbig_Decompression_Reverse);
}

JBIGUtil::ImageRef JBIGUtil::imageWithImage(const ImageRef& image, platform::Size size) {
    if (!image) return nullptr;
    auto context = platform::GraphicsContext::makeImageContext(size, false, 1);
    if (!context) return nullptr;
    image->draw(*context, platform::Rect(0, 0, size.width, size.height));
    return context->makeImage();
}

}  // namespace pos
