#pragma once
// Keeps every glass view on screen showing what lies behind it: each time the main loop has
// done its work and is about to sleep, a glass view whose view behind changed is drawn again.
// Nothing runs on a clock, so a glass over a still screen costs nothing. It watches the main
// loop only while at least one glass view is subscribed.
#include <memory>
#include <set>

namespace pos {

class GlassView;

class GlassDisplayBridge {
public:
    static GlassDisplayBridge& sharedInstance();

    // Views are not retained; a view leaves the set before it is destroyed.
    void addSubscribedViewsObject(GlassView* view);
    void removeSubscribedViewsObject(GlassView* view);
    const std::set<GlassView*>& subscribedViews() const { return subscribedViews_; }
    // Whether the main loop is watched (while a view is subscribed).
    bool isWatching() const { return idleCheck_ != nullptr; }

    // Draws again every subscribed view whose view behind changed since its last picture.
    void refresh();

private:
    GlassDisplayBridge() = default;
    std::set<GlassView*> subscribedViews_;
    std::shared_ptr<void> idleCheck_;
};

}  // namespace pos
