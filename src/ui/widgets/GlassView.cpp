/*
 * Shows a blurred, scaled-down picture of the view behind it as its layer's contents. A refresh
 * records a fingerprint of what lies behind, renders it into one bitmap, blurs back and forth
 * between two bitmaps and puts the result on the layer. Geometry or superview changes remake the
 * bitmaps and refresh. While it has a superview and an area, the view is subscribed to
 * GlassDisplayBridge, whose calls redraw it only when the fingerprint differs.
 */
#include "ui/widgets/GlassView.h"

#include <cmath>
#include <functional>

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFilter.h"
#include "platform/ui/SceneFingerprint.h"
#include "ui/widgets/GlassDisplayBridge.h"

namespace pos {

using platform::Rect;

namespace {

constexpr double sqrtTwoPi = 2.5066282746310002;
// Must stay odd: the passes alternate between the bitmaps, and only an odd count ends in
// effectOut_, which refresh() shows.
constexpr int boxPasses = 3;

}  // namespace

GlassView::GlassView(const Rect& frame) : View(frame) { setup(); }

GlassView::~GlassView() { GlassDisplayBridge::sharedInstance().removeSubscribedViewsObject(this); }

void GlassView::setup() {
    setClipsToBounds(true);
    layer()->cornerRadius = 20;
    setBlurRadius(4);
    // A quarter in each direction leaves a sixteenth of the pixels to blur.
    setScaleFactor(0.25);
    setBackgroundColor(platform::Color::white(1.0, 0.25));
    setOpaque(false);
    setUserInteractionEnabled(false);
}

void GlassView::setBlurRadius(double radius) {
    blurRadius_ = radius;
    updatePrecalculatedBlurKernel();
}

// Three box passes of this width approximate a Gaussian of the radius; the box is centred,
// so its width is odd.
void GlassView::updatePrecalculatedBlurKernel() {
    // A radius of 4 gives floor(7.52 + 0.5) = 8, which is even and becomes 9. A radius of 0 or
    // less ends as 1, and testing k first avoids converting a negative number to unsigned.
    const double k = std::floor(blurRadius_ * 3 * sqrtTwoPi / 4 + 0.5);
    const unsigned kernel = k > 0 ? static_cast<unsigned>(k) : 0;
    kernel_ = kernel % 2 == 0 ? kernel + 1 : kernel;
}

platform::Size GlassView::scaledSize() const {
    return {scaleFactor_ * bounds().width(), scaleFactor_ * bounds().height()};
}

void GlassView::setScaleFactor(double factor) {
    scaleFactor_ = factor;
    if (scaledSize() != bufferSize_) {
        bufferSize_ = scaledSize();
        recreateImageBuffers();
    }
}

void GlassView::setFrame(const Rect& frame) {
    // Read before the base call, after which frame() would already give the new value.
    const Rect old = this->frame();
    View::setFrame(frame);
    adjustImageBuffersForFrame(this->frame(), old);
    subscribeViewWithBounds(frame);
}

void GlassView::setBounds(const Rect& bounds) {
    const Rect old = frame();
    View::setBounds(bounds);
    adjustImageBuffersForFrame(frame(), old);
    subscribeViewWithBounds(bounds);
}

// A move leaves the size alone, so the subscription needs no update here.
void GlassView::setCenter(platform::Point center) {
    const Rect old = frame();
    View::setCenter(center);
    adjustImageBuffersForFrame(frame(), old);
}

void GlassView::adjustImageBuffersForFrame(const Rect& frame, const Rect& fromFrame) {
    // Without a superview there is nothing behind to draw; didMoveToSuperview() catches up once
    // there is one.
    if (frame == fromFrame || frame.isEmpty() || !superview()) return;
    recreateImageBuffers();
    refresh();
}

void GlassView::subscribeViewWithBounds(const Rect& bounds) {
    auto& bridge = GlassDisplayBridge::sharedInstance();
    if (!bounds.isEmpty() && superview())
        bridge.addSubscribedViewsObject(this);
    else
        bridge.removeSubscribedViewsObject(this);
}

void GlassView::didMoveToSuperview() {
    View::didMoveToSuperview();
    if (bounds().isEmpty() || !superview()) return;
    recreateImageBuffers();
    refresh();
    GlassDisplayBridge::sharedInstance().addSubscribedViewsObject(this);
}

void GlassView::willMoveToSuperview(platform::View* newSuperview) {
    if (!newSuperview) GlassDisplayBridge::sharedInstance().removeSubscribedViewsObject(this);
    View::willMoveToSuperview(newSuperview);
}

// The bitmaps' rows are twice as long as their pixels need; the blur reads the stride from
// the buffer records.
void GlassView::recreateImageBuffers() {
    const platform::Size size = scaledSize();
    // The casts drop fractions: 300 by 3 points at 0.25 is 75 by 0.75, so the height becomes 0 and
    // any earlier bitmaps stay.
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    if (width <= 0 || height <= 0) return;
    const size_t bytesPerRow = static_cast<size_t>(8 * size.width);
    auto in = platform::EffectBitmap::create(width, height, bytesPerRow);
    auto out = platform::EffectBitmap::create(width, height, bytesPerRow);
    // Both bitmaps must exist before the members change, so a failure keeps the old pair together.
    if (!in || !out) return;
    // Maps the blur super view's coordinates onto the bitmap. The drawing context already
    // runs top-down, so no flip is needed.
    in->context().scale(scaleFactor_, scaleFactor_);
    // Translating after scaling lets the offset be given in unscaled points: with the frame at
    // (40, 80) and a factor of 0.25, the point (60, 100) lands at (5, 5).
    in->context().translate(-frame().origin.x, -frame().origin.y);
    effectIn_ = std::move(in);
    effectOut_ = std::move(out);
    effectInBuffer_ = effectIn_->buffer();
    effectOutBuffer_ = effectOut_->buffer();
}

std::shared_ptr<platform::View> GlassView::source() {
    // Falls back to the superview when no source is alive and keeps that choice until it expires.
    // The weak reference does not keep the source alive.
    if (blurSuperView_.expired() && superview()) blurSuperView_ = superview()->shared();
    return blurSuperView_.lock();
}

uint64_t GlassView::behindFingerprint(platform::View& source) {
    // Pending layout is settled first, so the fingerprint covers final positions.
    source.layoutIfNeeded();
    // Hidden, the glass adds no more than its hiding: its own picture never counts.
    const bool hidden = layer()->hidden;
    layer()->hidden = true;
    uint64_t value = platform::SceneFingerprint::ofLayer(*source.layer());
    layer()->hidden = hidden;
    const Rect place = frame();
    for (double part : {place.origin.x, place.origin.y, place.size.width, place.size.height})
        value = value * 31 + std::hash<double>{}(part);
    // The glass's place and its bitmap count too: a moved glass or a new bitmap needs a new
    // picture even if nothing behind changed.
    return value * 31 + std::hash<const void*>{}(effectIn_.get());
}

bool GlassView::refreshIfBehindChanged() {
    auto behind = source();
    if (!behind || !effectIn_ || !effectOut_ || behindFingerprint(*behind) == behindShown_) return false;
    refresh();
    return true;
}

void GlassView::refresh() {
    auto source = this->source();
    if (!source || !effectIn_ || !effectOut_) return;
    // Recorded before the blur, so if that fails the idle check does not try again until something
    // changes.
    behindShown_ = behindFingerprint(*source);
    renderBehind(*source);
    // On failure the layer keeps its previous picture.
    if (!blur()) return;
    layer()->contents = effectOut_->makeImage();
}

// The glass view hides itself while the view behind is rendered, so it never blurs itself.
void GlassView::renderBehind(platform::View& source) {
    // Clears the last picture, which would otherwise show through where the view behind is
    // transparent.
    effectIn_->clear();
    setHidden(true);
    source.layoutIfNeeded();
    source.layer()->renderInContext(effectIn_->context());
    setHidden(false);
}

bool GlassView::blur() {
    using platform::ImageFilter;
    effectInBuffer_ = effectIn_->buffer();  // finishes pending drawing before the filter reads
    effectOutBuffer_ = effectOut_->buffer();
    for (int pass = 0; pass < boxPasses; ++pass) {
        // Pass 0 goes from in to out, pass 1 back, and pass 2 to out again.
        const bool forward = pass % 2 == 0;
        const auto& from = forward ? effectInBuffer_ : effectOutBuffer_;
        const auto& to = forward ? effectOutBuffer_ : effectInBuffer_;
        if (!ImageFilter::boxConvolve(from, to, kernel_, kernel_)) return false;
    }
    // The filter wrote through the buffer records, not the drawing contexts, so the bitmaps are
    // told before makeImage() reads one.
    effectIn_->pixelsChanged();
    effectOut_->pixelsChanged();
    return true;
}

}  // namespace pos
