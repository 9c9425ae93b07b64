#pragma once
// How the transfer screens show a card number: the first six and last four digits with the
// rest masked. A shorter number (12 to 15 digits, which bank cards may have) keeps only its
// last four digits in view, so a valid number never shows as an empty field.
#include <string>

namespace pos {

class TransferCardText {
public:
    static std::string shown(const std::string& cardNumber);
};

}  // namespace pos
