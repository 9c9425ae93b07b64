#pragma once
// Cash-register amount entry as the amount rows use it: digits come in from the right with two
// decimals always shown ("0.00" when empty), a deletion drops the last digit, at most nine
// characters (999999.99). Anything but one digit, a deletion or the return key changes nothing.
#include <string>

namespace pos {

class CashRegisterEntry {
public:
    enum class Key { Digit, Delete, Return, Other };

    static Key keyOf(const std::string& replacement);
    // The text after the key (the return key and other input keep it).
    static std::string apply(const std::string& text, const std::string& replacement);
};

}  // namespace pos
