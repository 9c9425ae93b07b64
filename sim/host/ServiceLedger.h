#pragma once
// The payment host's service ledger, beside the card trades: one row per answered service
// trade (transfer, repayment, top-up, laboratory and taxi payments) with what its queries
// read back: the date the terminal sent, the processing status ("31" done, "22" in progress,
// "32" failed; tests may set it), the cards, the payee or account, the phone. The money of
// these trades moves in the journal. Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

class ServiceLedger {
public:
    static constexpr const char* kStatusDone = "31";
    static constexpr const char* kStatusInProgress = "22";
    static constexpr const char* kStatusFailed = "32";

    struct Row {
        int64_t tradeId = 0;      // the journal's trade row
        std::string serial;
        int transType = 0;
        int64_t trace = 0;
        std::string date;         // the terminal's "pos_date", yyyyMMdd
        std::string returnCode;   // as answered
        std::string status;
        std::string card;         // the paying card
        std::string payee;        // the payee's card (914) or the account credited (923)
        std::string creditCard;   // the credit card repaid (911)
        std::string telephone;    // the phone topped up (916, 918)
        int64_t amount = 0;       // cents
        std::string order;        // the laboratory order paid (927, once its notice came)
    };

    void add(const Row& row);
    // The terminal's latest row of one of `types` with that trace (and date, unless empty).
    std::optional<Row> find(const std::string& serial, const std::set<int>& types, int64_t trace,
                            const std::string& date) const;
    // Sets the status of the terminal's latest row with that trace; false when there is none.
    bool setStatus(const std::string& serial, int64_t trace, const std::string& status);
    // Links the order number to the terminal's latest row with that trace.
    bool setOrder(const std::string& serial, int64_t trace, const std::string& order);
    std::vector<Row> rows() const;

private:
    mutable std::mutex mutex_;
    std::vector<Row> rows_;
};

}  // namespace sim
