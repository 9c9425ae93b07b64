#pragma once
// What the card trades share when they build a host request and read its reply: field
// readers that tolerate absent or oddly typed values, the trace number, the request keys
// every card trade sends, and the report of a result on the main queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/TradeResult.h"
#include "platform/foundation/Json.h"

namespace pos {

class TradeFields {
public:
    using Report = std::function<void(const TradeResult&)>;

    // The value under the key, none when it is absent or null; a number is given as its text.
    static std::optional<std::string> text(const platform::Json& json, const char* key);
    // The leading decimal digits of a text value, or an integer value; 0 otherwise.
    static int32_t integer(const platform::Json& json, const char* key);
    static int32_t integer(const std::optional<std::string>& text);
    // Sets the key when the value is there; removes it otherwise.
    static void put(platform::Json& json, const char* key, const std::optional<std::string>& value);

    // Takes the next trace number: "traceNO" plus 1 (1 when absent), stored back at once.
    static int64_t nextTrace();
    // "batchNO" as stored (text or number), none when absent.
    static std::optional<platform::Json> batchNumber();
    // "invoice" and "trace" (the new trace number) and "lBatchNo" as stored.
    static void putTraceAndBatch(platform::Json& request);
    // "tradeOrin", "tradeOrinKey", "app_ver", "os_category", "member_no" and "pos_sn".
    static void putOriginAndTerminal(platform::Json& request, const std::optional<std::string>& tradeOrin,
                                     const std::optional<std::string>& tradeOrinKey);
    // "amount": yuan as 12 digits of cents; none when the text is no amount.
    [[nodiscard]] static std::optional<std::string> amountField(const std::optional<std::string>& yuan);

    // The card number as the results and slips show it: first 6 and last 4 kept. A number
    // too short for that is hidden whole.
    static std::string maskedCard(const std::optional<std::string>& pan);

    // Hands the result to the callback on the main queue, when there is one.
    static void report(const Report& callback, const TradeResult& result);
};

}  // namespace pos
