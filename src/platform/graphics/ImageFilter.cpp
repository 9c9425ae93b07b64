#include "platform/graphics/ImageFilter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

constexpr uint64_t kFixedOne = 1 << 16;

// Box weights in 16.16 fixed point that add up to exactly one, so that a flat area keeps its
// value: every tap weighs the floor of 1/taps, and the rounding remainder adds one to each of
// the taps nearest the centre, alternately ahead of it and behind it. Those taps form a
// narrower box, so a pixel's sum is `base` times the whole box's sum plus the narrow box's sum.
struct BoxTaps {
    explicit BoxTaps(unsigned taps)
        : half(taps / 2), base(kFixedOne / taps), extra(static_cast<unsigned>(kFixedOne - base * taps)) {}
    unsigned half;
    uint64_t base;
    unsigned extra;  // taps weighing one more: the centre, then one behind, one ahead, ...
    unsigned extraBehind() const { return extra / 2; }
    unsigned extraAhead() const { return extra == 0 ? 0 : (extra - 1) / 2; }
};

// Slides a box along `count` elements of `width` bytes each (a pixel of a row, or a whole row
// of the picture), the i-th at in + i * inStep, summing each byte position on its own: each
// step adds the element entering the box and takes away the one leaving, so a step costs the
// same whatever the box's width. Beyond either end the end element repeats.
class BoxSlide {
public:
    BoxSlide(const uint8_t* in, size_t inStep, long count, size_t width)
        : in_(in), inStep_(inStep), count_(count), full_(width), narrow_(width) {}

    void run(uint8_t* out, size_t outStep, const BoxTaps& taps) {
        const long half = taps.half, behind = taps.extraBehind(), ahead = taps.extraAhead();
        start(full_, -half, half);
        if (taps.extra > 0) start(narrow_, -behind, ahead);
        for (long i = 0; i < count_; ++i) {
            write(out + static_cast<size_t>(i) * outStep, taps);
            if (i + 1 == count_) break;
            move(full_, i + 1 + half, i - half);
            if (taps.extra > 0) move(narrow_, i + 1 + ahead, i - behind);
        }
    }

private:
    const uint8_t* element(long i) const {
        return in_ + static_cast<size_t>(std::clamp(i, 0L, count_ - 1)) * inStep_;
    }

    void start(std::vector<uint32_t>& sums, long lo, long hi) const {
        std::fill(sums.begin(), sums.end(), 0);
        for (long t = lo; t <= hi; ++t) {
            const uint8_t* e = element(t);
            for (size_t b = 0; b < sums.size(); ++b) sums[b] += e[b];
        }
    }

    void move(std::vector<uint32_t>& sums, long entering, long leaving) const {
        const uint8_t* in = element(entering);
        const uint8_t* out = element(leaving);
        for (size_t b = 0; b < sums.size(); ++b) sums[b] = sums[b] + in[b] - out[b];
    }

    void write(uint8_t* out, const BoxTaps& taps) const {
        for (size_t b = 0; b < full_.size(); ++b) {
            const uint64_t weighted = taps.base * full_[b] + (taps.extra > 0 ? narrow_[b] : 0);
            out[b] = static_cast<uint8_t>(std::min<uint64_t>(255, (weighted + kFixedOne / 2) >> 16));
        }
    }

    const uint8_t* in_;
    size_t inStep_;
    long count_;
    std::vector<uint32_t> full_;    // the whole box's sums
    std::vector<uint32_t> narrow_;  // the sums over the taps weighing one more
};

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
    // The box is separable: a pass along the rows into a scratch buffer, then one down the
    // columns, which slides whole rows so that it reads the memory in order.
    const size_t w = source.width, h = source.height, scratchRow = w * 4;
    std::vector<uint8_t> scratch(scratchRow * h);
    const BoxTaps across(kernelWidth), down(kernelHeight);
    for (size_t y = 0; y < h; ++y)
        BoxSlide(source.data + y * source.rowBytes, 4, static_cast<long>(w), 4).run(scratch.data() + y * scratchRow, 4, across);
    BoxSlide(scratch.data(), scratchRow, static_cast<long>(h), scratchRow).run(destination.data, destination.rowBytes, down);
    return true;
}

}  // namespace platform
