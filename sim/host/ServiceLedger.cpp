/*
 * Looks up and updates service rows that the journal holds; the ledger keeps no copy, so each
 * lookup reads them afresh. Both find overloads end in latest, which differs for them only in
 * whether a batch is given.
 */
#include "sim/host/ServiceLedger.h"

namespace sim {

JournalRead<std::optional<ServiceLedger::Row>> ServiceLedger::find(const std::string& serial, const std::string& batch,
                                                                   const std::set<int>& types, int64_t trace,
                                                                   const std::string& date) const {
    return latest(serial, batch, types, trace, date);
}

JournalRead<std::optional<ServiceLedger::Row>> ServiceLedger::find(const std::string& serial, const std::set<int>& types,
                                                                   int64_t trace, const std::string& date) const {
    return latest(serial, std::nullopt, types, trace, date);
}

// Walks the rows from the back, so the last match in the journal's order wins when several fit. A
// missing batch or an empty date drops that condition. A given date may match either day: a row
// dated "0105" by the terminal but booked on "0106" is found under both.
JournalRead<std::optional<ServiceLedger::Row>> ServiceLedger::latest(const std::string& serial,
                                                                     const std::optional<std::string>& batch,
                                                                     const std::set<int>& types, int64_t trace,
                                                                     const std::string& date) const {
    const auto all = rows();
    // Passed on as a failure so that callers can tell an unreadable journal from a row that does
    // not exist, which is the empty result at the end.
    if (all.failed()) return JournalRead<std::optional<Row>>::failure();
    for (auto row = all->rbegin(); row != all->rend(); ++row) {
        if (row->serial != serial || row->trace != trace || !types.contains(row->transType)) continue;
        if (batch && row->batch != *batch) continue;
        if (!date.empty() && row->date != date && row->bookedDay != date) continue;
        return std::optional<Row>(*row);
    }
    return std::optional<Row>();
}

bool ServiceLedger::setStatus(const std::string& serial, int64_t trace, const std::string& status) {
    return journal_.setServiceStatus(serial, trace, status);
}

bool ServiceLedger::setOrder(int64_t tradeId, const std::string& order) {
    return journal_.setServiceOrder(tradeId, order);
}

JournalRead<std::vector<ServiceLedger::Row>> ServiceLedger::rows() const { return journal_.serviceRows(); }

}  // namespace sim
