#include "apps/pos/TourScreens.h"

#include "app/AppDelegate.h"
#include "app/MainView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "ui/trade/TradsView.h"
#include "ui/widgets/DrawerController.h"

namespace pos::tour_screens {

using platform::DesktopWindow;
using platform::UIDriver;

// The screen in front, followed through the drawer, navigation and presentations.
std::shared_ptr<platform::ViewController> frontScreen() { return UIDriver::topViewController(); }

std::string frontScreenName() {
    auto screen = frontScreen();
    return screen ? screen->className() : std::string("no screen");
}

bool frontIs(const std::string& className) {
    auto screen = frontScreen();
    return screen && screen->className() == className &&
           screen->appearance() == platform::ViewController::Appearance::Appeared;
}

// The action button of an open record that a click reaches.
std::shared_ptr<platform::View> actionButton(const std::string& title) {
    for (auto& view : UIDriver::findAllByText(title))
        if (dynamic_cast<platform::Button*>(view.get()) && DesktopWindow::touchPointOf(*view)) return view;
    return nullptr;
}

// The button that shows the title (an alert's, a screen's) and that a click reaches.
std::shared_ptr<platform::View> buttonWithText(const std::string& title) {
    for (auto& view : UIDriver::findAllByText(title)) {
        platform::View* button = view.get();
        while (button && !dynamic_cast<platform::Button*>(button)) button = button->superview();
        if (button && DesktopWindow::touchPointOf(*button)) return button->shared();
    }
    return nullptr;
}

// The text of the field as the screen holds it (empty when there is none).
std::string fieldText(const std::shared_ptr<platform::View>& view) {
    auto* field = dynamic_cast<platform::TextField*>(view.get());
    return field ? field->text() : std::string();
}

// The text input that takes the keyboard now.
bool focusedInput() {
    auto* responder = platform::Responder::firstResponder();
    return dynamic_cast<platform::TextField*>(responder) || dynamic_cast<platform::TextView*>(responder);
}

// The visible text inputs of the topmost window that has any, in reading order.
std::vector<std::shared_ptr<platform::View>> textInputs() {
    for (auto& window : UIDriver::windowsTopFirst()) {
        auto inputs = UIDriver::findAll(
            [](platform::View& v) {
                return dynamic_cast<platform::TextField*>(&v) || dynamic_cast<platform::TextView*>(&v);
            },
            window.get());
        if (!inputs.empty()) return inputs;
    }
    return {};
}

platform::NavigationController* centre(const std::shared_ptr<AppDelegate>& delegate) {
    auto drawer = delegate ? delegate->mainController() : nullptr;
    return drawer ? dynamic_cast<platform::NavigationController*>(drawer->centerViewController().get()) : nullptr;
}

std::shared_ptr<MainView> mainScreen(const std::shared_ptr<AppDelegate>& delegate) {
    auto* navigation = centre(delegate);
    return navigation && !navigation->viewControllers().empty()
               ? std::dynamic_pointer_cast<MainView>(navigation->viewControllers().front())
               : nullptr;
}

// The main screen stands in front, with nothing pushed or presented over it.
bool mainInFront(const std::shared_ptr<AppDelegate>& delegate) {
    auto* navigation = centre(delegate);
    auto main = mainScreen(delegate);
    return main && navigation->topViewController() == main && !main->presentedViewController() &&
           main->appearance() == platform::ViewController::Appearance::Appeared;
}

// The newest record the records tab lists, as its date, time and numbers (empty for none).
std::string newestListed(const std::shared_ptr<AppDelegate>& delegate) {
    auto main = mainScreen(delegate);
    auto list = main ? main->tradsVC() : nullptr;
    if (!list || list->datas().empty()) return {};
    const auto& newest = list->datas().front();
    return newest.transDate + " " + newest.transTime + " " + newest.transNo + " " + newest.sysTraceNum;
}

}  // namespace pos::tour_screens
