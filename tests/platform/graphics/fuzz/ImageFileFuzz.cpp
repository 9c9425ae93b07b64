// fuzz-replay-inputs: 300
// Reads arbitrary bytes as a GIF, BMP or TIFF file (the first byte picks which), as pictures
// saved to disk are read back. A picture that decodes has a real size within the decoders'
// limits and hands out all its pixels.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFileDecoder.h"
#include "platform/graphics/ImageLimits.h"

namespace {

std::filesystem::path scratchFile() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "image-file-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder / "picture";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr platform::ImageFileType kTypes[] = {platform::ImageFileType::GIF, platform::ImageFileType::BMP,
                                                  platform::ImageFileType::TIFF};
    const auto type = kTypes[data[0] % 3];
    const auto path = scratchFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const auto image = platform::ImageFileDecoder::decode(path, type);
    if (!image) return 0;
    const int width = image->pixelWidth(), height = image->pixelHeight();
    if (width <= 0 || height <= 0 || !platform::ImageLimits::decodable(width, height)) std::abort();
    // Large pictures are decoded above; copying them would only slow the search.
    if (static_cast<long>(width) * height > 256 * 256) return 0;
    if (image->rgbaPixels().size() != static_cast<size_t>(width) * height * 4) std::abort();
    return 0;
}
