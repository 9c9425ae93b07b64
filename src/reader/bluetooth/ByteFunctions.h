#pragma once
// Small byte functions of the link: hex text in and out, text insertion, and the XOR check byte.
#include <cstddef>
#include <cstdint>

namespace pos {

// Two upper-case hex digits per byte while they fit in the capacity (no terminator is written).
// Returns the number of characters written.
int BytesToHexString(const uint8_t* bytes, int count, char* output, int capacity);

// output = text[0, position) + inserted + text[position, length). Returns the new length, or -1
// (writing nothing) when it exceeds the capacity or the position lies beyond the text.
int InsertString(const char* text, int length, int position, const char* inserted, int insertedLength,
                 char* output, int capacity);

// Converts successive pairs of hex characters while a whole pair remains and the output has room.
// Returns the number of bytes written; a pair that is not hex ends the conversion.
int HexStringToBytes(const char* text, int length, uint8_t* output, int capacity);

// Exclusive or of the bytes as a signed 8-bit value widened to int; 0 for null or count < 1.
int CalcLRC(const uint8_t* bytes, int count);

}  // namespace pos
