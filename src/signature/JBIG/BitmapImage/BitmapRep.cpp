/*
 * Ties a drawing context to the block of pixel memory it draws into and keeps an image of the two.
 * Both factories get a context from BitmapContextFactory, and setContext takes the memory's
 * address from it. Raw pixel writes and context changes mark the cached image as stale, and
 * CGImage remakes it on the next request. Drawing done through context() sets no mark, so the
 * caller has to call setNeedsUpdate(true) afterwards.
 */
#include "signature/JBIG/BitmapImage/BitmapRep.h"

#include <cstdlib>

#include "platform/graphics/Image.h"
#include "signature/JBIG/BitmapImage/BitmapAssertion.h"
#include "signature/JBIG/BitmapImage/BitmapContextFactory.h"

namespace pos {

std::unique_ptr<BitmapRep> BitmapRep::initWithImage(const platform::Image& image) {
    auto context = BitmapContextFactory::newARGBBitmapContextWithImage(image);
    if (!context) return nullptr;
    std::unique_ptr<BitmapRep> rep(new BitmapRep(std::move(context)));
    rep->CGImage();
    return rep;
}

std::unique_ptr<BitmapRep> BitmapRep::initWithSize(BitmapPoint size) {
    if (size.x == 0 || size.y == 0) return nullptr;
    auto context = BitmapContextFactory::newARGBBitmapContextWithSize(platform::Size{double(size.x), double(size.y)});
    if (!context) return nullptr;
    return std::unique_ptr<BitmapRep>(new BitmapRep(std::move(context)));
}

BitmapRep::BitmapRep(std::unique_ptr<platform::BitmapContext> context) { setContext(std::move(context)); }

BitmapRep::~BitmapRep() {
    // The context goes first, because it still refers to the memory freed on the next line.
    context_.reset();
    std::free(bitmapData_);
}

void BitmapRep::setContext(std::unique_ptr<platform::BitmapContext> context) {
    if (context.get() == context_.get()) return;
    context_ = std::move(context);
    // bitmapData_ still holds the old context's memory here, and the assignment above has already
    // ended that context.
    std::free(bitmapData_);
    bitmapData_ = context_ ? context_->data() : nullptr;
    needsUpdate_ = true;
}

BitmapPoint BitmapRep::bitmapSize() const {
    if (!context_) return {};
    return {context_->width(), context_->height()};
}

const uint8_t* BitmapRep::pixelBytes(BitmapPoint point) const {
    const BitmapPoint size = bitmapSize();
    BitmapAssertion::require(point.x >= 0 && point.x < size.x && point.y >= 0 && point.y < size.y,
                             "Point must be within bitmap.");
    // Rows follow one another without padding, four bytes a pixel: in a bitmap 10 wide, point (3,
    // 2) lies at byte (2 * 10 + 3) * 4 = 92.
    return bitmapData_ + (point.y * size.x + point.x) * 4;
}

void BitmapRep::getRawPixel(uint8_t rgba[4], BitmapPoint point) const {
    const uint8_t* argb = pixelBytes(point);
    rgba[0] = argb[1];
    rgba[1] = argb[2];
    rgba[2] = argb[3];
    rgba[3] = argb[0];
}

void BitmapRep::setRawPixel(const uint8_t rgba[4], BitmapPoint point) {
    auto* argb = const_cast<uint8_t*>(pixelBytes(point));
    argb[0] = rgba[3];
    argb[1] = rgba[0];
    argb[2] = rgba[1];
    argb[3] = rgba[2];
    needsUpdate_ = true;
}

std::shared_ptr<platform::Image> BitmapRep::CGImage() {
    if (needsUpdate_ && context_) {
        lastImage_ = context_->makeImage();
        needsUpdate_ = false;
    }
    return lastImage_;
}

}  // namespace pos
