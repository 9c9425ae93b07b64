#pragma once
// What the window tour looks for on the screen: the screen in front, the views of a kind that
// a click reaches, the app's main screen. Read on the main loop only.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/pos/WindowDriver.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform {
class NavigationController;
}

namespace pos {

class AppDelegate;
class MainView;

namespace tour_screens {

// The screen in front, followed through the drawer, navigation and presentations.
std::shared_ptr<platform::ViewController> frontScreen();

std::string frontScreenName();

bool frontIs(const std::string& className);

// Of the views of a kind that a click reaches, the one at that place from the top of the screen.
template <typename Kind>
std::shared_ptr<platform::View> clickableCells(std::size_t place) {
    std::vector<std::pair<double, std::shared_ptr<platform::View>>> found;
    for (auto& view : platform::UIDriver::findAll([](platform::View& v) { return dynamic_cast<Kind*>(&v) != nullptr; }))
        if (auto where = platform::DesktopWindow::touchPointOf(*view)) found.emplace_back(where->y, view);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return place < found.size() ? found[place].second : nullptr;
}

// The button at the left end of a bar of that kind (a navigation bar's back button, a
// toolbar's Cancel) that a click reaches.
template <typename Bar>
std::shared_ptr<platform::View> leftButtonOf() {
    for (auto& bar : platform::UIDriver::findAll([](platform::View& v) { return dynamic_cast<Bar*>(&v) != nullptr; })) {
        for (auto& button : platform::UIDriver::findAll(
                 [](platform::View& v) { return dynamic_cast<platform::Button*>(&v); }, bar.get())) {
            const auto where = button->convertPointTo(button->bounds().center(), bar.get());
            if (where.x < bar->bounds().width() / 3 && platform::DesktopWindow::touchPointOf(*button)) return button;
        }
    }
    return nullptr;
}

// The action button of an open record that a click reaches.
std::shared_ptr<platform::View> actionButton(const std::string& title);

// A part of the screen in front when it is of that kind and has appeared.
template <typename Screen>
WindowDriver::ViewFinder partOf(std::function<std::shared_ptr<platform::View>(Screen&)> get) {
    return [get = std::move(get)]() -> std::shared_ptr<platform::View> {
        auto screen = std::dynamic_pointer_cast<Screen>(frontScreen());
        if (!screen || screen->appearance() != platform::ViewController::Appearance::Appeared) return nullptr;
        return get(*screen);
    };
}

// The button that shows the title (an alert's, a screen's) and that a click reaches.
std::shared_ptr<platform::View> buttonWithText(const std::string& title);

// The text of the field as the screen holds it (empty when there is none).
std::string fieldText(const std::shared_ptr<platform::View>& view);

// The text input that takes the keyboard now.
bool focusedInput();

// The visible text inputs of the topmost window that has any, in reading order.
std::vector<std::shared_ptr<platform::View>> textInputs();

platform::NavigationController* centre(const std::shared_ptr<AppDelegate>& delegate);

std::shared_ptr<MainView> mainScreen(const std::shared_ptr<AppDelegate>& delegate);

// The main screen stands in front, with nothing pushed or presented over it.
bool mainInFront(const std::shared_ptr<AppDelegate>& delegate);

// The newest record the records tab lists, as its date, time and numbers (empty for none).
std::string newestListed(const std::shared_ptr<AppDelegate>& delegate);

}  // namespace tour_screens

}  // namespace pos
