/*
 * Base behaviour for landscape screens: views are built once on loading, and the orientation is
 * turned again on each appearance, since another screen may have changed it in between.
 */
#include "ui/widgets/LandscapeScreen.h"

#include "platform/ui/NavigationController.h"
#include "ui/widgets/ScreenOrientation.h"

namespace pos {

void LandscapeScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    // Called here and not from a constructor, where the virtual call could not reach the subclass.
    initView();
}

void LandscapeScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    ScreenOrientation::turn(*this, platform::InterfaceOrientation::LandscapeRight, true);
}

void LandscapeScreen::showNavigationBar() {
    // Does nothing for a screen outside a navigation controller.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

std::shared_ptr<platform::Button> LandscapeScreen::filledButton(const platform::Rect& frame, const std::string& title,
                                                                const platform::Color& background) {
    auto button = std::make_shared<platform::Button>(frame);
    button->setBackgroundColor(background);
    button->setTitle(title);
    button->setTitleColor(platform::Color::whiteColor());
    button->layer()->cornerRadius = 3;
    return button;
}

}  // namespace pos
