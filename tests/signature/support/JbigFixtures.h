#pragma once
// Inputs for the JBIG layer: BMP and PBM file images of a bit plane, and BIEs made by
// JBIG-KIT directly, so the layer's refusals can be shown on well-formed entities.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace pos::test {

// A BMP file image with the given header fields; the rows follow the 62-byte header.
platform::Bytes bmpFile(uint32_t width, uint32_t height, const platform::Bytes& rows, uint32_t pixelOffset = 62);
// "P4" with the given size texts and rows.
platform::Bytes pbmFile(const std::string& width, const std::string& height, const platform::Bytes& rows);
// A plane of (width + 7) / 8 bytes per row with a recognisable pattern.
platform::Bytes patternPlane(uint32_t width, uint32_t height);
// The plane coded by JBIG-KIT with its default options.
platform::Bytes encodeDirectly(uint32_t width, uint32_t height, const platform::Bytes& plane);

// Calls the layer and hands back its result code and output (freed here).
struct CodecResult {
    int code = 0;
    platform::Bytes out;
};
CodecResult compress(const platform::Bytes& input);
CodecResult decompress(const platform::Bytes& bie, bool reverse = false);

}  // namespace pos::test
