#include "ui/widgets/GlassDisplayBridge.h"

#include "ui/widgets/GlassView.h"

namespace pos {

GlassDisplayBridge& GlassDisplayBridge::sharedInstance() {
    static GlassDisplayBridge* instance = new GlassDisplayBridge();
    return *instance;
}

GlassDisplayBridge::GlassDisplayBridge() {
    displayLink_ = platform::DisplayLink::create([](platform::DisplayLink&) { sharedInstance().refresh(); });
    displayLink_->addToMainRunLoop();
}

void GlassDisplayBridge::refresh() {
    // A refresh may add or remove views; walk a copy and skip any that left meanwhile.
    const auto views = subscribedViews_;
    for (GlassView* view : views)
        if (subscribedViews_.count(view)) view->refresh();
}

}  // namespace pos
