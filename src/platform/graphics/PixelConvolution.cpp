/*
 * Applies weighted neighbourhood sums to four-byte pixels in place, or to a plane of floats into a
 * new vector. Both functions read from the untouched input and write elsewhere, so results never
 * feed into later sums. The kernel is laid over the image as given, without being mirrored.
 */
#include "platform/graphics/PixelConvolution.h"

#include <algorithm>

namespace platform {

bool PixelConvolution::convolveWithBias(std::vector<uint8_t>& pixels, int width, int height,
                                        const std::vector<int>& kernel, int kernelHeight, int kernelWidth,
                                        int divisor, int bias) {
    if (width <= 0 || height <= 0 || divisor == 0 || kernelHeight % 2 == 0 || kernelWidth % 2 == 0) return false;
    // The buffer may be longer than the picture; the surplus bytes are kept.
    if (pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return false;
    if (kernel.size() != static_cast<size_t>(kernelHeight) * static_cast<size_t>(kernelWidth)) return false;
    // Pixels nearer to an edge than these radii are skipped. A kernel larger than the image
    // therefore changes nothing and still returns true.
    const int ry = kernelHeight / 2, rx = kernelWidth / 2;
    std::vector<uint8_t> out = pixels;
    for (int y = ry; y < height - ry; ++y) {
        for (int x = rx; x < width - rx; ++x) {
            long sums[4] = {0, 0, 0, 0};
            for (int ky = 0; ky < kernelHeight; ++ky) {
                const uint8_t* row = pixels.data() + (static_cast<size_t>(y + ky - ry) * static_cast<size_t>(width)) * 4;
                for (int kx = 0; kx < kernelWidth; ++kx) {
                    const int weight = kernel[static_cast<size_t>(ky * kernelWidth + kx)];
                    const uint8_t* p = row + static_cast<size_t>(x + kx - rx) * 4;
                    for (int c = 0; c < 4; ++c) sums[c] += static_cast<long>(weight) * p[c];
                }
            }
            uint8_t* o = out.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            // The bias is added before the division: a sum of 1000 with bias 10 and divisor 9
            // gives 1010 / 9 = 112. The clamp precedes the cast, which would otherwise wrap.
            for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(std::clamp((sums[c] + bias) / divisor, 0L, 255L));
        }
    }
    pixels.swap(out);
    return true;
}

// The plane must hold at least width * height values, as no size is checked. Sums are not clamped
// and may be negative.
std::vector<float> PixelConvolution::filter3x3(const std::vector<float>& plane, int width, int height,
                                               const float kernel[9]) {
    std::vector<float> out(plane.size(), 0.0f);
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            float sum = 0;
            for (int ky = 0; ky < 3; ++ky)
                for (int kx = 0; kx < 3; ++kx)
                    sum += kernel[ky * 3 + kx] * plane[static_cast<size_t>((y + ky - 1) * width + (x + kx - 1))];
            out[static_cast<size_t>(y * width + x)] = sum;
        }
    return out;
}

}  // namespace platform
