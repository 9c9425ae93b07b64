/*
 * Keeps one clear view for repeated use, fitting it to the root's current bounds on each cover
 * call; uncovering detaches the view but keeps it for the next time.
 */
#include "ui/widgets/ClosingCover.h"

#include "platform/graphics/Color.h"

namespace pos {

using namespace platform;

void ClosingCover::cover(const std::shared_ptr<View>& root) {
    if (!view_) {
        view_ = std::make_shared<View>(root->bounds());
        view_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        view_->setBackgroundColor(Color::clearColor());
        view_->setLeaving(true);
    }
    view_->setFrame(root->bounds());
    root->addSubview(view_);
}

void ClosingCover::uncover() {
    if (view_) view_->removeFromSuperview();
}

}  // namespace pos
