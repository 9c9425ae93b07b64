#pragma once
// An off-screen ARGB bitmap whose memory this object owns, with raw pixel access and a
// cached image of its current contents.
#include <cstdint>
#include <memory>

#include "platform/graphics/BitmapContext.h"
#include "signature/JBIG/BitmapImage/BitmapPoint.h"

namespace platform {
class Image;
}

namespace pos {

class BitmapRep {
public:
    // Null when the bitmap cannot be made.
    static std::unique_ptr<BitmapRep> initWithImage(const platform::Image& image);
    // Null when x or y is 0 or the bitmap cannot be made.
    static std::unique_ptr<BitmapRep> initWithSize(BitmapPoint size);

    virtual ~BitmapRep();
    BitmapRep(const BitmapRep&) = delete;
    BitmapRep& operator=(const BitmapRep&) = delete;

    platform::BitmapContext* context() const { return context_.get(); }
    // Takes over a context made by BitmapContextFactory together with its memory; the
    // current context and memory are ended first.
    void setContext(std::unique_ptr<platform::BitmapContext> context);
    BitmapPoint bitmapSize() const;
    void setNeedsUpdate(bool needsUpdate) { needsUpdate_ = needsUpdate; }

    // Red, green, blue, alpha as stored (premultiplied); the point must lie in the bitmap.
    void getRawPixel(uint8_t rgba[4], BitmapPoint point) const;
    void setRawPixel(const uint8_t rgba[4], BitmapPoint point);
    // The image of the bitmap, remade only after a change.
    std::shared_ptr<platform::Image> CGImage();

protected:
    explicit BitmapRep(std::unique_ptr<platform::BitmapContext> context);
    const uint8_t* pixelBytes(BitmapPoint point) const;

private:
    std::unique_ptr<platform::BitmapContext> context_;
    std::shared_ptr<platform::Image> lastImage_;
    uint8_t* bitmapData_ = nullptr;
    bool needsUpdate_ = true;
};

}  // namespace pos
