#include "ui/widgets/GlassDisplayBridge.h"

#include "ui/widgets/GlassView.h"

namespace pos {

GlassDisplayBridge& GlassDisplayBridge::sharedInstance() {
    static GlassDisplayBridge* instance = new GlassDisplayBridge();
    return *instance;
}

// The refresh runs only while a glass view is on screen: a link left running with nothing to
// redraw would wake the idle application every frame for good.
void GlassDisplayBridge::addSubscribedViewsObject(GlassView* view) {
    subscribedViews_.insert(view);
    if (displayLink_) return;
    displayLink_ = platform::DisplayLink::create([](platform::DisplayLink&) { sharedInstance().refresh(); });
    displayLink_->addToMainRunLoop();
}

void GlassDisplayBridge::removeSubscribedViewsObject(GlassView* view) {
    subscribedViews_.erase(view);
    if (!subscribedViews_.empty() || !displayLink_) return;
    displayLink_->invalidate();
    displayLink_.reset();
}

void GlassDisplayBridge::refresh() {
    // A refresh may add or remove views; walk a copy and skip any that left meanwhile.
    const auto views = subscribedViews_;
    for (GlassView* view : views)
        if (subscribedViews_.count(view)) view->refresh();
}

}  // namespace pos
