#pragma once
// Ready-made ways for a drawer to move while it is revealed: slide and scale, slide,
// swinging door and parallax.
#include "ui/widgets/DrawerController.h"

namespace pos {

class DrawerVisualState {
public:
    static DrawerVisualStateBlock slideAndScaleVisualStateBlock();
    static DrawerVisualStateBlock slideVisualStateBlock();
    static DrawerVisualStateBlock swingingDoorVisualStateBlock();
    static DrawerVisualStateBlock parallaxVisualStateBlockWithParallaxFactor(double parallaxFactor);
};

}  // namespace pos
