/*
 * Builds functions that place a drawer's layer for a given visible fraction. Each one looks up the
 * layer, does nothing if the side has no drawer, and works out the transform afresh from the
 * fraction, so it does not depend on earlier calls. Up to 1 the drawer travels to its open place;
 * above 1 the parallax and door variants stretch it instead.
 */
#include "ui/widgets/DrawerVisualState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/Screen.h"

using namespace platform;

namespace pos {

namespace {

// A side other than Left is read as right.
double maximumWidth(DrawerController& drawer, DrawerSide side) {
    return side == DrawerSide::Left ? drawer.maximumLeftDrawerWidth() : drawer.maximumRightDrawerWidth();
}

// The larger of the side's open width and how much of it shows now.
double revealedWidth(DrawerController& drawer, DrawerSide side) {
    double visible = side == DrawerSide::Left ? drawer.visibleLeftDrawerWidth() : drawer.visibleRightDrawerWidth();
    return std::max(maximumWidth(drawer, side), visible);
}

std::shared_ptr<Layer> drawerLayer(DrawerController& drawer, DrawerSide side) {
    auto vc = drawer.sideDrawerViewController(side);
    return vc ? vc->view()->layer() : nullptr;
}

// Past fully open the drawer widens from its inner edge.
Transform3D stretched(double percent, double shift) {
    return Transform3D::scale(percent, 1, 1).concat(Transform3D::translation(shift, 0, 0));
}

}  // namespace

DrawerVisualStateBlock DrawerVisualState::slideAndScaleVisualStateBlock() {
    return [](DrawerController& drawer, DrawerSide side, double percent) {
        auto layer = drawerLayer(drawer, side);
        if (!layer) return;
        // At 0.5 the scale is 0.95 and the shift 25 points, inwards from each side; at 1 they are
        // 1 and 0, the open place.
        double s = 0.9 + (1 - 0.9) * percent;
        Transform3D t = Transform3D::scale(s, s, s);
        double shift = 50 - 50 * percent;
        if (side == DrawerSide::Left) t = t.concat(Transform3D::translation(shift, 0, 0));
        if (side == DrawerSide::Right) t = t.concat(Transform3D::translation(-shift, 0, 0));
        layer->setTransform3D(t);
        layer->opacity = percent;
    };
}

DrawerVisualStateBlock DrawerVisualState::slideVisualStateBlock() {
    // With a factor of 1 the drawer travels its whole width.
    return parallaxVisualStateBlockWithParallaxFactor(1.0);
}

DrawerVisualStateBlock DrawerVisualState::parallaxVisualStateBlockWithParallaxFactor(double f) {
    return [f](DrawerController& drawer, DrawerSide side, double percent) {
        auto layer = drawerLayer(drawer, side);
        if (!layer) return;
        double w = revealedWidth(drawer, side);
        double m = maximumWidth(drawer, side);
        Transform3D t;
        if (percent <= 1) {
            // The factor divides the travel, so it must not be 0. With w = 280, f = 2 and a
            // fraction of 0.25 the left drawer sits at 35 - 140 = -105.
            if (side == DrawerSide::Left) t = Transform3D::translation((w * percent) / f - w / f, 0, 0);
            if (side == DrawerSide::Right) t = Transform3D::translation(w / f - (w * percent) / f, 0, 0);
        } else {
            // Scaling about the centre grows both edges, and half the growth shifts the outer one
            // back. At 1.1 and 280 wide, 28 points are added and the shift is 14.
            t = stretched(percent, (percent - 1) * m * (side == DrawerSide::Left ? 0.5 : -0.5));
        }
        layer->setTransform3D(t);
    };
}

DrawerVisualStateBlock DrawerVisualState::swingingDoorVisualStateBlock() {
    return [](DrawerController& drawer, DrawerSide side, double percent) {
        auto layer = drawerLayer(drawer, side);
        if (!layer) return;
        double w = revealedWidth(drawer, side);
        const double halfPi = std::numbers::pi / 2;
        bool left = side == DrawerSide::Left;
        // The hinge is the inner edge. Moving the anchor displaces the layer by half its width,
        // which the shift makes up for: for a left drawer of 280 it runs from -140 when shut,
        // turned 90 degrees, to 140 when open and flat.
        layer->setAnchorPoint(left ? Point{1.0, 0.5} : Point{0, 0.5});
        double angle = left ? percent * halfPi - halfPi : halfPi - percent * halfPi;
        double shift = left ? w * percent - w / 2 : w / 2 - w * percent;
        layer->shouldRasterize = true;
        // Without the screen's scale the rasterized drawer would look soft on a dense display.
        layer->rasterizationScale = Screen::main().scale();
        if (percent <= 1) {
            Transform3D t;
            // Adds perspective; without it the turn would look like a mere sideways squeeze.
            t.m34 = -0.001;
            t = Transform3D::rotation(angle, 0, 1, 0).concat(t);
            layer->setTransform3D(t.concat(Transform3D::translation(shift, 0, 0)));
        } else {
            layer->setTransform3D(stretched(percent, left ? w * 0.5 : -w * 0.5));
        }
    };
}

}  // namespace pos
