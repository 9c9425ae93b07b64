#pragma once
// The one display-refresh driver that re-renders every glass view on screen each frame.
#include <memory>
#include <set>

#include "platform/ui/DisplayLink.h"

namespace pos {

class GlassView;

class GlassDisplayBridge {
public:
    static GlassDisplayBridge& sharedInstance();

    // Views are not retained; a view leaves the set before it is destroyed.
    void addSubscribedViewsObject(GlassView* view) { subscribedViews_.insert(view); }
    void removeSubscribedViewsObject(GlassView* view) { subscribedViews_.erase(view); }
    const std::set<GlassView*>& subscribedViews() const { return subscribedViews_; }
    const std::shared_ptr<platform::DisplayLink>& displayLink() const { return displayLink_; }

    void refresh();

private:
    GlassDisplayBridge();
    std::set<GlassView*> subscribedViews_;
    std::shared_ptr<platform::DisplayLink> displayLink_;
};

}  // namespace pos
