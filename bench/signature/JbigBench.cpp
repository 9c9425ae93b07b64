// Compression and decompression of a 256 x 80 signature per second through the JBIG layer,
// against JBIG-KIT called directly with the same options in the same run; also the whole
// image-to-JBIG conversion. Prints rates and the layer's time as a ratio of the direct call.
extern "C" {
#include <jbig.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/JBIGUtil.h"
#include "signature/JBIG/JbigCodec.h"

namespace {

// A row is 256 / 8 = 32 bytes, already a multiple of four, so the same plane serves JBIG-KIT and a
// BMP without row padding. The width must stay divisible by 8, and by 32 for the BMP.
constexpr int kWidth = 256, kHeight = 80, kRowBytes = kWidth / 8;
constexpr int kRounds = 5000;

double secondsFor(int rounds, const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A wavy stroke three pixels thick, 1 for ink.
std::vector<unsigned char> signaturePlane() {
    std::vector<unsigned char> plane(kRowBytes * kHeight, 0);
    for (int x = 10; x < 246; ++x) {
        // The centre stays between rows 15 and 65, so the three-row stroke touches rows 14 to 66
        // at most and never leaves the 80-row plane.
        const int centre = int(40 + 25 * std::sin(x / 11.0));
        // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x80 >> 2 =
        // 0x20.
        for (int y = centre - 1; y <= centre + 1; ++y) plane[y * kRowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    return plane;
}

std::vector<unsigned char> bmpOf(const std::vector<unsigned char>& plane) {
    platform::ByteWriter out;
    out.u8('B');
    out.u8('M');
    // The pixels start at byte 62: a 14-byte file header, a 40-byte info header and two 4-byte
    // palette entries. With 80 * 32 = 2560 bytes of pixels the file size is 2622.
    for (uint32_t v : {uint32_t(62 + plane.size()), 0u, 62u, 40u, uint32_t(kWidth), uint32_t(kHeight)}) out.u32le(v);
    out.u16le(1);
    out.u16le(1);
    // Six zero words finish the info header, then come the two palette entries: 0 is black and 1
    // is white.
    for (int i = 0; i < 8; ++i) out.u32le(i == 7 ? 0x00FFFFFF : 0);
    out.append(plane);
    return out.take();
}

// The encoder hands over its output in pieces, so each piece is appended; file is the vector given
// to jbg_enc_init.
void collect(unsigned char* start, size_t length, void* file) {
    auto* out = static_cast<std::vector<unsigned char>*>(file);
    out->insert(out->end(), start, start + length);
}

// Taking the plane by value gives JBIG-KIT the writable pointer it asks for; that copy is part of
// the direct time.
std::vector<unsigned char> encodeDirectly(std::vector<unsigned char> plane) {
    std::vector<unsigned char> bie;
    bie.reserve(4096);
    unsigned char* planes[1] = {plane.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, kWidth, kHeight, 1, planes, collect, &bie);
    // The options must be set between init and out. At 7 lines a stripe, 80 rows make 12 stripes,
    // the last with 3 lines.
    jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON, 7, 8, 0);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return bie;
}

size_t decodeDirectly(std::vector<unsigned char> bie) {
    jbg_dec_state state;
    jbg_dec_init(&state);
    size_t used = 0;
    jbg_dec_in(&state, bie.data(), bie.size(), &used);
    // The size has to be read before jbg_dec_free releases the state.
    const size_t size = jbg_dec_getsize(&state);
    jbg_dec_free(&state);
    return size;
}

std::shared_ptr<platform::Image> signatureImage(const std::vector<unsigned char>& plane) {
    // Everything starts as opaque white; ink then clears only the three colour bytes, leaving
    // alpha at 255.
    std::vector<uint8_t> rgba(kWidth * kHeight * 4, 255);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (plane[y * kRowBytes + x / 8] & (0x80 >> (x % 8)))
                for (int c = 0; c < 3; ++c) rgba[(y * kWidth + x) * 4 + c] = 0;
    return platform::Image::fromPixels(kWidth, kHeight, rgba);
}

// Both times are seconds for the same number of rounds: 5000 rounds in 0.5 s against 0.4 s print
// 10000/s, 12500/s and a ratio of 1.25.
void report(const char* what, int rounds, double layer, double direct) {
    std::printf("%-13s layer %9.0f/s   JBIG-KIT direct %9.0f/s   ratio (layer time / direct) %.2f\n", what,
                rounds / layer, rounds / direct, layer / direct);
}

}  // namespace

int main() {
    const auto plane = signaturePlane();
    const auto bmp = bmpOf(plane);
    const auto bie = encodeDirectly(plane);
    // Adding up the result sizes uses every result, so the compiler cannot drop the timed work.
    size_t sink = 0;

    const double layerCompress = secondsFor(kRounds, [&] {
        unsigned char* out = nullptr;
        int length = 0;
        if (pos::iJbig_Compression(bmp.data(), bmp.size(), &out, &length) == 0) sink += size_t(length);
        // The layer's buffer is released in each round, and the release is timed too; free accepts
        // the null left when nothing was allocated.
        std::free(out);
    });
    const double directCompress = secondsFor(kRounds, [&] { sink += encodeDirectly(plane).size(); });
    const double layerDecompress = secondsFor(kRounds, [&] {
        unsigned char* out = nullptr;
        int length = 0;
        if (pos::iJbig_Decompression(bie.data(), int(bie.size()), &out, &length) == 0) sink += size_t(length);
        std::free(out);
    });
    const double directDecompress = secondsFor(kRounds, [&] { sink += decodeDirectly(bie); });

    auto image = signatureImage(plane);
    constexpr int kImageRounds = 200;
    const double wholeConversion =
        secondsFor(kImageRounds, [&] { sink += pos::JBIGUtil::JBIGCompressColorReverse(image)->size(); });

    std::printf("256 x 80 signature, %zu-byte BIE, %d rounds\n", bie.size(), kRounds);
    report("compression", kRounds, layerCompress, directCompress);
    report("decompression", kRounds, layerDecompress, directDecompress);
    std::printf("image to colour-reversed JBIG (pixel reads included): %.0f/s\n", kImageRounds / wholeConversion);
    // The exit code is 0 as soon as some step yielded bytes, and 1 when the sum is zero.
    return sink == 0;
}
