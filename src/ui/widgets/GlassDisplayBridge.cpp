#include "ui/widgets/GlassDisplayBridge.h"

#include "platform/foundation/RunLoop.h"
#include "ui/widgets/GlassView.h"

namespace pos {

GlassDisplayBridge& GlassDisplayBridge::sharedInstance() {
    static GlassDisplayBridge* instance = new GlassDisplayBridge();
    return *instance;
}

void GlassDisplayBridge::addSubscribedViewsObject(GlassView* view) {
    subscribedViews_.insert(view);
    if (idleCheck_) return;
    idleCheck_ = platform::RunLoop::main()->addIdleCheck([] { sharedInstance().refresh(); });
}

void GlassDisplayBridge::removeSubscribedViewsObject(GlassView* view) {
    subscribedViews_.erase(view);
    if (subscribedViews_.empty()) idleCheck_.reset();
}

void GlassDisplayBridge::refresh() {
    // A refresh may add or remove views; walk a copy and skip any that left meanwhile.
    const auto views = subscribedViews_;
    for (GlassView* view : views)
        if (subscribedViews_.count(view)) (void)view->refreshIfBehindChanged();
}

}  // namespace pos
