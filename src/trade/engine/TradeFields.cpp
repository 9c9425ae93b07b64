/*
 * Reads loosely typed JSON fields, fills the fields that host requests share, and builds the
 * result records of trades. The readers accept text or numbers and fall back to nullopt or 0. The
 * writers change the passed request in place and erase optional keys that have no value, which
 * matters when the request began as a copy of another message. Trace numbers rest on two stored
 * integers, the last number taken and the end of the block.
 */
#include "trade/engine/TradeFields.h"

#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "core/ServerCode.h"
#include "core/TradeError.h"
#include "platform/foundation/UserDefaults.h"

namespace pos {

namespace {

constexpr size_t kAmountDigits = 12;
constexpr size_t kMaskedHead = 6;
constexpr size_t kMaskedTail = 4;

int32_t leadingDigits(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Tested after every digit, so the 64-bit value cannot overflow however long the text is.
        // "12A" gives 12, "A12" gives 0 and "9999999999" gives INT32_MAX.
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<std::string> TradeFields::text(const platform::Json& json, const char* key) {
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    // A value that is not a string is returned as its JSON text, so the number 5 becomes "5".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

int32_t TradeFields::integer(const platform::Json& json, const char* key) {
    if (!json.is_object()) return 0;
    const auto it = json.find(key);
    if (it == json.end()) return 0;
    if (it->is_number_integer()) {
        const int64_t value = it->get<int64_t>();
        // Clamped rather than simply cast, since a cast could turn 2147483648 into a negative
        // number.
        return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
    }
    return it->is_string() ? leadingDigits(it->get<std::string>()) : 0;
}

std::optional<int32_t> TradeFields::trace(const platform::Json& json, const char* key) {
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    int64_t value = 0;
    if (it->is_number_integer()) {
        value = it->get<int64_t>();
    } else if (it->is_string()) {
        const std::string digits = it->get<std::string>();
        // Stricter than integer: "12A" is refused here instead of being read as 12. Ten digits are
        // enough for INT32_MAX and keep stoll from overflowing.
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        value = std::stoll(digits);
    } else {
        return std::nullopt;
    }
    // The range test comes before the cast because ten digits can exceed int32_t.
    if (!traceInRange(value)) return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t TradeFields::integer(const std::optional<std::string>& text) { return text ? leadingDigits(*text) : 0; }

void TradeFields::put(platform::Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) {
        json[key] = *value;
    } else {
        json.erase(key);
    }
}

bool TradeFields::blockHolds(int64_t count) {
    const auto& defaults = platform::UserDefaults::standard();
    // Without a stored block end there is no limit to keep.
    if (!defaults.has(kTraceEndKey)) return true;
    // The stored trace is the last one taken, so the difference is what is left: end 120 and trace
    // 118 hold 2 requests but not 3.
    return defaults.integer(kTraceEndKey) - defaults.integer(kTraceKey) >= count;
}

void TradeFields::giveBackTrace(int64_t trace) {
    // TraceRule::take adds 1 to the stored number, so putting 56 in place of 57 makes 57 the next
    // one handed out.
    platform::UserDefaults::standard().replaceInteger(kTraceKey, trace, trace - 1);
}

std::optional<platform::Json> TradeFields::batchNumber() { return platform::UserDefaults::standard().value("batchNO"); }

void TradeFields::putTraceAndBatch(platform::Json& request, int64_t trace) {
    request["invoice"] = trace;
    request["trace"] = trace;
    if (const auto batch = batchNumber()) {
        request["lBatchNo"] = *batch;
    } else {
        request.erase("lBatchNo");
    }
}

void TradeFields::putTraceAndPrevious(platform::Json& request, int64_t trace, bool hadTrace) {
    request["invoice"] = trace;
    request["trace"] = trace;
    if (hadTrace) {
        // Trace 57 names 56 as the one before it; when there was no earlier trace, the field is
        // left out of the request.
        request["old_trace"] = trace - 1;
    } else {
        request.erase("old_trace");
    }
}

void TradeFields::putOriginAndTerminal(platform::Json& request, const std::optional<std::string>& tradeOrin,
                                       const std::optional<std::string>& tradeOrinKey) {
    put(request, "tradeOrin", tradeOrin);
    put(request, "tradeOrinKey", tradeOrinKey);
    const auto globals = GlobleData::sharedInstance();
    put(request, "app_ver", globals->login_appver());
    request["os_category"] = "ios";
    put(request, "member_no", globals->login_username());
    put(request, "pos_sn", globals->login_devicecd());
}

std::optional<std::string> TradeFields::amountField(const std::optional<std::string>& yuan) {
    const auto cents = yuan ? AmountText::centsFromYuan(*yuan) : std::nullopt;
    if (!cents) return std::nullopt;
    std::string digits = std::to_string(*cents);
    // 1234 cents become "000000001234". The length test also keeps the unsigned subtraction from
    // wrapping for amounts longer than 12 digits.
    if (digits.size() < kAmountDigits) digits.insert(0, kAmountDigits - digits.size(), '0');
    return digits;
}

std::string TradeFields::maskedCard(const std::optional<std::string>& pan) {
    if (!pan) return "";
    if (const auto masked = Algorithm::maskPan(*pan)) return *masked;
    // With 10 characters, head and tail would show the whole number, and with fewer the
    // subtraction below would wrap. A longer number that the mask refuses keeps both ends:
    // "123456789012" would become "123456**9012".
    if (pan->size() <= kMaskedHead + kMaskedTail) return std::string(pan->size(), '*');
    return pan->substr(0, kMaskedHead) + std::string(pan->size() - kMaskedHead - kMaskedTail, '*') +
           pan->substr(pan->size() - kMaskedTail);
}

TradeResult TradeFields::answered(const platform::Json& request, const platform::Json& reply, const char* typeName,
                                  int32_t tradeType) {
    TradeResult result;
    result.transactionResult = 0;
    result.transactionTypeName = typeName;
    result.transactionType = tradeType;
    result.returnCode = text(reply, "return_code");
    result.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc(result.returnCode.value_or(""));
    result.needVoid = false;
    result.traceNumber = integer(request, "trace");
    result.merchantID = text(reply, "merchant_id");
    result.terminalID = text(reply, "terminal_id");
    result.tradeDate = text(reply, "host_date");
    result.tradeTime = text(reply, "host_time");
    result.retriRefNumber = text(reply, "RetriRefNum");
    result.authNumber = "";
    // Taken from the request, unlike the merchant and terminal numbers, so it is the batch the
    // request was sent with.
    result.batchNumber = text(request, "lBatchNo");
    result.merchantName = text(reply, "merchant_name");
    result.posSN = GlobleData::sharedInstance()->login_devicecd();
    return result;
}

// Kept apart from answered, so the card issuer's fields are filled only when a caller asks for
// them as well.
void TradeFields::putIssuer(TradeResult& result, const platform::Json& reply) {
    result.cardExpireDate = text(reply, "expire_date");
    result.bankID = text(reply, "bank_id");
    result.bankName = text(reply, "bank_name");
}

// The counterpart of answered for a trade that failed: transactionResult is 1 instead of 0. It
// takes no reply, so the trace comes from the caller and the merchant, terminal and date fields
// are not filled.
TradeResult TradeFields::failed(const std::string& code, const char* typeName, int32_t tradeType, int32_t trace) {
    TradeResult result;
    result.transactionResult = 1;
    result.transactionTypeName = typeName;
    result.transactionType = tradeType;
    result.traceNumber = trace;
    result.resultDescription = TradeError::getTradeErrorDesc(code);
    result.returnCode = code;
    result.needVoid = false;
    return result;
}

}  // namespace pos
