/*
 * Writes the keys that paid services and status queries share into the caller's JSON request.
 */
#include "trade/services/ServiceRequest.h"

#include "trade/engine/AbstractTrade.h"
#include "trade/engine/TradeFields.h"

namespace pos {

bool ServiceRequest::putPaidKeys(platform::Json& request, const std::optional<std::string>& telephone, int32_t cardType,
                                 const std::optional<std::string>& businessCode, const std::optional<std::string>& yuan,
                                 const std::string& location) {
    const auto amountDigits = TradeFields::amountField(yuan);
    // Tested before the first write, so a rejected amount leaves the request untouched.
    if (!amountDigits) return false;
    TradeFields::put(request, "sms_telephone", telephone);
    // Every card type other than chip goes as "0000".
    request["EntryMode"] = cardType == AbstractTrade::kCardTypeChip ? "1000" : "0000";
    TradeFields::put(request, "business_code", businessCode);
    request["amount"] = *amountDigits;
    request["keyIndex"] = 0;
    request["location"] = location;
    // These go as the number 0, not as text. A paid service refers to no earlier trade, so
    // "old_trace" is 0 here, whereas putQueryKeys puts a real trace in it.
    for (const char* key : {"lognitude", "macAlog", "magAlog", "moduleId", "old_trace", "old_trans_type", "pinAlog",
                            "pin_block", "posp_trace", "reserved_len"})
        request[key] = 0;
    return true;
}

void ServiceRequest::putQueryKeys(platform::Json& request, const std::string& oldDate, int32_t oldTrace,
                                  const std::optional<std::string>& businessCode) {
    request["amount"] = "000000000000";
    request["date"] = oldDate;
    request["old_trace"] = oldTrace;
    TradeFields::put(request, "business_code", businessCode);
}

}  // namespace pos
