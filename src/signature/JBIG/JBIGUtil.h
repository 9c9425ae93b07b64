#pragma once
// Turns a signature image into packed one-bit rows behind a 1-bit BMP header and into JBIG
// data, and JBIG data back into a BMP or an image. A null image or null data gives null.
#include <memory>
#include <optional>
#include <utility>

#include "platform/foundation/Bytes.h"
#include "platform/graphics/Geometry.h"

namespace platform {
class Image;
}

namespace pos {

class JBIGUtil {
public:
    using ImageRef = std::shared_ptr<platform::Image>;
    using Data = std::optional<platform::Bytes>;

    // The 62-byte header of a 1-bit BMP of the image's size (width rounded up to 32).
    static Data createBMPHeader(const ImageRef& image);
    // Header and rows top-down, 1 for a light pixel, pad bits 1.
    static Data saveJBIGCompressBMPFormat(const ImageRef& image);
    // Header and rows bottom-up, 1 for a light pixel, pad bits 1: a well-formed BMP.
    static Data saveJBIGCompressBMPFormatVerticalReverse(const ImageRef& image);
    // Header and rows top-down, 1 for a dark pixel, pad bits 0.
    static Data saveJBIGCompressBMPFormatColorReverse(const ImageRef& image);
    static Data saveAsBMPFormat(const ImageRef& image);

    static Data JBIGCompress(const ImageRef& image);
    static Data JBIGCompressVerticalReverse(const ImageRef& image);
    static Data JBIGCompressColorReverse(const ImageRef& image);
    // Both of the above from one reading of the image.
    static std::pair<Data, Data> JBIGCompressVerticalAndColorReverse(const ImageRef& image);

    static ImageRef JBIGDecompress(const Data& jbig);
    static ImageRef JBIGDecompressColorReverse(const Data& jbig);
    static Data JBIGDecompressAsBMPFormat(const Data& jbig);
    static Data JBIGDecompressColorReverseAsBMPFormat(const Data& jbig);

    // The image redrawn at the size (aspect ratio not kept), at scale 1.
    static ImageRef imageWithImage(const ImageRef& image, platform::Size size);

private:
    enum class Rows { Plain, VerticalReverse, ColorReverse };
    static Data bmpWithRows(const ImageRef& image, Rows variant);
    // Rows top-down, 1 for a light pixel, pad bits 1; null when no bitmap can be made.
    static std::optional<platform::Bytes> lightRows(const platform::Image& image);
    static Data withRows(Data header, const std::optional<platform::Bytes>& rows, const ImageRef& image, Rows variant);
    static Data compress(const Data& bmp);
};

}  // namespace pos
