#pragma once
// Compresses a one-plane bitmap (a PBM or BMP file image) into a JBIG1 bi-level image
// entity and decompresses one back into a 1-bit BMP, on JBIG-KIT. Every call keeps its own
// state, so calls may run at once on several threads. Buffers handed out are freed by the
// caller with free().
#include <cstddef>

namespace pos {

// Compression results.
constexpr int kJbigCompressOk = 0;
constexpr int kJbigCompressNullArgument = -1;
constexpr int kJbigCompressNoBuffer = -255;
constexpr int kJbigCompressBadInput = 1;
// The bit plane, or the coded image, is larger than kJbigBufferSize.
constexpr int kJbigCompressTooLarge = -254;

// Decompression results.
constexpr int kJbigDecompressOk = 0;
constexpr int kJbigDecompressNullArgument = 139;
constexpr int kJbigDecompressNoBuffer = 142;
constexpr int kJbigDecompressFailed = 1;

// Size of the output buffer of both directions.
constexpr size_t kJbigBufferSize = 0x28000;

[[nodiscard]] int iJbig_Compression(const unsigned char* input, size_t inputLength, unsigned char** out,
                                    int* outLength);
// The BMP's palette makes a 1 bit white.
[[nodiscard]] int iJbig_Decompression(const unsigned char* bie, int bieLength, unsigned char** out, int* outLength);
// The BMP's palette makes a 1 bit black.
[[nodiscard]] int iJbig_Decompression_Reverse(const unsigned char* bie, int bieLength, unsigned char** out,
                                              int* outLength);

}  // namespace pos
