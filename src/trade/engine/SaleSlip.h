#pragma once
// The lines of a sale slip as the reader prints them: copy titles, merchant, terminal, card,
// issuer, trade, date, expiry, batch and voucher, reference, amount, signature and the
// cardholder's acknowledgement. Card number, batch and amount come from the host's reply,
// the voucher number from the request.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "reader/command/KLC_PrintLineStu.h"

namespace pos {

class SaleSlip {
public:
    // Characters per line of the merchant name.
    static constexpr int kMerchantNameWidth = 12;
    // The operator number printed beside the terminal number.
    static constexpr const char* kOperatorNumber = "0001";
    // Blank lines left to sign by hand when there is no signature image.
    static constexpr int kBlankSignatureLines = 5;

    // What a slip built on the sale slip changes in it.
    struct Layout {
        // Every label and its value line, an empty value where the reply lacks the key (the
        // reader skips an empty line); otherwise a label and its value are left out together.
        bool everyLabel = false;
        // Printed with its label after the expiry date.
        std::optional<std::string> orderNumber;
    };

    // `reply` is the decoded host reply, `request` the request as sent; `signature` is the
    // colour-reversed JBIG data and `featureCode` the first 8 hexadecimal digits of the
    // request MAC. The sale's own slip leaves out a label the reply has no value for.
    static std::vector<KLC_PrintLineStu> lines(const platform::Json& reply, const platform::Json& request,
                                               const std::optional<platform::Bytes>& signature,
                                               const std::optional<std::string>& featureCode);
    static std::vector<KLC_PrintLineStu> lines(const platform::Json& reply, const platform::Json& request,
                                               const std::optional<platform::Bytes>& signature,
                                               const std::optional<std::string>& featureCode, const Layout& layout);

    // Cents (a text of 1 to 12 digits, or a whole JSON number) as "RMB <yuan>.<cents>",
    // formatted from the integer so that no amount is rounded; a value that is no amount is
    // printed as it came.
    static std::string amountText(const platform::Json& cents);
    // yyyyMMdd with "/" before the month and the day, and hhmmss with ":" between its pairs;
    // a date of another length is printed as it came.
    static std::string dateTimeText(const std::string& date, const std::string& time);
    // MMyy... as "MM/yy"; shorter texts are printed as they came.
    static std::string expiryText(const std::string& expiry);
};

}  // namespace pos
