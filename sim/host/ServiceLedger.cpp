#include "sim/host/ServiceLedger.h"

namespace sim {

std::optional<ServiceLedger::Row> ServiceLedger::find(const std::string& serial, const std::set<int>& types,
                                                      int64_t trace, const std::string& date) const {
    const std::vector<Row> all = rows();
    for (auto row = all.rbegin(); row != all.rend(); ++row) {
        if (row->serial != serial || row->trace != trace || !types.contains(row->transType)) continue;
        if (!date.empty() && row->date != date) continue;
        return *row;
    }
    return std::nullopt;
}

bool ServiceLedger::setStatus(const std::string& serial, int64_t trace, const std::string& status) {
    return journal_.setServiceStatus(serial, trace, status);
}

bool ServiceLedger::setOrder(const std::string& serial, int64_t trace, const std::string& order) {
    return journal_.setServiceOrder(serial, trace, order);
}

std::vector<ServiceLedger::Row> ServiceLedger::rows() const { return journal_.serviceRows(); }

}  // namespace sim
