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

// Packs one image row most significant bit first, then pad bits to the row's end.
void packRow(const BitmapImage& bitmap, long y, const Dimensions& d, bool oneIsDark, uint8_t* out) {
    uint8_t byte = 0;
    int bits = 0;
    for (long x = 0; x < d.rowBytes * 8; ++x) {
        const bool bit = x < d.width ? isLight(bitmap.getPixelAtPoint({x, y})) != oneIsDark : !oneIsDark;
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

JBIGUtil::Data JBIGUtil::bmpWithRows(const ImageRef& image, Rows variant) {
    if (!image) return std::nullopt;
    Data data = createBMPHeader(image);
    const Dimensions d = dimensionsOf(*image);
    auto bitmap = ImageBitmapCategory::bitmapImage(*image);
    if (!bitmap || d.width <= 0 || d.height <= 0) return data;
    std::vector<uint8_t> rows(size_t(d.rowBytes * d.height));
    for (long y = 0; y < d.height; ++y) {
        const long outRow = variant == Rows::VerticalReverse ? d.height - 1 - y : y;
        packRow(*bitmap, y, d, variant == Rows::ColorReverse, &rows[size_t(outRow * d.rowBytes)]);
    }
    data->insert(data->end(), rows.begin(), rows.end());
    return data;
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
