#pragma once
// A navigation-bar item showing the three-bar menu icon: a drawn button on older systems,
// the shared template image on newer ones; its action opens a drawer.
#include <memory>
#include <optional>

#include "platform/ui/BarButtonItem.h"
#include "ui/widgets/DrawerMenuButtonView.h"

namespace pos {

class DrawerBarButtonItem : public platform::BarButtonItem {
public:
    static constexpr double kIconSize = 26;

    // The 26 x 26 white three-bar template image, drawn once per process.
    static std::shared_ptr<platform::Image> drawerButtonItemImage();
    // The action receives the item as its sender.
    static std::shared_ptr<DrawerBarButtonItem> initWithTarget(Action action);
    // The same for a given platform foundation version (993 and below: the drawn button).
    static std::shared_ptr<DrawerBarButtonItem> initWithTarget(Action action, double foundationVersion);

    void touchUpInside();

    std::optional<platform::Color> menuButtonColorForState(unsigned state) const;
    void setMenuButtonColor(const platform::Color& color, unsigned state);
    std::optional<platform::Color> shadowColorForState(unsigned state) const;
    void setShadowColor(const platform::Color& color, unsigned state);
    void setTintColor(const platform::Color& color);

    std::shared_ptr<DrawerMenuButtonView> buttonView;
};

}  // namespace pos
