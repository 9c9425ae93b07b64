/*
 * Decides which touches reach the centre view: with no drawer open the normal hit stands,
 * otherwise the interaction mode filters it. A refused touch returns null, so views behind this
 * one can be asked.
 */
#include "ui/widgets/DrawerCenterContainerView.h"

#include "platform/ui/NavigationBar.h"

using namespace platform;

namespace pos {

namespace {
constexpr int kInteractionFull = 1;
constexpr int kInteractionNavigationBarOnly = 2;
}  // namespace

std::shared_ptr<View> DrawerCenterContainerView::hitTest(Point p, const Event* event) {
    auto hit = View::hitTest(p, event);
    if (!hit || openSide == 0) return hit;
    if (centerInteractionMode == kInteractionFull) return hit;
    if (centerInteractionMode == kInteractionNavigationBarOnly) {
        View* bar = navigationBarIn(*this);
        // The bar may sit several levels down, so its bounds are converted to this view's
        // coordinates, in which p is given.
        if (bar && convertRectFrom(bar->bounds(), bar).contains(p)) return hit;
    }
    return nullptr;
}

View* DrawerCenterContainerView::navigationBarIn(View& view) {
    for (const auto& sub : view.subviews()) {
        if (dynamic_cast<NavigationBar*>(sub.get())) return sub.get();
        if (View* found = navigationBarIn(*sub)) return found;
    }
    return nullptr;
}

}  // namespace pos
