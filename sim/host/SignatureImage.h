#pragma once
// The signature a trade request carries as "image": base64 of a 62-byte one-bit BMP header
// followed by the JBIG image of the signature, its rows bottom-up and light pixels 1. Decodes
// it into ink pixels (rows top-down, 1 for a dark pixel) and writes them as a PNG. Nothing in
// the header is trusted: the JBIG image gives the size, bounded before anything is allocated.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

class SignatureImage {
public:
    static constexpr size_t kHeaderLength = 62;
    static constexpr uint32_t kMaxSide = 4096;
    // The largest bit plane taken, as the phone's own codec bounds it.
    static constexpr size_t kMaxPlaneBytes = 163'840;

    struct Pixels {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> ink;
    };
    struct Decoded {
        std::optional<Pixels> pixels;
        std::string reason;  // why there are none
    };

    // `declaredLength` is the request's "imageLen": the byte count before base64.
    static Decoded decode(const std::string& base64, std::optional<int64_t> declaredLength);
    static Decoded decodeBytes(const platform::Bytes& bytes);
    // Dark strokes on white, in a file readable by its owner only (0600).
    static bool writePNG(const Pixels& pixels, const std::filesystem::path& path);

private:
    struct HeaderSize {
        int32_t width = 0;
        int32_t height = 0;
    };
    static std::optional<HeaderSize> readHeader(const platform::Bytes& bytes);
    static Decoded decodeJbig(platform::Bytes jbig);
};

}  // namespace sim
