#include "platform/graphics/ImageFilter.h"

#include <pixman.h>

#include <memory>
#include <vector>

namespace platform {

namespace {

struct PixmanImageDeleter {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

PixmanImage wrap(uint8_t* data, size_t width, size_t height, size_t rowBytes) {
    return PixmanImage(pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(width), static_cast<int>(height),
                                                reinterpret_cast<uint32_t*>(data), static_cast<int>(rowBytes)));
}

// Box weights in 16.16 fixed point that add up to exactly one, so that a flat area keeps
// its value: the rounding remainder goes to the taps nearest the centre.
std::vector<pixman_fixed_t> boxWeights(unsigned taps) {
    std::vector<pixman_fixed_t> weights(taps, pixman_fixed_1 / static_cast<pixman_fixed_t>(taps));
    int remainder = pixman_fixed_1 - weights[0] * static_cast<int>(taps);
    for (unsigned i = 0; remainder > 0; ++i, --remainder) {
        const unsigned offset = (i + 1) / 2;
        weights[i % 2 == 0 ? taps / 2 + offset : taps / 2 - offset] += 1;
    }
    return weights;
}

// One pass of a one-dimensional box (a row when horizontal, a column otherwise).
bool convolve(pixman_image_t* source, pixman_image_t* destination, unsigned taps, bool horizontal, int width,
              int height) {
    std::vector<pixman_fixed_t> params{pixman_int_to_fixed(horizontal ? taps : 1),
                                       pixman_int_to_fixed(horizontal ? 1 : taps)};
    const auto weights = boxWeights(taps);
    params.insert(params.end(), weights.begin(), weights.end());
    if (!pixman_image_set_filter(source, PIXMAN_FILTER_CONVOLUTION, params.data(), static_cast<int>(params.size())))
        return false;
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0, width, height);
    return true;
}

bool usable(const ImageBuffer& b) {
    return b.data && b.width > 0 && b.height > 0 && b.rowBytes >= b.width * 4 && b.rowBytes % 4 == 0 &&
           reinterpret_cast<uintptr_t>(b.data) % 4 == 0;
}

}  // namespace

bool ImageFilter::boxConvolve(const ImageBuffer& source, const ImageBuffer& destination, unsigned kernelHeight,
                              unsigned kernelWidth) {
    if (!usable(source) || !usable(destination)) return false;
    if (source.width != destination.width || source.height != destination.height) return false;
    if (kernelHeight % 2 == 0 || kernelWidth % 2 == 0) return false;
    // The box is separable: a row pass into a scratch buffer, then a column pass.
    const size_t w = source.width, h = source.height;
    std::vector<uint32_t> scratch(w * h);
    auto src = wrap(source.data, w, h, source.rowBytes);
    auto mid = wrap(reinterpret_cast<uint8_t*>(scratch.data()), w, h, w * 4);
    auto dst = wrap(destination.data, w, h, destination.rowBytes);
    if (!src || !mid || !dst) return false;
    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    return convolve(src.get(), mid.get(), kernelWidth, true, iw, ih) &&
           convolve(mid.get(), dst.get(), kernelHeight, false, iw, ih);
}

}  // namespace platform
