#include "platform/graphics/BMPFileCheck.h"

#include <cstdlib>

#include "platform/foundation/ByteCursor.h"
#include "platform/graphics/ImageLimits.h"

namespace platform {

namespace {

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpCoreHeaderSize = 12;
constexpr uint32_t kBmpInfoHeaderSize = 40;
// The largest info header a BMP has (the fifth version's); the decoder takes the declared size
// as the length of the header to buffer, so a larger one is refused before it reaches it.
constexpr uint32_t kBmpLargestInfoHeaderSize = 124;
// Compression codes of the info header.
constexpr uint32_t kBmpUncompressed = 0, kBmpRunLength8 = 1, kBmpRunLength4 = 2, kBmpBitFields = 3, kBmpAlphaBitFields = 6;

struct BmpLayout {
    uint32_t pixelsOffset = 0;
    uint64_t width = 0, height = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = kBmpUncompressed;
};

std::optional<BmpLayout> readBmpLayout(ByteCursor& in) {
    const auto magic = in.u16be();
    if (!magic || *magic != 0x424D || !in.skip(8)) return std::nullopt;
    BmpLayout layout;
    const auto offset = in.u32le(), headerSize = in.u32le();
    if (!offset || !headerSize) return std::nullopt;
    // The pixels follow both headers.
    if (*headerSize > kBmpLargestInfoHeaderSize || *offset < kBmpFileHeaderSize + *headerSize) return std::nullopt;
    layout.pixelsOffset = *offset;
    if (*headerSize == kBmpCoreHeaderSize) {
        const auto width = in.u16le(), height = in.u16le(), planes = in.u16le(), bits = in.u16le();
        if (!width || !height || !planes || !bits) return std::nullopt;
        layout.width = *width;
        layout.height = *height;
        layout.bitsPerPixel = *bits;
        return layout;
    }
    if (*headerSize < kBmpInfoHeaderSize) return std::nullopt;
    const auto width = in.u32le(), height = in.u32le();
    const auto planes = in.u16le(), bits = in.u16le();
    const auto compression = in.u32le();
    if (!width || !height || !planes || !bits || !compression) return std::nullopt;
    // Both are signed; a negative height stores the rows top-down.
    if (static_cast<int32_t>(*width) < 0) return std::nullopt;
    layout.width = *width;
    layout.height = static_cast<uint64_t>(std::llabs(static_cast<int32_t>(*height)));
    layout.bitsPerPixel = *bits;
    layout.compression = *compression;
    return layout;
}

}  // namespace

bool BMPFileCheck::holdsWholePicture(std::span<const uint8_t> file) {
    ByteCursor in(file);
    const auto layout = readBmpLayout(in);
    if (!layout || !ImageLimits::decodable(layout->width, layout->height) || layout->pixelsOffset > file.size())
        return false;
    const auto pixels = file.subspan(layout->pixelsOffset);
    switch (layout->compression) {
        case kBmpUncompressed:
        case kBmpBitFields:
        case kBmpAlphaBitFields: {
            const uint64_t rowBytes = (layout->width * layout->bitsPerPixel + 31) / 32 * 4;
            return layout->bitsPerPixel > 0 && rowBytes * layout->height <= pixels.size();
        }
        case kBmpRunLength8: return layout->bitsPerPixel == 8 && runsReachTheEnd(pixels, false, layout->height);
        case kBmpRunLength4: return layout->bitsPerPixel == 4 && runsReachTheEnd(pixels, true, layout->height);
        default: return false;
    }
}

// Records are byte pairs: a count and a value repeated, or 0 and an escape (0 end of line,
// 1 end of picture, 2 a move right and down by the next two bytes, n >= 3 that many literal
// pixels, padded to an even number of bytes). The decoder leaves the rows no record reaches
// blank, so the end-of-picture mark counts only once the records have gone through every row:
// past the last row's end of line, or into the last row.
bool BMPFileCheck::runsReachTheEnd(std::span<const uint8_t> runs, bool fourBitRuns, uint64_t rows) {
    ByteCursor in(runs);
    uint64_t x = 0, y = 0;
    while (true) {
        const auto count = in.u8(), value = in.u8();
        if (!count || !value) return false;
        if (*count != 0) {
            x += *count;
            continue;
        }
        if (*value == 0) {
            x = 0;
            ++y;
        } else if (*value == 1) {
            return y + (x > 0 ? 1 : 0) >= rows;
        } else if (*value == 2) {
            const auto right = in.u8(), down = in.u8();
            if (!right || !down) return false;
            x += *right;
            y += *down;
        } else {
            const size_t literalBytes = fourBitRuns ? (*value + 1u) / 2 : *value;
            if (!in.skip(literalBytes + literalBytes % 2)) return false;
            x += *value;
        }
    }
}

}  // namespace platform
