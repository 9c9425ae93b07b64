/*
 * Turns a signature's base64 text into one byte per pixel and writes such pixels out as a PNG.
 * Decoding runs in stages, from base64 through the fixed header to the JBIG stream, and the first
 * stage that fails ends it with a reason and no pixels. The header's width and height serve only
 * as a cross-check on the decoded image. Calls share nothing, since the decoder's state lives
 * inside one of them.
 */
#include "sim/host/SignatureImage.h"

// JBIG-KIT's header declares C functions without a C++ guard.
extern "C" {
#include <jbig.h>
}

#include "platform/foundation/Base64.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"

namespace sim {

namespace {

SignatureImage::Decoded malformed(std::string reason) { return {std::nullopt, std::move(reason)}; }

// The decoder's state, freed on every way out.
struct JbigDecoder {
    JbigDecoder() { jbg_dec_init(&state); }
    ~JbigDecoder() { jbg_dec_free(&state); }
    // A copy would hold the same buffers, and both destructors would free them.
    JbigDecoder(const JbigDecoder&) = delete;
    JbigDecoder& operator=(const JbigDecoder&) = delete;
    jbg_dec_state state;
};

// Width and height from the image's own header (bytes 4 to 11, big-endian).
std::optional<std::pair<uint32_t, uint32_t>> jbigSize(const platform::Bytes& jbig) {
    platform::ByteCursor cursor(jbig);
    if (!cursor.skip(4)) return std::nullopt;
    const auto width = cursor.u32be();
    const auto height = cursor.u32be();
    if (!width || !height) return std::nullopt;
    return std::make_pair(*width, *height);
}

}  // namespace

SignatureImage::Decoded SignatureImage::decode(const std::string& base64, std::optional<int64_t> declaredLength) {
    const auto bytes = platform::Base64::decodeStrict(base64);
    if (!bytes) return malformed("image is no base64");
    // The size is compared as a signed number, so a negative length matches nothing; a missing one
    // is refused too.
    if (!declaredLength || *declaredLength != static_cast<int64_t>(bytes->size()))
        return malformed("imageLen is not the image's length");
    return decodeBytes(*bytes);
}

SignatureImage::Decoded SignatureImage::decodeBytes(const platform::Bytes& bytes) {
    const auto header = readHeader(bytes);
    if (!header) return malformed("no one-bit BMP header");
    // readHeader has already required 62 bytes, so the start is in range; an empty rest fails the
    // JBIG length check.
    Decoded decoded = decodeJbig(platform::Bytes(bytes.begin() + kHeaderLength, bytes.end()));
    if (decoded.pixels && (decoded.pixels->width != header->width || decoded.pixels->height != header->height))
        return malformed("the header's size is not the image's");
    return decoded;
}

std::optional<SignatureImage::HeaderSize> SignatureImage::readHeader(const platform::Bytes& bytes) {
    platform::ByteCursor cursor(bytes);
    const auto magic = cursor.bytes(2);
    const bool sized = cursor.skip(8);
    const auto offset = cursor.u32le();
    const auto infoSize = cursor.u32le();
    const auto width = cursor.u32le();
    const auto height = cursor.u32le();
    const auto planes = cursor.u16le();
    const auto bits = cursor.u16le();
    // The reads above cover 30 bytes, so a size of at least 62 means they all had data and the
    // values below can be dereferenced.
    if (!magic || !sized || !bits || bytes.size() < kHeaderLength) return std::nullopt;
    if (*magic != platform::Bytes{'B', 'M'} || *offset != kHeaderLength || *infoSize != 40 || *planes != 1 || *bits != 1)
        return std::nullopt;
    // A height stored as negative stays negative here and so never equals the decoded height.
    return HeaderSize{static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
}

// Takes its own copy because jbg_newlen rewrites the height in the buffer.
SignatureImage::Decoded SignatureImage::decodeJbig(platform::Bytes jbig) {
    if (jbig.size() < 20) return malformed("JBIG header cut short");
    // A variable-length image announces its final height in a marker; fold it into the header
    // first so the bound below sees the real size.
    if ((jbig[19] & JBG_VLENGTH) != 0 && jbg_newlen(jbig.data(), jbig.size()) != JBG_EOK)
        return malformed("JBIG height marker is broken");
    const auto size = jbigSize(jbig);
    // The sides are tested first, which keeps the 32-bit product from overflowing. At the full
    // width of 4096 a row takes 512 bytes, so at most 320 rows pass.
    if (!size || size->first == 0 || size->second == 0 || size->first > kMaxSide || size->second > kMaxSide ||
        (size->first + 7) / 8 * size->second > kMaxPlaneBytes)
        return malformed("JBIG image size out of bounds");
    JbigDecoder decoder;
    jbg_dec_maxsize(&decoder.state, kMaxSide, kMaxSide);
    int result = JBG_EAGAIN;
    size_t offset = 0;
    // Data that ends early leaves the result at JBG_EAGAIN, which the check below refuses; bytes
    // after a finished image are not read.
    while (offset < jbig.size() && result == JBG_EAGAIN) {
        size_t used = 0;
        result = jbg_dec_in(&decoder.state, jbig.data() + offset, jbig.size() - offset, &used);
        offset += used;
    }
    if (result != JBG_EOK || jbg_dec_getplanes(&decoder.state) != 1) return malformed("JBIG data does not decode");
    const auto width = static_cast<int>(jbg_dec_getwidth(&decoder.state));
    const auto height = static_cast<int>(jbg_dec_getheight(&decoder.state));
    // The plane belongs to the decoder and goes with it, so the pixels are copied out before
    // returning.
    const unsigned char* plane = jbg_dec_getimage(&decoder.state, 0);
    if (!plane || width <= 0 || height <= 0) return malformed("JBIG data does not decode");
    Pixels pixels{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    // Rows are padded to whole bytes: 100 pixels take 13.
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    for (int row = 0; row < height; ++row) {
        // The image's first row is the picture's bottom row; a light pixel is a 1 bit.
        const unsigned char* bits = plane + stride * static_cast<size_t>(row);
        uint8_t* out = pixels.ink.data() + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width);
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        for (int x = 0; x < width; ++x) out[x] = (bits[x / 8] >> (7 - x % 8) & 1) ? 0 : 1;
    }
    return {std::move(pixels), ""};
}

bool SignatureImage::writePNG(const Pixels& pixels, const std::filesystem::path& path) {
    std::vector<uint8_t> rgba;
    rgba.reserve(pixels.ink.size() * 4);
    for (uint8_t dark : pixels.ink) {
        const uint8_t level = dark ? 0 : 255;
        rgba.insert(rgba.end(), {level, level, level, 255});
    }
    const auto image = platform::Image::fromPixels(pixels.width, pixels.height, rgba);
    const auto png = image ? image->pngData() : std::nullopt;
    return png && platform::Paths::writePrivateFile(path, *png);
}

}  // namespace sim
