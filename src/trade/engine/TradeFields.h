#pragma once
// What the card trades share when they build a host request and read its reply: field
// readers that tolerate absent or oddly typed values, the trace number, the request keys
// every card trade sends, and the results built from a host's answer.
#include <cstdint>
#include <optional>
#include <string>

#include "core/TradeResult.h"
#include "platform/foundation/Json.h"

namespace pos {

class TradeFields {
public:
    // Trace numbers run from 1 to this, one width everywhere: a result's trace, a reversal's
    // old trace, what is stored and what the host hands out. A trace outside is refused, never
    // cut to another number (which would name another trade).
    static constexpr int64_t kMaxTrace = 2'147'483'647;
    static bool traceInRange(int64_t trace) { return trace >= 1 && trace <= kMaxTrace; }
    // The value under the key as a trace number: a JSON integer, or a text of decimal digits
    // only, within range; none otherwise.
    static std::optional<int32_t> trace(const platform::Json& json, const char* key);

    // The value under the key, none when it is absent or null; a number is given as its text.
    static std::optional<std::string> text(const platform::Json& json, const char* key);
    // The leading decimal digits of a text value, or an integer value; 0 otherwise.
    static int32_t integer(const platform::Json& json, const char* key);
    static int32_t integer(const std::optional<std::string>& text);
    // Sets the key when the value is there; removes it otherwise.
    static void put(platform::Json& json, const char* key, const std::optional<std::string>& value);

    // The last trace number taken (TraceRule takes the next one).
    static constexpr const char* kTraceKey = "traceNO";
    // The last trace of the block the last sign-in handed out; absent when the host hands out
    // no blocks (the traces are then unbounded).
    static constexpr const char* kTraceEndKey = "traceEnd";
    // Whether the last sign-in's block holds `count` more traces after the stored one (any
    // number without a block).
    [[nodiscard]] static bool blockHolds(int64_t count);
    // Gives back a trace number no request has carried out of the phone: "traceNO" goes back
    // to the one before it, unless another trace was taken since.
    static void giveBackTrace(int64_t trace);
    // "batchNO" as stored (text or number), none when absent.
    static std::optional<platform::Json> batchNumber();
    // "invoice" and "trace" (the trace number taken) and "lBatchNo" as stored.
    static void putTraceAndBatch(platform::Json& request, int64_t trace);
    // "invoice" and "trace" (the trace number taken), and "old_trace" (the one before it) when a
    // trace number was stored before it was taken; without one "old_trace" is removed.
    static void putTraceAndPrevious(platform::Json& request, int64_t trace, bool hadTrace);
    // "tradeOrin", "tradeOrinKey", "app_ver", "os_category", "member_no" and "pos_sn".
    static void putOriginAndTerminal(platform::Json& request, const std::optional<std::string>& tradeOrin,
                                     const std::optional<std::string>& tradeOrinKey);
    // "amount": yuan as 12 digits of cents; none when the text is no amount.
    [[nodiscard]] static std::optional<std::string> amountField(const std::optional<std::string>& yuan);

    // The card number as the results and slips show it: first 6 and last 4 kept. A number
    // too short for that is hidden whole.
    static std::string maskedCard(const std::optional<std::string>& pan);

    // The result of a trade the host answered: the reply's code and its text, the host's date,
    // time, reference and merchant fields, the trace and batch of the request, and the terminal.
    // The trade adds what only it knows (card, amount, issuer).
    static TradeResult answered(const platform::Json& request, const platform::Json& reply, const char* typeName,
                                int32_t tradeType);
    // The card issuer's fields of the reply: "expire_date", "bank_id" and "bank_name".
    static void putIssuer(TradeResult& result, const platform::Json& reply);
    // The result of a trade that failed with `code`, asking for no reversal.
    static TradeResult failed(const std::string& code, const char* typeName, int32_t tradeType, int32_t trace);
};

}  // namespace pos
