#include "sim/host/ServiceLedger.h"

namespace sim {

void ServiceLedger::add(const Row& row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
}

std::optional<ServiceLedger::Row> ServiceLedger::find(const std::string& serial, const std::set<int>& types,
                                                      int64_t trace, const std::string& date) const {
    std::lock_guard lock(mutex_);
    for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
        if (row->serial != serial || row->trace != trace || !types.contains(row->transType)) continue;
        if (!date.empty() && row->date != date) continue;
        return *row;
    }
    return std::nullopt;
}

bool ServiceLedger::setStatus(const std::string& serial, int64_t trace, const std::string& status) {
    std::lock_guard lock(mutex_);
    for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
        if (row->serial != serial || row->trace != trace) continue;
        row->status = status;
        return true;
    }
    return false;
}

bool ServiceLedger::setOrder(const std::string& serial, int64_t trace, const std::string& order) {
    std::lock_guard lock(mutex_);
    for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
        if (row->serial != serial || row->trace != trace) continue;
        row->order = order;
        return true;
    }
    return false;
}

std::vector<ServiceLedger::Row> ServiceLedger::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

}  // namespace sim
