#pragma once
// The on-screen keyboard area: shown (with the responder's input and accessory views) while
// a text responder is first, with the keyboard show and hide notifications.
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"

namespace platform {

class Responder;
class Window;

class Keyboard {
public:
    static constexpr const char* willShowNotification = "UIKeyboardWillShowNotification";
    static constexpr const char* didShowNotification = "UIKeyboardDidShowNotification";
    static constexpr const char* willHideNotification = "UIKeyboardWillHideNotification";
    static constexpr const char* didHideNotification = "UIKeyboardDidHideNotification";
    // User-info keys: Rect values in screen coordinates, the duration a double.
    static constexpr const char* frameBeginKey = "UIKeyboardFrameBeginUserInfoKey";
    static constexpr const char* frameEndKey = "UIKeyboardFrameEndUserInfoKey";
    static constexpr const char* durationKey = "UIKeyboardAnimationDurationUserInfoKey";
    static constexpr double keyboardHeight = 216;

    static bool isVisible();
    // The keyboard's frame in screen coordinates (input view and accessory included).
    static Rect frame();
    // The window that carries the accessory and input views while shown.
    static std::shared_ptr<Window> window();
    // Called by the responder chain when the first responder changes.
    static void firstResponderChanged(Responder* now);
    // Re-reads the first responder's input and accessory views.
    static void reloadInputViews();
};

}  // namespace platform
