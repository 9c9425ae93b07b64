#pragma once
// Receives the phone number for the SMS receipt (none: no SMS).
#include <optional>
#include <string>

namespace pos {

class ReceiptSMSCompleteDelegate {
public:
    virtual ~ReceiptSMSCompleteDelegate() = default;
    virtual void didReceiptSMS(const std::optional<std::string>& telephone) = 0;
};

}  // namespace pos
