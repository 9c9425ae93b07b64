/*
 * Builds image files and coded planes in memory and wraps the JBIG layer's C-style calls, so tests
 * deal only in byte vectors. The file builders write whatever sizes they are given without
 * checking them against the rows, which allows headers that contradict the data. Planes can be
 * coded through the layer or by JBIG-KIT directly, giving the decoder input that the layer did not
 * make.
 */
#include "JbigFixtures.h"

// JBIG-KIT's header declares C functions without a C++ guard.
extern "C" {
#include <jbig.h>
}

#include <cstdlib>

#include "platform/foundation/ByteWriter.h"
#include "signature/JBIG/JbigCodec.h"

namespace pos::test {

platform::Bytes bmpFile(uint32_t width, uint32_t height, const platform::Bytes& rows, uint32_t pixelOffset) {
    platform::ByteWriter out;
    out.u8('B');
    out.u8('M');
    // The rows always start at byte 62: 14 of file header, 40 of info header and two 4-byte
    // palette entries. A different pixelOffset changes only the header field.
    out.u32le(uint32_t(62 + rows.size()));
    out.u32le(0);
    out.u32le(pixelOffset);
    out.u32le(40);
    out.u32le(width);
    out.u32le(height);
    out.u16le(1);
    out.u16le(1);
    for (int i = 0; i < 6; ++i) out.u32le(0);
    out.u32le(0);
    out.u32le(0x00FFFFFF);
    out.append(rows);
    return out.take();
}

platform::Bytes pbmFile(const std::string& width, const std::string& height, const platform::Bytes& rows) {
    std::string header = "P4\n" + width + " " + height + "\n";
    platform::Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    return bytes;
}

platform::Bytes patternPlane(uint32_t width, uint32_t height) {
    const size_t rowBytes = (width + 7) / 8;
    platform::Bytes plane(rowBytes * height);
    // The sum wraps at 256. For width 256 a row has 32 bytes, and byte 2 of row 1 is 7 + 26 = 33.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t((i / rowBytes) * 7 + (i % rowBytes) * 13);
    return plane;
}

namespace {

void collect(unsigned char* start, size_t length, void* file) {
    // JBIG-KIT delivers the entity in pieces, so each one is appended.
    auto* out = static_cast<platform::Bytes*>(file);
    out->insert(out->end(), start, start + length);
}

}  // namespace

platform::Bytes encodeDirectly(uint32_t width, uint32_t height, const platform::Bytes& plane) {
    platform::Bytes copy = plane, bie;
    unsigned char* planes[1] = {copy.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, width, height, 1, planes, collect, &bie);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return bie;
}

CodecResult compress(const platform::Bytes& input) {
    unsigned char* out = nullptr;
    int length = 0;
    CodecResult result;
    result.code = iJbig_Compression(input.data(), input.size(), &out, &length);
    // A failed call leaves the result empty; the buffer is freed either way, and free accepts
    // null.
    if (result.code == kJbigCompressOk) result.out.assign(out, out + length);
    std::free(out);
    return result;
}

CodecResult decompress(const platform::Bytes& bie, bool reverse) {
    unsigned char* out = nullptr;
    int length = 0;
    CodecResult result;
    result.code = reverse ? iJbig_Decompression_Reverse(bie.data(), int(bie.size()), &out, &length)
                          : iJbig_Decompression(bie.data(), int(bie.size()), &out, &length);
    if (result.code == kJbigDecompressOk) result.out.assign(out, out + length);
    std::free(out);
    return result;
}

}  // namespace pos::test
