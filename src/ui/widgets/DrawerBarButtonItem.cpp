/*
 * Builds a menu item in one of two forms, chosen by the foundation version: a custom button view
 * or a plain item with a shared image. Both end in the same action, called with the item as
 * sender. Colour calls per state go to the button view, so the image form has no such colours.
 */
#include "ui/widgets/DrawerBarButtonItem.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace pos {

using namespace platform;

std::shared_ptr<Image> DrawerBarButtonItem::drawerButtonItemImage() {
    // A function-local static draws the icon on the first call and hands the same image to later
    // callers.
    static const std::shared_ptr<Image> image = [] {
        const double side = kIconSize, barWidth = 16, barHeight = 1;
        auto context = GraphicsContext::makeImageContext(Size{side, side}, false, Screen::main().scale());
        context->setFillColor(Color::whiteColor());
        // Adding 0.5 before floor rounds to whole points: x is floor(5.5) = 5, and the three bars
        // land at y 18, 12 and 6, evenly 6 apart.
        const double x = std::floor((side - barWidth) * 0.5 + 0.5);
        for (double f : {0.72, 0.48, 0.24}) context->fillRect(Rect(x, std::floor((side - barHeight) * f + 0.5), barWidth, barHeight));
        return context->makeImage();
    }();
    return image;
}

std::shared_ptr<DrawerBarButtonItem> DrawerBarButtonItem::initWithTarget(Action action) {
    return initWithTarget(std::move(action), Device::foundationVersionNumber);
}

std::shared_ptr<DrawerBarButtonItem> DrawerBarButtonItem::initWithTarget(Action action, double foundationVersion) {
    auto item = std::make_shared<DrawerBarButtonItem>();
    item->action = std::move(action);
    // The fraction is dropped first, so 993.5 still gets the drawn button and 994 the image.
    if (std::floor(foundationVersion) <= 993) {
        item->buttonView = std::make_shared<DrawerMenuButtonView>(Rect(0, 0, kIconSize, kIconSize));
        // The item owns the button and the button owns this closure, so a strong link to the item
        // would keep all three alive for good.
        std::weak_ptr<DrawerBarButtonItem> weak = item;
        item->buttonView->addTarget(item.get(), [weak](Control&) {
            if (auto self = weak.lock()) self->touchUpInside();
        }, TouchUpInside);
        item->customView = item->buttonView;
    } else {
        item->style = BarButtonItemStyle::Plain;
        item->image = drawerButtonItemImage();
    }
    return item;
}

void DrawerBarButtonItem::touchUpInside() {
    if (action) action(*this);
}

std::optional<Color> DrawerBarButtonItem::menuButtonColorForState(unsigned state) const {
    // Without a button view the getters give no colour and the setters do nothing.
    return buttonView ? buttonView->menuButtonColorForState(state) : std::nullopt;
}

void DrawerBarButtonItem::setMenuButtonColor(const Color& color, unsigned state) {
    if (buttonView) buttonView->setMenuButtonColor(color, state);
}

std::optional<Color> DrawerBarButtonItem::shadowColorForState(unsigned state) const {
    return buttonView ? buttonView->shadowColorForState(state) : std::nullopt;
}

void DrawerBarButtonItem::setShadowColor(const Color& color, unsigned state) {
    if (buttonView) buttonView->setShadowColor(color, state);
}

void DrawerBarButtonItem::setTintColor(const Color& color) {
    tintColor = color;
    if (buttonView) buttonView->setTintColor(color);
}

}  // namespace pos
