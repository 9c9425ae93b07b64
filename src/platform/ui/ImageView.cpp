/*
 * Shows a still, highlighted or animated picture, placed by the view's content mode. Starting,
 * stopping and on-screen changes all pass through followScreen, which alone decides whether the
 * repeating timer exists. Each tick moves the frame index and asks for a redraw, and drawRect then
 * asks displayedImage which picture to place.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/OnScreenWatch.h"

namespace platform {

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<Image> image)
    : ImageView(Rect({0, 0}, image ? image->size() : Size{})) {
    image_ = std::move(image);
}

ImageView::~ImageView() {
    if (timer_) timer_->invalidate();
    OnScreenWatch::remove(this);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::startAnimating() {
    // A second start while animating is ignored, so the frame and loop counts carry on instead of
    // restarting.
    if (animationImages.empty() || animating_) return;
    animating_ = true;
    frame_ = 0;
    played_ = 0;
    OnScreenWatch::add(this);
    followScreen();
}

void ImageView::stopAnimating() {
    animating_ = false;
    frame_ = 0;
    OnScreenWatch::remove(this);
    followScreen();
}

void ImageView::onScreenDidChange() { followScreen(); }

void ImageView::followScreen() {
    const bool runs = animating_ && !animationImages.empty() && isVisibleOnScreen();
    if (!runs) {
        if (timer_) timer_->invalidate();
        timer_.reset();
        return;
    }
    // A running timer is kept, so repeated on-screen notices don't restart the current frame's
    // wait.
    if (timer_) return;
    // With no duration set a frame lasts 1/30 second, so 15 images take 0.5 seconds in all.
    double duration = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    double step = duration / animationImages.size();
    // The timer holds the view weakly and so can't keep it alive; a tick that finds it gone ends
    // the timer.
    std::weak_ptr<View> weak = shared();
    timer_ = Timer::scheduled(seconds(step), true, [weak](Timer& t) {
        auto self = std::static_pointer_cast<ImageView>(weak.lock());
        if (!self) return t.invalidate();
        self->frame_ = (self->frame_ + 1) % self->animationImages.size();
        // A loop is counted when the index wraps to 0: with 3 images and a repeat count of 2, the
        // sixth tick stops the animation.
        if (self->frame_ == 0 && self->animationRepeatCount > 0 && ++self->played_ >= self->animationRepeatCount)
            self->stopAnimating();
        self->setNeedsDisplay();
    }, RunLoop::main());
}

std::shared_ptr<Image> ImageView::displayedImage() const {
    // The list is public and may have shrunk since the last tick, so the index is wrapped again
    // here.
    if (animating_ && !animationImages.empty()) return animationImages[frame_ % animationImages.size()];
    if (highlighted && highlightedImage) return highlightedImage;
    return image_;
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

void ImageView::drawRect(GraphicsContext& context, const Rect&) {
    auto img = displayedImage();
    if (!img) return;
    Rect b = bounds();
    Size s = img->size();
    Rect target = b;
    double sx = s.width > 0 ? b.width() / s.width : 1, sy = s.height > 0 ? b.height() / s.height : 1;
    switch (contentMode()) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // A 200 by 100 image in 100 by 100 bounds has scales 0.5 and 1: fit draws it 100 by 50,
        // fill 200 by 100, both centred.
        double k = contentMode() == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        target = Rect(b.midX() - s.width * k / 2, b.midY() - s.height * k / 2, s.width * k, s.height * k);
        break;
    }
    case ContentMode::Center: target = Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height); break;
    case ContentMode::Top: target = Rect(b.midX() - s.width / 2, b.minY(), s.width, s.height); break;
    case ContentMode::Bottom: target = Rect(b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height); break;
    case ContentMode::Left: target = Rect(b.minX(), b.midY() - s.height / 2, s.width, s.height); break;
    case ContentMode::Right: target = Rect(b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height); break;
    case ContentMode::TopLeft: target = Rect(b.origin, s); break;
    case ContentMode::TopRight: target = Rect(b.maxX() - s.width, b.minY(), s.width, s.height); break;
    case ContentMode::BottomLeft: target = Rect(b.minX(), b.maxY() - s.height, s.width, s.height); break;
    case ContentMode::BottomRight: target = Rect(b.maxX() - s.width, b.maxY() - s.height, s.width, s.height); break;
    }
    img->draw(context, target);
}

}  // namespace platform
