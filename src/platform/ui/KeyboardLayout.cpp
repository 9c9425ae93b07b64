/*
 * Builds the rows of key texts for a keyboard type and gives each key text a number. Layouts are
 * made afresh on each request from short character lists. Numbering flattens the letter keyboard's
 * rows and appends the pad-only keys, so moving a key in those rows changes the tags.
 */
#include "platform/ui/KeyboardLayout.h"

#include <algorithm>
#include <utility>

#include "platform/ui/KeyboardKeys.h"

namespace platform {

namespace {

constexpr int kFirstKeyTag = 7400;

KeyboardLayout::Row keysOf(const std::string& characters) {
    KeyboardLayout::Row keys;
    for (char c : characters) keys.emplace_back(1, c);
    return keys;
}

// The keys only the pads have, after the letter keyboard's keys in tag order.
KeyboardLayout::Row padOnlyKeys() { return {".", "+", "*", "#"}; }

}  // namespace

KeyboardLayout::KeyboardLayout(bool pad, std::vector<Row> rows) : pad_(pad), rows_(std::move(rows)) {}

KeyboardLayout KeyboardLayout::forType(KeyboardType type) {
    switch (type) {
    case KeyboardType::NumberPad: return pad({});
    case KeyboardType::DecimalPad: return pad({"."});
    case KeyboardType::PhonePad: return pad({"+", "*", "#"});
    default: return letters();
    }
}

KeyboardLayout KeyboardLayout::letters() {
    Row lastLetters = keysOf("zxcvbnm");
    lastLetters.emplace_back(KeyboardKeys::kBackspace);
    return KeyboardLayout(false, {keysOf("1234567890"), keysOf("qwertyuiop"), keysOf("asdfghjkl"), lastLetters,
                                  {KeyboardKeys::kSpace, KeyboardKeys::kReturn}});
}

KeyboardLayout KeyboardLayout::pad(const Row& cornerKeys) {
    Row bottom = cornerKeys;
    // The corner keys come first: the phone pad's row is "+", "*", "#", "0", backspace, while the
    // number pad's is just "0" and backspace.
    bottom.insert(bottom.end(), {"0", KeyboardKeys::kBackspace});
    return KeyboardLayout(true, {keysOf("123"), keysOf("456"), keysOf("789"), bottom, {KeyboardKeys::kReturn}});
}

// Tags follow the letter keyboard's drawing order, then the pad-only keys.
int KeyboardLayout::tagOf(const std::string& key) {
    const KeyboardLayout letterKeyboard = letters();
    Row all;
    for (const Row& row : letterKeyboard.rows()) all.insert(all.end(), row.begin(), row.end());
    for (const std::string& padKey : padOnlyKeys()) all.push_back(padKey);
    const auto found = std::find(all.begin(), all.end(), key);
    // "1" gets 7400, "q" 7410 and "." 7439, after the 39 letter keyboard keys. A text in neither
    // list gets 7443, one past the last key.
    return kFirstKeyTag + static_cast<int>(found - all.begin());
}

}  // namespace platform
