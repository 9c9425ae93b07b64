#include "platform/ui/Keyboard.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KeyboardKeys.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

struct State {
    bool visible = false;
    Rect frame;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> accessory, input;
    std::shared_ptr<KeyboardKeys> keys;
};

State& state() {
    static State s;
    return s;
}

Rect hiddenFrame() {
    Rect screen = Screen::main().bounds();
    return Rect(0, screen.height(), screen.width(), Keyboard::keyboardHeight);
}

void post(const char* name, Rect begin, Rect end) {
    NotificationCenter::defaultCenter().post(
        name, {{Keyboard::frameBeginKey, begin}, {Keyboard::frameEndKey, end}, {Keyboard::durationKey, 0.25}});
}

KeyboardType keyboardTypeOf(Responder* responder) {
    if (auto* field = dynamic_cast<TextField*>(responder)) return field->keyboardType;
    if (auto* text = dynamic_cast<TextView*>(responder)) return text->keyboardType;
    return KeyboardType::Default;
}

// The keyboard stands above the window of the input it serves: over an alert that holds a
// field (its backdrop included), where its keys take the touches; an ordinary screen's
// keyboard stays under the alerts and sheets raised over that screen.
double keyboardLevelFor(Responder* responder) {
    constexpr double screenKeyboardLevel = Window::levelStatusBar - 1;
    auto* view = dynamic_cast<View*>(responder);
    const Window* window = view ? view->window() : nullptr;
    return window ? std::max(screenKeyboardLevel, window->windowLevel + 1) : screenKeyboardLevel;
}

// The keyboard's window covers the keyboard area only: the accessory on top, then the input
// view (or the keyboard's own keys).
void install(Responder* responder) {
    State& s = state();
    Rect screen = Screen::main().bounds();
    if (s.accessory) s.accessory->removeFromSuperview();
    if (s.input) s.input->removeFromSuperview();
    s.accessory = responder->inputAccessoryView();
    s.input = responder->inputView();
    double inputHeight = s.input ? s.input->frame().height() : Keyboard::keyboardHeight;
    double accessoryHeight = s.accessory ? s.accessory->frame().height() : 0;
    s.frame = Rect(0, screen.height() - inputHeight - accessoryHeight, screen.width(), inputHeight + accessoryHeight);
    if (!s.window) {
        s.window = std::make_shared<Window>(s.frame);
        s.window->setBackgroundColor(Color::rgb255(209, 213, 219));
    }
    s.window->windowLevel = keyboardLevelFor(responder);
    s.window->setFrame(s.frame);
    if (s.accessory) {
        s.accessory->setFrame(Rect(0, 0, screen.width(), accessoryHeight));
        s.window->addSubview(s.accessory);
    }
    if (s.input) {
        s.input->setFrame(Rect(0, accessoryHeight, screen.width(), inputHeight));
        s.window->addSubview(s.input);
    }
    if (!s.keys) s.keys = std::make_shared<KeyboardKeys>(Rect(0, 0, screen.width(), Keyboard::keyboardHeight));
    s.keys->showKeysFor(keyboardTypeOf(responder));
    s.keys->setHidden(s.input != nullptr);
    s.keys->setFrame(Rect(0, accessoryHeight, screen.width(), Keyboard::keyboardHeight));
    if (!s.keys->superview()) s.window->insertSubview(s.keys, 0);
}

}  // namespace

bool Keyboard::isVisible() { return state().visible; }
Rect Keyboard::frame() { return state().visible ? state().frame : hiddenFrame(); }
std::shared_ptr<Window> Keyboard::window() { return state().visible ? state().window : nullptr; }

void Keyboard::firstResponderChanged(Responder* now) {
    State& s = state();
    bool wants = now && now->wantsKeyboard();
    if (wants) {
        Rect begin = frame();
        install(now);
        // Shown anew, or grown or shrunk for the next input's own view or accessory: screens
        // that keep their content clear of the keyboard hear of the new frame either way.
        if (!s.visible || s.frame != begin) {
            post(willShowNotification, begin, s.frame);
            s.visible = true;
            s.window->setHidden(false);
            post(didShowNotification, begin, s.frame);
        }
        return;
    }
    if (!s.visible) return;
    Rect begin = s.frame;
    post(willHideNotification, begin, hiddenFrame());
    s.visible = false;
    if (s.accessory) s.accessory->removeFromSuperview();
    if (s.input) s.input->removeFromSuperview();
    s.accessory.reset();
    s.input.reset();
    if (s.window) s.window->setHidden(true);
    post(didHideNotification, begin, hiddenFrame());
}

void Keyboard::reloadInputViews() {
    if (auto* r = Responder::firstResponder(); r && state().visible) install(r);
}

}  // namespace platform
