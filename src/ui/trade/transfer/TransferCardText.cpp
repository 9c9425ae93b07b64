/*
 * Tries the usual mask first, then falls back to the last four digits: a 13-digit number becomes
 * nine stars and four digits.
 */
#include "ui/trade/transfer/TransferCardText.h"

#include "core/Algorithm.h"

namespace pos {

std::string TransferCardText::shown(const std::string& cardNumber) {
    if (const auto masked = Algorithm::maskPan(cardNumber)) return *masked;
    if (!Algorithm::verifyCardNO(cardNumber)) return "";
    constexpr size_t kShownDigits = 4;
    return std::string(cardNumber.size() - kShownDigits, '*') + cardNumber.substr(cardNumber.size() - kShownDigits);
}

}  // namespace pos
