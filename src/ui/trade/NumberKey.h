#pragma once
// The twelve keys of the number pads (amount keypad and SMS receipt screen): 1 2 3 / 4 5 6 /
// 7 8 9 / C 0 <, tagged 1000 to 1011 in that order.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"

namespace platform {
class Button;
}

namespace pos {

class NumberKey {
public:
    static constexpr int kFirstTag = 1000;
    static constexpr int kCount = 12;
    static constexpr const char* kClear = "C";
    static constexpr const char* kBackspace = "<";

    // The key of a button tag; nothing outside 1000..1011.
    static std::optional<std::string> keyForTag(int tag);
    // The key at index 0..11 with its pictures; the backspace key shows its arrow instead of
    // a title.
    static std::shared_ptr<platform::Button> make(int index, const platform::Rect& frame);
};

}  // namespace pos
