#pragma once
// The length rule of the card-number fields: a change is taken only when it starts before the
// 19th character, so typing stops at 19 while edits inside the number stay possible.
#include <cstddef>

#include "platform/ui/TextInput.h"

namespace pos {

struct CardNumberLength {
    static constexpr size_t kLongest = 19;
    static bool allows(platform::TextRange range) { return range.location < kLongest; }
};

}  // namespace pos
