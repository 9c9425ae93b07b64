#pragma once
// Checks a BMP file before it is handed to a decoder that fills missing rows with blank pixels:
// the header must be one of the known forms, declare a size within ImageLimits, and the file
// must hold every row of its pixels (for run-length pictures, records through every row up to
// the end-of-picture mark).
#include <cstdint>
#include <span>

namespace platform {

class BMPFileCheck {
public:
    static bool holdsWholePicture(std::span<const uint8_t> file);

private:
    // Walks run-length records from the pixel data's start; true when the end-of-picture
    // mark is reached inside the file after the records went through all `rows`.
    static bool runsReachTheEnd(std::span<const uint8_t> runs, bool fourBitRuns, uint64_t rows);
};

}  // namespace platform
