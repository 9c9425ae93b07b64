#pragma once
// The one display-refresh driver that re-renders every glass view on screen each frame; it
// runs while at least one glass view is subscribed.
#include <memory>
#include <set>

#include "platform/ui/DisplayLink.h"

namespace pos {

class GlassView;

class GlassDisplayBridge {
public:
    static GlassDisplayBridge& sharedInstance();

    // Views are not retained; a view leaves the set before it is destroyed.
    void addSubscribedViewsObject(GlassView* view);
    void removeSubscribedViewsObject(GlassView* view);
    const std::set<GlassView*>& subscribedViews() const { return subscribedViews_; }
    // Null while no view is subscribed.
    const std::shared_ptr<platform::DisplayLink>& displayLink() const { return displayLink_; }

    void refresh();

private:
    GlassDisplayBridge() = default;
    std::set<GlassView*> subscribedViews_;
    std::shared_ptr<platform::DisplayLink> displayLink_;
};

}  // namespace pos
