/*
 * Reads the header and palette through one cursor, then finds the rows through a second one,
 * because the pixel offset counts from the start of the file. Each step gives up with null on
 * failure, and the RGBA buffer is allocated once the rows are known to lie inside the data. The
 * palette has to be read straight after the header, since both advance the same cursor.
 */
#include "platform/graphics/BMPImageReader.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/foundation/ByteCursor.h"
#include "platform/graphics/Image.h"

namespace platform {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kMinInfoHeaderSize = 40;

struct Header {
    uint32_t pixelOffset = 0;
    uint32_t infoSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool bottomUp = true;
    uint32_t paletteSize = 0;
};

std::optional<Header> readHeader(ByteCursor& in) {
    auto b = in.u8(), m = in.u8();
    if (!b || !m || *b != 'B' || *m != 'M' || !in.skip(8)) return std::nullopt;
    Header h;
    auto offset = in.u32le(), infoSize = in.u32le(), width = in.u32le(), height = in.u32le();
    auto planes = in.u16le(), bits = in.u16le();
    auto compression = in.u32le();
    if (!in.skip(12)) return std::nullopt;
    auto colours = in.u32le();
    // A failed read leaves the cursor failed, so the last skip fails for any short header.
    if (!in.skip(4) || *planes != 1 || *bits != 1 || *compression != 0) return std::nullopt;
    // At least 40 here keeps the subtraction in readPalette from wrapping below zero.
    if (*infoSize < kMinInfoHeaderSize) return std::nullopt;
    const auto signedHeight = static_cast<int32_t>(*height);
    h.pixelOffset = *offset;
    h.infoSize = *infoSize;
    h.width = *width;
    h.bottomUp = signedHeight > 0;
    // A negative height marks rows stored top first; negating in 64 bits keeps -2147483648 from
    // overflowing.
    h.height = signedHeight > 0 ? uint32_t(signedHeight) : uint32_t(-int64_t(signedHeight));
    // Zero stands for the full two colours of a 1-bit picture.
    h.paletteSize = *colours == 0 ? 2 : *colours;
    if (!BMPImageReader::acceptsSize(h.width, h.height) || static_cast<int32_t>(*width) < 0 || h.paletteSize > 2)
        return std::nullopt;
    return h;
}

// Palette entries are blue, green, red, reserved.
std::optional<std::array<std::array<uint8_t, 3>, 2>> readPalette(ByteCursor& in, const Header& h) {
    if (!in.skip(h.infoSize - kMinInfoHeaderSize)) return std::nullopt;
    // Zeroed, so a palette of one entry leaves index 1 black.
    std::array<std::array<uint8_t, 3>, 2> palette{};
    for (uint32_t i = 0; i < h.paletteSize; ++i) {
        auto entry = in.take(4);
        if (!entry) return std::nullopt;
        palette[i] = {(*entry)[2], (*entry)[1], (*entry)[0]};
    }
    return palette;
}

}  // namespace

std::shared_ptr<Image> BMPImageReader::imageWithData(const Bytes& data) {
    ByteCursor in(data);
    auto header = readHeader(in);
    if (!header) return nullptr;
    auto palette = readPalette(in, *header);
    if (!palette) return nullptr;
    ByteCursor pixels(data);
    // Rows are padded to whole 32-bit words: width 33 gives 64 / 32 * 4 = 8 bytes.
    const size_t stride = (size_t(header->width) + 31) / 32 * 4;
    if (header->pixelOffset < kFileHeaderSize + kMinInfoHeaderSize || !pixels.skip(header->pixelOffset))
        return nullptr;
    auto rows = pixels.take(stride * header->height);
    if (!rows) return nullptr;
    std::vector<uint8_t> rgba(size_t(header->width) * header->height * 4);
    for (uint32_t stored = 0; stored < header->height; ++stored) {
        // With height 3, stored row 0 of a bottom-up file goes to y 2.
        const uint32_t y = header->bottomUp ? header->height - 1 - stored : stored;
        const uint8_t* row = rows->data() + stride * stored;
        uint8_t* out = &rgba[size_t(y) * header->width * 4];
        for (uint32_t x = 0; x < header->width; ++x, out += 4) {
            // The highest bit is the leftmost pixel: x 10 reads byte 1, shifted right by 5.
            const auto& colour = (*palette)[row[x / 8] >> (7 - x % 8) & 1];
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
            out[3] = 255;
        }
    }
    return Image::fromPixels(int(header->width), int(header->height), rgba);
}

}  // namespace platform
