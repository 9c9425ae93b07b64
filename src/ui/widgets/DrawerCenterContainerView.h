#pragma once
// The view that carries the drawer container's centre view; while a drawer is open it lets
// touches through fully, only on the navigation bar, or not at all.
#include <memory>

#include "platform/ui/View.h"

namespace pos {

class DrawerCenterContainerView : public platform::View {
public:
    using platform::View::View;

    // DrawerSide and CenterInteractionMode values, kept equal to the container's.
    int openSide = 0;
    int centerInteractionMode = 0;

    std::shared_ptr<platform::View> hitTest(platform::Point p, const platform::Event* event) override;
    std::string className() const override { return "DrawerCenterContainerView"; }

private:
    // The first navigation bar below this view, depth first in subview order.
    static platform::View* navigationBarIn(platform::View& view);
};

}  // namespace pos
