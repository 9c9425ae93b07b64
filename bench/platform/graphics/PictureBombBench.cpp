// Time and peak memory of reading hostile pictures: a progressive JPEG of 10,000 empty scans
// in 100 KB (refused), a GIF whose first picture is 4 x 4 followed by 200 pictures declaring
// 4096 x 4096 each (its first picture decoded, the others never read), and a BMP declaring
// 16000 x 16000 in 118 bytes (refused). Prints the wall time of each and how far the
// process's peak resident size grew while reading it.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/ByteWriter.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFileDecoder.h"

namespace {

using platform::Bytes;
using platform::ByteWriter;

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Bytes jpegOfEmptyScans(int scans) {
    ByteWriter out;
    for (uint16_t v : {0xFFD8, 0xFFDB, 67}) out.u16be(v);
    out.u8(0);
    for (int i = 0; i < 64; ++i) out.u8(1);
    for (uint16_t v : {0xFFC2, 11}) out.u16be(v);
    out.u8(8);
    out.u16be(1024);
    out.u16be(1024);
    for (uint8_t v : {1, 1, 0x11, 0}) out.u8(v);
    for (int scan = 0; scan < scans; ++scan) {
        for (uint16_t v : {0xFFDA, 8}) out.u16be(v);
        for (uint8_t v : {1, 1, 0, 0, 0, 0x10}) out.u8(v);
    }
    out.u16be(0xFFD9);
    return out.take();
}

// Each picture's pixels are only clear codes (3-bit codes of a 2-colour table) and an end code.
Bytes gifOfManyFrames(int frames) {
    ByteWriter out;
    for (char c : std::string("GIF89a")) out.u8(uint8_t(c));
    out.u16le(4096);
    out.u16le(4096);
    for (uint8_t v : {0x80, 0, 0, 0, 0, 0, 255, 255, 255}) out.u8(v);
    for (int frame = 0; frame <= frames; ++frame) {
        const uint16_t side = frame == 0 ? 4 : 4096;
        out.u8(0x2C);
        for (uint16_t v : {uint16_t(0), uint16_t(0), side, side}) out.u16le(v);
        out.u8(0);
        out.u8(2);
        Bytes packed;
        if (frame == 0) {
            // Sixteen times a clear code and pixel 1, then the end code.
            uint32_t bits = 0, count = 0;
            for (int i = 0; i <= 32; ++i) {
                const uint32_t code = i == 32 ? 5 : (i % 2 == 0 ? 4 : 1);
                bits |= code << count;
                count += 3;
                while (count >= 8) {
                    packed.push_back(uint8_t(bits));
                    bits >>= 8;
                    count -= 8;
                }
            }
            if (count) packed.push_back(uint8_t(bits));
        } else {
            packed = {0x2C};  // clear, end
        }
        out.u8(uint8_t(packed.size()));
        out.append(packed);
        out.u8(0);
    }
    out.u8(0x3B);
    return out.take();
}

Bytes bmpOfUnwrittenRows() {
    ByteWriter out;
    out.u8('B');
    out.u8('M');
    for (uint32_t v : {54u + 768000000u, 0u, 54u, 40u, 16000u, 16000u}) out.u32le(v);
    out.u16le(1);
    out.u16le(24);
    for (uint32_t v : {0u, 768000000u, 0u, 0u, 0u, 0u}) out.u32le(v);
    Bytes bytes = out.take();
    bytes.resize(118, 0);
    return bytes;
}

template <typename Read>
void measure(const char* what, size_t bytes, Read read) {
    const long before = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    const bool decoded = read();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-44s %7zu bytes  %-9s %9.1f ms  peak +%ld KB\n", what, bytes, decoded ? "decoded" : "refused", ms,
                peakKilobytes() - before);
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / ("picture-bomb-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto onDisk = [&](const char* name, const Bytes& bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const Bytes jpeg = jpegOfEmptyScans(10000);
    measure("JPEG, 10000 empty scans of 1024 x 1024", jpeg.size(),
            [&] { return platform::Image::fromData(jpeg) != nullptr; });
    const Bytes gif = gifOfManyFrames(200);
    const auto gifPath = onDisk("frames.gif", gif);
    measure("GIF, 4 x 4 then 200 frames of 4096 x 4096", gif.size(),
            [&] { return platform::ImageFileDecoder::decode(gifPath, platform::ImageFileType::GIF) != nullptr; });
    const Bytes bmp = bmpOfUnwrittenRows();
    const auto bmpPath = onDisk("huge.bmp", bmp);
    measure("BMP, 16000 x 16000 in 118 bytes", bmp.size(),
            [&] { return platform::ImageFileDecoder::decode(bmpPath, platform::ImageFileType::BMP) != nullptr; });
    std::filesystem::remove_all(folder);
    return 0;
}
