#pragma once
// The outcome of one trade, filled by the trade and read by the screens and the partner
// answer. Texts a trade does not fill stay unset (std::nullopt), not empty.
#include <cstdint>
#include <optional>
#include <string>

namespace pos {

struct TradeResult {
    bool needVoid = false;           // a reversal is needed
    int32_t transactionResult = 0;   // 0 completion step, 1 failure step
    int32_t transactionType = 0;     // trade type code (901 sale, ...)
    int32_t traceNumber = 0;
    std::optional<std::string> transactionTypeName;
    std::optional<std::string> returnCode;
    std::optional<std::string> resultDescription;
    std::optional<std::string> merchantID;
    std::optional<std::string> terminalID;
    std::optional<std::string> tradeDate;
    std::optional<std::string> tradeTime;
    std::optional<std::string> retriRefNumber;
    std::optional<std::string> authNumber;
    std::optional<std::string> pan;
    std::optional<std::string> batchNumber;
    std::optional<std::string> oldTraceNumber;
    std::optional<std::string> cardExpireDate;
    std::optional<std::string> bankID;
    std::optional<std::string> bankName;
    std::optional<std::string> merchantName;
    std::optional<std::string> posSN;
    std::optional<std::string> amount;  // yuan with two decimals
    // The host's outcome could not be learnt: the trade may stand or not, and is told so.
    bool outcomeUnknown = false;

    bool operator==(const TradeResult&) const = default;
};

}  // namespace pos
