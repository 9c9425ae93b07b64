#pragma once
// The 1-bit BMP side of the JBIG layer: parsing a BMP file image handed in for compression
// and writing the BMP header of a decompressed image. Return codes as listed below.
#include <cstddef>
#include <cstdint>

namespace pos {

constexpr int kBmpOk = 0;
constexpr int kBmpRefused = 1;
// Largest BMP a writer builds.
constexpr size_t kBmpWriteLimit = 0x100000;

// Reads magic (2 bytes), width, height and where the pixel data start. The pixel offset
// must lie inside the input; kBmpRefused for a null pointer, another magic or a short header.
[[nodiscard]] int iBmp_ParseHeader(const unsigned char* input, size_t length, unsigned char* magic,
                                   unsigned long* width, unsigned long* height, const unsigned char** pixels);

// A BMP of the given size (1 or 16 bits per pixel) in a new buffer released with
// iBmp_Release; with rows (top-down, (width * bits + 7) / 8 bytes each) the picture is
// appended last row first, each row padded to a multiple of 4 bytes. A 1 bit is white.
[[nodiscard]] int iBmp_Write(unsigned long width, unsigned long height, int bitsPerPixel, const unsigned char* rows,
                             unsigned char** out, int* outLength);
// The same with the palette reversed: a 1 bit is black.
[[nodiscard]] int iBmp_Write_Reverse(unsigned long width, unsigned long height, int bitsPerPixel,
                                     const unsigned char* rows, unsigned char** out, int* outLength);
void iBmp_Release(unsigned char* bmp);

}  // namespace pos
