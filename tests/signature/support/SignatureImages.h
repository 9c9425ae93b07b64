#pragma once
// Small pictures for the signature tests: plain fills with chosen pixels, and a drawn
// signature of the size the trade engine converts.
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Image.h"

namespace pos::test {

struct PixelAt {
    int x;
    int y;
    platform::Pixel colour;
};

// A width x height picture of one colour with the given pixels set.
std::shared_ptr<platform::Image> filledImage(int width, int height, platform::Pixel fill,
                                             const std::vector<PixelAt>& pixels = {});
std::shared_ptr<platform::Image> whiteImage(int width, int height, const std::vector<PixelAt>& pixels = {});
// Black strokes on white, 256 x 80, like a scaled signature.
std::shared_ptr<platform::Image> signatureImage();

constexpr platform::Pixel kWhite{255, 255, 255, 255};
constexpr platform::Pixel kBlack{0, 0, 0, 255};

}  // namespace pos::test
