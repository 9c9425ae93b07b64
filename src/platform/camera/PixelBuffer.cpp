/*
 * Makes bi-planar video-range frames from RGBA pictures and gives access to their planes under a
 * lock count. fromImage scales the picture when its size differs, writes one luma byte per pixel
 * and averages chroma over blocks of two by two pixels. A reader takes lockBaseAddress, goes on
 * only if it returned true, fetches plane addresses, then calls unlockBaseAddress. The count is
 * atomic, so several readers can hold it at once.
 */
#include "platform/camera/PixelBuffer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Rounds before clamping, so 234.6 becomes 235, and a value outside 0..255 sticks at the nearer
// end instead of wrapping in the cast.
uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Video-range conversion of one pixel (ITU-R BT.601).
void toYCbCr(const uint8_t* rgba, double& y, double& cb, double& cr) {
    double r = rgba[0], g = rgba[1], b = rgba[2];
    // White gives 16 + 219.859 * 255 / 256, about 235, and black gives 16. The chroma factors
    // below add up to zero, so every grey gets 128 in both.
    y = 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256;
    cb = 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256;
    cr = 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256;
}

}  // namespace

PixelBuffer::PixelBuffer(uint32_t format, int width, int height, std::vector<Plane> planes)
    : format_(format), width_(width), height_(height), planes_(std::move(planes)) {}

std::shared_ptr<PixelBuffer> PixelBuffer::fromImage(const Image& picture, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    auto scaled = picture.pixelWidth() == width && picture.pixelHeight() == height
                      ? nullptr
                      : picture.withScale(1)->scaledTo({static_cast<double>(width), static_cast<double>(height)});
    const std::vector<uint8_t> rgba = scaled ? scaled->rgbaPixels() : picture.rgbaPixels();
    // The loops below index four bytes for every pixel, so fewer bytes than that would be read
    // past the end.
    if (rgba.size() < static_cast<size_t>(width) * height * 4)
        return nullptr;
    Plane luma{width, height, static_cast<size_t>(width), std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    // Rounds up so an odd last column or row still has a chroma cell: width 5 gives 3 cells, the
    // last one covering a single pixel column.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    Plane chroma{cw, ch, static_cast<size_t>(cw) * 2, std::vector<uint8_t>(static_cast<size_t>(cw) * 2 * ch)};
    std::vector<double> sumCb(static_cast<size_t>(cw) * ch), sumCr(sumCb.size()), count(sumCb.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double Y, Cb, Cr;
            toYCbCr(&rgba[(static_cast<size_t>(y) * width + x) * 4], Y, Cb, Cr);
            luma.bytes[static_cast<size_t>(y) * width + x] = clampByte(Y);
            // Pixel (3, 2) with cw 2 falls in cell 1 * 2 + 1 = 3.
            size_t c = static_cast<size_t>(y / 2) * cw + x / 2;
            sumCb[c] += Cb;
            sumCr[c] += Cr;
            count[c] += 1;
        }
    }
    // The rounded-up cell counts leave at least one pixel in each cell, so the division never
    // meets a zero count.
    for (size_t c = 0; c < count.size(); ++c) {
        chroma.bytes[c * 2] = clampByte(sumCb[c] / count[c]);
        chroma.bytes[c * 2 + 1] = clampByte(sumCr[c] / count[c]);
    }
    std::vector<Plane> planes;
    planes.push_back(std::move(luma));
    planes.push_back(std::move(chroma));
    return std::make_shared<PixelBuffer>(kFormat420YpCbCr8BiPlanarVideoRange, width, height, std::move(planes));
}

size_t PixelBuffer::bytesPerRowOfPlane(size_t plane) const {
    return plane < planes_.size() ? planes_[plane].bytesPerRow : 0;
}

int PixelBuffer::heightOfPlane(size_t plane) const { return plane < planes_.size() ? planes_[plane].height : 0; }

int PixelBuffer::widthOfPlane(size_t plane) const { return plane < planes_.size() ? planes_[plane].width : 0; }

size_t PixelBuffer::dataSizeOfPlane(size_t plane) const {
    return plane < planes_.size() ? planes_[plane].bytes.size() : 0;
}

bool PixelBuffer::lockBaseAddress() {
    // A refused lock leaves the count alone; unlocking after it would take away another reader's
    // lock.
    if (lockFails_.load())
        return false;
    locks_.fetch_add(1);
    return true;
}

void PixelBuffer::unlockBaseAddress() {
    int held = locks_.load();
    // A failed exchange reloads held, so the step is retried from the current count. Stopping at
    // zero keeps a surplus unlock from making the count negative.
    while (held > 0 && !locks_.compare_exchange_weak(held, held - 1)) {
    }
}

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const {
    if (locks_.load() == 0 || plane >= planes_.size() || planes_[plane].bytes.empty())
        return nullptr;
    return planes_[plane].bytes.data();
}

}  // namespace platform
