// Feeds arbitrary bytes to the host's readers of card-trade data: the chip's TLV list and the
// signature image (one-bit BMP header and JBIG). The first input byte picks the reader. Neither
// may crash, and a decoded signature must be as large as it says and within the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sim/host/EmvTlv.h"
#include "sim/host/SignatureImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const platform::Bytes input(data + 1, data + size);
    if (data[0] & 1) {
        const auto elements = sim::EmvTlv::parse(input);
        if (elements)
            for (const auto& [tag, value] : *elements)
                if (value.size() > input.size()) std::abort();
        return 0;
    }
    const auto decoded = sim::SignatureImage::decodeBytes(input);
    if (decoded.pixels) {
        const auto& pixels = *decoded.pixels;
        if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > static_cast<int>(sim::SignatureImage::kMaxSide) ||
            pixels.ink.size() != static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height))
            std::abort();
    } else if (decoded.reason.empty()) {
        std::abort();
    }
    return 0;
}
