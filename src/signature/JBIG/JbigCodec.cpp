#include "signature/JBIG/JbigCodec.h"

// JBIG-KIT's header declares C functions without a C++ guard.
extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/foundation/ByteCursor.h"
#include "platform/graphics/BMPImageReader.h"
#include "signature/JBIG/BmpFile.h"
#include "signature/JBIG/PbmFile.h"
#include "signature/JBIG/SignatureLog.h"

namespace pos {

namespace {

constexpr size_t kBmpHeaderLength = 62;
constexpr size_t kBieHeaderLength = 20;
constexpr unsigned long kStripeLines = 7;

// --- compression ---

struct EncoderOutput {
    unsigned char* buffer = nullptr;
    size_t count = 0;  // bytes the encoder produced, also those that did not fit
};

// Keeps what fits the buffer and counts everything.
void outputSink(unsigned char* start, size_t length, void* context) {
    auto* output = static_cast<EncoderOutput*>(context);
    if (output->buffer && output->count < kJbigBufferSize) {
        const size_t kept = std::min(length, kJbigBufferSize - output->count);
        std::memcpy(output->buffer + output->count, start, kept);
    }
    output->count += length;
}

struct Plane {
    unsigned long width = 0;
    unsigned long height = 0;
    const unsigned char* bits = nullptr;
    size_t available = 0;  // input bytes from bits to the end
};

std::optional<Plane> parseInput(const unsigned char* input, size_t length) {
    unsigned char magic[10] = {};
    Plane plane;
    if (iPbm_ParseHeader(input, length, magic, &plane.width, &plane.height, &plane.bits) != kPbmOk &&
        iBmp_ParseHeader(input, length, magic, &plane.width, &plane.height, &plane.bits) != kBmpOk)
        return std::nullopt;
    if (plane.width == 0 || plane.height == 0) return std::nullopt;  // the encoder needs a pixel
    plane.available = length - size_t(plane.bits - input);
    return plane;
}

void encode(const Plane& plane, size_t planeSize, EncoderOutput& output) {
    // The encoder takes non-const rows: it works on a copy of the caller's bits.
    std::vector<unsigned char> bits(plane.bits, plane.bits + planeSize);
    unsigned char* planes[1] = {bits.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, plane.width, plane.height, 1, planes, outputSink, &output);
    jbg_enc_options(&state, JBG_ILEAVE | JBG_SMID, JBG_TPDON | JBG_TPBON | JBG_DPON, kStripeLines, 8, 0);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
}

// --- decompression ---

struct BieSize {
    unsigned long width = 0;
    unsigned long height = 0;
};

size_t strideOf(unsigned long width) { return (size_t(width) + 31) / 32 * 4; }

// Widths that are whole bytes, a BMP that fits the output buffer, and a size the BMP reader
// takes: a decompression never reports success with output its reader would refuse.
bool acceptable(BieSize size) {
    if (size.width % 8 != 0 || !platform::BMPImageReader::acceptsSize(size.width, size.height)) return false;
    const size_t stride = strideOf(size.width);
    return size.height <= (kJbigBufferSize - kBmpHeaderLength) / stride;
}

// The size of a one-plane entity; null for a short header or more than one plane.
std::optional<BieSize> readBieSize(const std::vector<unsigned char>& bie) {
    platform::ByteCursor in(bie);
    if (!in.skip(2)) return std::nullopt;  // lowest and highest resolution layer
    auto planes = in.u8();
    if (!in.skip(1)) return std::nullopt;
    auto width = in.u32be(), height = in.u32be();
    if (!width || !height || *planes != 1) return std::nullopt;
    return BieSize{*width, *height};
}

bool variableLength(const std::vector<unsigned char>& bie) {
    platform::ByteCursor in(bie);
    if (!in.skip(kBieHeaderLength - 1)) return false;
    auto options = in.u8();
    SignatureLog::debug().log("JBG_LEN:%d", options ? *options & JBG_VLENGTH : 0);
    return options && (*options & JBG_VLENGTH);
}

int decode(jbg_dec_state& state, std::vector<unsigned char>& bie) {
    if (variableLength(bie) && jbg_newlen(bie.data(), bie.size()) != JBG_EOK) return JBG_EINVAL;
    auto size = readBieSize(bie);
    if (!size || !acceptable(*size)) return JBG_EINVAL;
    // The decoder allocates the plane from the header: it may not grow past what was checked.
    jbg_dec_maxsize(&state, size->width, size->height);
    int result = JBG_EAGAIN;
    size_t offset = 0;
    while (offset < bie.size() && result == JBG_EAGAIN) {
        size_t used = 0;
        result = jbg_dec_in(&state, bie.data() + offset, bie.size() - offset, &used);
        offset += used;
    }
    return result;
}

using Writer = int (*)(unsigned long, unsigned long, int, const unsigned char*, unsigned char**, int*);

// Header, then the decoded rows bottom-up with zero pad bytes; the output's length.
std::optional<size_t> buildBmp(const jbg_dec_state& state, Writer writer, unsigned char* output) {
    const BieSize size{jbg_dec_getwidth(&state), jbg_dec_getheight(&state)};
    if (!acceptable(size)) return std::nullopt;
    unsigned char* header = nullptr;
    int headerLength = 0;
    if (writer(size.width, size.height, 1, nullptr, &header, &headerLength) != kBmpOk) return std::nullopt;
    std::memcpy(output, header, kBmpHeaderLength);
    iBmp_Release(header);
    SignatureLog::debug().log("width:%lu,height:%lu", size.width, size.height);
    const unsigned char* plane = jbg_dec_getimage(&state, 0);
    const size_t rowBytes = size.width / 8, stride = strideOf(size.width);
    unsigned char* position = output + kBmpHeaderLength;
    std::memset(position, 0, size.height * stride);  // the pad bytes
    for (unsigned long r = size.height; r-- > 0; position += stride)
        std::memcpy(position, plane + r * rowBytes, rowBytes);
    return kBmpHeaderLength + size.height * stride;
}

int decompress(const unsigned char* bie, int bieLength, unsigned char** out, int* outLength, Writer writer) {
    if (!bie || !out || !outLength) return kJbigDecompressNullArgument;
    if (bieLength < 0) return kJbigDecompressFailed;
    // Only the part holding the BMP is ever written or read: it is zeroed once its size is known.
    auto* output = static_cast<unsigned char*>(std::malloc(kJbigBufferSize));
    if (!output) return kJbigDecompressNoBuffer;
    // jbg_newlen patches the height in place: work on a copy of the caller's bytes.
    std::vector<unsigned char> copy(bie, bie + bieLength);
    jbg_dec_state state;
    jbg_dec_init(&state);
    const int result = decode(state, copy);
    std::optional<size_t> length;
    if (result == JBG_EOK || result == JBG_EOK_INTR) length = buildBmp(state, writer, output);
    jbg_dec_free(&state);
    if (!length) {
        std::free(output);
        return kJbigDecompressFailed;
    }
    *out = output;
    *outLength = int(*length);
    return kJbigDecompressOk;
}

}  // namespace

int iJbig_Compression(const unsigned char* input, size_t inputLength, unsigned char** out, int* outLength) {
    if (!input || !out || !outLength) return kJbigCompressNullArgument;
    // Only the coded bytes are written or read: the rest of the buffer is never cleared.
    auto* buffer = static_cast<unsigned char*>(std::malloc(kJbigBufferSize));
    if (!buffer) return kJbigCompressNoBuffer;
    auto plane = parseInput(input, inputLength);
    if (!plane) {
        std::free(buffer);
        return kJbigCompressBadInput;
    }
    const size_t planeSize = (plane->width + 7) / 8 * plane->height;
    SignatureLog::debug().log("ulwidth:%lu,ulheight:%lu,plane_size:%zu", plane->width, plane->height, planeSize);
    if (planeSize > kJbigBufferSize) {
        std::free(buffer);
        return kJbigCompressTooLarge;
    }
    if (planeSize > plane->available) {
        std::free(buffer);
        return kJbigCompressBadInput;
    }
    EncoderOutput output{buffer, 0};
    encode(*plane, planeSize, output);
    if (output.count > kJbigBufferSize) {
        std::free(buffer);
        return kJbigCompressTooLarge;
    }
    *out = buffer;
    *outLength = int(output.count);
    return kJbigCompressOk;
}

int iJbig_Decompression(const unsigned char* bie, int bieLength, unsigned char** out, int* outLength) {
    return decompress(bie, bieLength, out, outLength, iBmp_Write);
}

int iJbig_Decompression_Reverse(const unsigned char* bie, int bieLength, unsigned char** out, int* outLength) {
    return decompress(bie, bieLength, out, outLength, iBmp_Write_Reverse);
}

}  // namespace pos
