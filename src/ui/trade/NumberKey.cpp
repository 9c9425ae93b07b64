/*
 * Maps between a key's index, its button tag and its text, and builds the matching button. A
 * screen lays the buttons out by index and, on a press, turns the sender's tag back into the key
 * text.
 */
#include "ui/trade/NumberKey.h"

#include <array>

#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace pos {

namespace {

// The position is the key's index, and the tag is kFirstTag plus that index: tag 1010 gives index
// 10, the key 0. Backspace has to stay last, because make picks the arrow pictures by the last
// index.
constexpr std::array<const char*, NumberKey::kCount> kKeys{"1", "2", "3", "4", "5", "6", "7", "8", "9", "C", "0", "<"};

// The desktop keys of a desktop window: the digits, Delete clears, Backspace takes one back.
std::string desktopKey(int index) {
    const std::string key = kKeys[index];
    if (key == "C") return "\x7f";
    if (key == "<") return "\b";
    return key;
}

}  // namespace

std::optional<std::string> NumberKey::keyForTag(int tag) {
    const int index = tag - kFirstTag;
    if (index < 0 || index >= kCount) return std::nullopt;
    return kKeys[index];
}

// The index is not checked here or in desktopKey, so it has to lie within 0 to 11.
std::shared_ptr<platform::Button> NumberKey::make(int index, const platform::Rect& frame) {
    auto button = std::make_shared<platform::Button>(frame);
    button->setTag(kFirstTag + index);
    button->keyEquivalent = desktopKey(index);
    if (index == kCount - 1) {
        button->setImage(platform::Image::named("pay_btn_arrow_left_n.png"));
        button->setImage(platform::Image::named("pay_btn_arrow_left_h.png"), platform::StateHighlighted);
    } else {
        button->setTitle(kKeys[index]);
        button->titleLabel()->setFont(platform::Font::named("Arial", 30));
        button->setTitleColor(platform::Color::rgb255(0, 116, 190));
        button->setTitleColor(platform::Color::whiteColor(), platform::StateHighlighted);
    }
    button->setBackgroundImage(platform::Image::named("pay_btn_num_n.png"));
    button->setBackgroundImage(platform::Image::named("pay_btn_num_h.png"), platform::StateHighlighted);
    return button;
}

}  // namespace pos
