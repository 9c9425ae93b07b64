#pragma once
// Which keys the on-screen keyboard draws for a keyboard type, row by row. The number,
// decimal and phone pads get a three-column pad; every other type gets the letter keyboard.
// A key text carries one tag on every layout, so a key is found the same way whichever
// layout shows it.
#include <string>
#include <vector>

#include "platform/ui/TextInput.h"

namespace platform {

class KeyboardLayout {
public:
    using Row = std::vector<std::string>;

    static KeyboardLayout forType(KeyboardType type);
    static int tagOf(const std::string& key);

    // A pad's rows: 1 2 3 / 4 5 6 / 7 8 9 / the corner keys, 0 and backspace / return, where
    // the corner keys (none, "." or "+ * #") share the bottom-left place.
    // The letter keyboard's rows: the digits, three letter rows (the last one ending in
    // backspace), then space and return.
    bool isPad() const { return pad_; }
    const std::vector<Row>& rows() const { return rows_; }

    bool operator==(const KeyboardLayout&) const = default;

private:
    KeyboardLayout(bool pad, std::vector<Row> rows);
    static KeyboardLayout letters();
    static KeyboardLayout pad(const Row& cornerKeys);

    bool pad_;
    std::vector<Row> rows_;
};

}  // namespace platform
