#pragma once
// The payment host's service ledger, beside the card trades: one row per answered service
// trade (transfer, repayment, top-up, laboratory and taxi payments) with what its queries
// read back: the date the terminal sent (and the day the host booked it), the processing status ("31" done, "22" in progress,
// "32" failed; tests may set it), the cards, the payee or account, the phone. The rows live in
// the journal, booked with the trade and its money, so a host started again on its journal
// file answers the queries as before. Thread-safe.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/host/HostJournal.h"

namespace sim {

class ServiceLedger {
public:
    static constexpr const char* kStatusDone = "31";
    static constexpr const char* kStatusInProgress = "22";
    static constexpr const char* kStatusFailed = "32";

    using Row = HostJournal::ServiceRow;

    explicit ServiceLedger(HostJournal& journal) : journal_(journal) {}

    // The terminal's row of one of `types` in that batch with that trace and date (unless
    // empty): a trace names a trade only within its terminal's batch, where the host books it
    // once. The date is the one the terminal sent with the trade or the day the host booked
    // it, which the member system's list shows, so a query carrying either finds the row
    // whatever the reader's clock said. Nullopt when there is none, a failure when the journal
    // cannot be read.
    [[nodiscard]] JournalRead<std::optional<Row>> find(const std::string& serial, const std::string& batch,
                                                       const std::set<int>& types, int64_t trace,
                                                       const std::string& date) const;
    // The same in whichever batch: the latest such row (for tests that book in one batch).
    [[nodiscard]] JournalRead<std::optional<Row>> find(const std::string& serial, const std::set<int>& types,
                                                       int64_t trace, const std::string& date) const;
    // Sets the status of the terminal's latest row with that trace; false when there is none.
    bool setStatus(const std::string& serial, int64_t trace, const std::string& status);
    // Links the order number to the row booked with that trade.
    [[nodiscard]] bool setOrder(int64_t tradeId, const std::string& order);
    [[nodiscard]] JournalRead<std::vector<Row>> rows() const;

private:
    JournalRead<std::optional<Row>> latest(const std::string& serial, const std::optional<std::string>& batch,
                                           const std::set<int>& types, int64_t trace, const std::string& date) const;

    HostJournal& journal_;
};

}  // namespace sim
