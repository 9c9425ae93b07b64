#pragma once
// A camera frame's pixels: bi-planar 4:2:0 video-range luminance and interleaved chroma
// planes (or planes a test lays out itself), readable while the base address is locked.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform {

class PixelBuffer {
public:
    // '420v': bi-planar 4:2:0, luminance 16..235, chroma 16..240, as the platform numbers it.
    static constexpr uint32_t kFormat420YpCbCr8BiPlanarVideoRange = 0x34323076;

    struct Plane {
        int width = 0, height = 0;
        size_t bytesPerRow = 0;
        std::vector<uint8_t> bytes;
    };

    // The picture scaled to width x height (even sizes) and converted to '420v'; null for an
    // empty size.
    static std::shared_ptr<PixelBuffer> fromImage(const Image& picture, int width, int height);
    // Planes as given, for frames a test builds by hand.
    PixelBuffer(uint32_t format, int width, int height, std::vector<Plane> planes);

    uint32_t pixelFormatType() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t planeCount() const { return planes_.size(); }
    size_t bytesPerRowOfPlane(size_t plane) const;
    int heightOfPlane(size_t plane) const;
    int widthOfPlane(size_t plane) const;
    // The bytes the plane really holds (0 for a plane that does not exist).
    size_t dataSizeOfPlane(size_t plane) const;

    // Read-only locks may be taken from several threads; a failing lock can be scripted.
    [[nodiscard]] bool lockBaseAddress();
    void unlockBaseAddress();
    // Null unless the buffer is locked, or for a plane without bytes.
    const uint8_t* baseAddressOfPlane(size_t plane) const;
    int lockCount() const { return locks_.load(); }
    void setLockFails(bool fails) { lockFails_ = fails; }

private:
    uint32_t format_;
    int width_, height_;
    std::vector<Plane> planes_;
    std::atomic<int> locks_{0};
    std::atomic<bool> lockFails_{false};
};

}  // namespace platform
