#pragma once
// Makes 8-bit ARGB bitmaps (alpha first, premultiplied) over memory allocated with malloc.
#include <memory>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"

namespace platform {
class Image;
}

namespace pos {

class BitmapContextFactory {
public:
    using Context = std::unique_ptr<platform::BitmapContext>;

    // Width and height rounded to whole numbers; every pixel transparent black. Null on
    // failure. The caller owns the context and its memory (see release).
    static Context newARGBBitmapContextWithSize(platform::Size size);
    // A bitmap of the image's pixel size with the image drawn into it at full size.
    static Context newARGBBitmapContextWithImage(const platform::Image& image);
    // Ends a context made here together with its memory.
    static void release(Context context);

private:
    static Context make(long width, long height, const char* operation);
};

}  // namespace pos
