#pragma once
// Parses the header of a raw portable bitmap ("P4") handed to the JBIG layer for compression.
#include <cstddef>

namespace pos {

constexpr int kPbmOk = 0;
constexpr int kPbmNotPbm = 1;
constexpr int kPbmZeroSize = 139;
// Width and height are written with at most this many digits.
constexpr size_t kPbmMaxDigits = 4;

// "P4", one separator byte, the width digits, a space or line feed, the height digits, a
// line feed, then the rows. kPbmNotPbm for another magic, a missing separator or a number
// longer than kPbmMaxDigits digits; kPbmZeroSize when the width or the height reads as 0.
[[nodiscard]] int iPbm_ParseHeader(const unsigned char* input, size_t length, unsigned char* magic,
                                   unsigned long* width, unsigned long* height, const unsigned char** rows);

}  // namespace pos
