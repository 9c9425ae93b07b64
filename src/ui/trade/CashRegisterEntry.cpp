/*
 * Sorts a replacement string into a kind of key by its content alone and turns that kind into the
 * next amount text; no state is kept, and VJUtil does the digit work.
 */
#include "ui/trade/CashRegisterEntry.h"

#include "trade/engine/VJUtil.h"

namespace pos {

CashRegisterEntry::Key CashRegisterEntry::keyOf(const std::string& replacement) {
    if (replacement.empty()) return Key::Delete;
    if (replacement == "\n") return Key::Return;
    if (replacement.size() == 1 && replacement[0] >= '0' && replacement[0] <= '9') return Key::Digit;
    return Key::Other;
}

std::string CashRegisterEntry::apply(const std::string& text, const std::string& replacement) {
    // An empty field counts as 0.00, so even ignored input returns a full amount.
    const std::string shown = text.empty() ? "0.00" : text;
    switch (keyOf(replacement)) {
        case Key::Delete: return VJUtil::divLastNum(shown);
        case Key::Digit: return VJUtil::addLastNum(shown, replacement);
        case Key::Return:
        case Key::Other: return shown;
    }
    return shown;
}

}  // namespace pos
