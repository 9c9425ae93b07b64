/*
 * Builds BMP files in memory and reads the few header fields that compression needs. Both writers
 * go through write(), which checks the size, lays down the header and, when rows are given, copies
 * them in the bottom-up order that a positive height means in a BMP. With null rows the result is
 * a bare header, to which a caller can add the pixels itself. Results are stored through the out
 * pointers on success only.
 */
#include "signature/JBIG/BmpFile.h"

#include <cstdlib>
#include <cstring>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/ByteWriter.h"

namespace pos {

namespace {

constexpr uint32_t kInfoHeaderSize = 40;

void writeHeader(platform::ByteWriter& out, unsigned long width, unsigned long height, int bitsPerPixel,
                 bool reversed) {
    // 14 bytes of file header and 40 of info header, then 8 of palette or 16 of colour masks.
    const uint32_t headerLength = bitsPerPixel == 1 ? 62 : 70;
    // Counts the pixel data even when write() was given no rows, so that a bare header fits the
    // pixels added later. A 1-bit row of 40 pixels takes (40 + 31) / 32 * 4 = 8 bytes.
    const uint32_t imageSize = uint32_t((width * bitsPerPixel + 31) / 32 * 4 * height);
    out.u8('B');
    out.u8('M');
    out.u32le(headerLength + imageSize);
    out.u32le(0);  // two reserved fields
    out.u32le(headerLength);
    out.u32le(kInfoHeaderSize);
    out.u32le(uint32_t(width));
    out.u32le(uint32_t(height));
    out.u16le(1);
    out.u16le(uint16_t(bitsPerPixel));
    out.u32le(bitsPerPixel == 1 ? 0 : 3);
    out.u32le(imageSize);
    for (int i = 0; i < 4; ++i) out.u32le(0);  // resolutions and colour counts
    if (bitsPerPixel == 1) {
        // Entry 0, then entry 1: swapping them exchanges black and white without touching a pixel.
        out.u32le(reversed ? 0x00FFFFFF : 0);
        out.u32le(reversed ? 0 : 0x00FFFFFF);
    } else {
        for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu, 0u}) out.u32le(mask);
    }
}

int write(unsigned long width, unsigned long height, int bitsPerPixel, const unsigned char* rows, unsigned char** out,
          int* outLength, bool reversed) {
    if (!out || !outLength || (bitsPerPixel != 1 && bitsPerPixel != 16)) return kBmpRefused;
    // Input rows have to end on a byte boundary: 16 one-bit pixels pass, 12 are refused.
    if (width * bitsPerPixel % 8 != 0) return kBmpRefused;
    const size_t rowBytes = width * bitsPerPixel / 8;
    const size_t stride = (width * bitsPerPixel + 31) / 32 * 4;
    const size_t headerLength = bitsPerPixel == 1 ? 62 : 70;
    const size_t pixelBytes = rows ? stride * height : 0;
    if (width > kBmpWriteLimit * 8 || height > kBmpWriteLimit || headerLength + pixelBytes > kBmpWriteLimit)
        return kBmpRefused;
    platform::ByteWriter header;
    writeHeader(header, width, height, bitsPerPixel, reversed);
    // Zeroed memory supplies the pad bytes: 24 one-bit pixels fill 3 bytes of a 4-byte row.
    auto* bmp = static_cast<unsigned char*>(std::calloc(headerLength + pixelBytes, 1));
    if (!bmp) return kBmpRefused;
    std::memcpy(bmp, header.bytes().data(), headerLength);
    for (size_t r = 0; rows && r < height; ++r)
        std::memcpy(bmp + headerLength + r * stride, rows + (height - 1 - r) * rowBytes, rowBytes);
    *out = bmp;
    *outLength = int(headerLength + pixelBytes);
    return kBmpOk;
}

}  // namespace

int iBmp_ParseHeader(const unsigned char* input, size_t length, unsigned char* magic, unsigned long* width,
                     unsigned long* height, const unsigned char** pixels) {
    if (!input || !magic || !width || !height || !pixels) return kBmpRefused;
    platform::ByteCursor in(std::span<const uint8_t>(input, length));
    auto b = in.u8(), m = in.u8();
    if (!b || !m || *b != 'B' || *m != 'M' || !in.skip(8)) return kBmpRefused;
    auto offset = in.u32le();
    // Passes the info header's size. Input that ends within the offset fails here too, so the
    // offset is present where it is read below.
    if (!in.skip(4)) return kBmpRefused;
    auto w = in.u32le(), h = in.u32le();
    // Sizes and offset are taken as unsigned numbers below 2^31.
    if (!w || !h || *offset >= 0x80000000u || *w >= 0x80000000u || *h >= 0x80000000u) return kBmpRefused;
    // An offset equal to the length passes; whether enough pixel bytes follow is for the caller to
    // check.
    if (*offset > length) return kBmpRefused;
    magic[0] = 'B';
    magic[1] = 'M';
    *width = *w;
    *height = *h;
    *pixels = input + *offset;
    return kBmpOk;
}

int iBmp_Write(unsigned long width, unsigned long height, int bitsPerPixel, const unsigned char* rows,
               unsigned char** out, int* outLength) {
    return write(width, height, bitsPerPixel, rows, out, outLength, false);
}

int iBmp_Write_Reverse(unsigned long width, unsigned long height, int bitsPerPixel, const unsigned char* rows,
                       unsigned char** out, int* outLength) {
    return write(width, height, bitsPerPixel, rows, out, outLength, true);
}

void iBmp_Release(unsigned char* bmp) { std::free(bmp); }

}  // namespace pos
