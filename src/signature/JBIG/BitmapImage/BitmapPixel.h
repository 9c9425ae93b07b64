#pragma once
// A pixel colour: red, green, blue (not premultiplied) and alpha, each from 0 to 1.
namespace pos {

struct BitmapPixel {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

}  // namespace pos
