#pragma once
// The keys drawn on the on-screen keyboard's area while a text input is first, each tap typed
// into the first responder as the phone's keyboard would: the letter keyboard, or a number
// pad for the inputs whose phone keyboard is one.
#include <memory>
#include <string>

#include "platform/ui/KeyboardLayout.h"
#include "platform/ui/View.h"

namespace platform {

class KeyboardKeys : public View {
public:
    explicit KeyboardKeys(const Rect& frame);

    static constexpr const char* kBackspace = "⌫";
    static constexpr const char* kReturn = "换行";
    static constexpr const char* kSpace = "空格";

    // Types one key's text into the first responder (or deletes, or presses return).
    static void type(const std::string& key);

    // Draws the keys of that type's keyboard in place of the ones drawn now.
    void showKeysFor(KeyboardType type);

    void layoutSubviews() override;
    std::string className() const override { return "KeyboardKeys"; }

private:
    void addKeys();
    void layoutLetters();
    void layoutPad();

    KeyboardLayout layout_;
};

}  // namespace platform
