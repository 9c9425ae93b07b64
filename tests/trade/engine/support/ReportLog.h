#pragma once
// The reports of trades as their callbacks gave them, in order, with the thread each came on.
#include <cstddef>
#include <mutex>
#include <vector>

#include "core/TradeResult.h"
#include "platform/foundation/RunLoop.h"

namespace trade_test {

struct Report {
    bool success = false;
    pos::TradeResult result;
    bool onMainThread = false;
};

class ReportLog {
public:
    void add(bool success, const pos::TradeResult& result) {
        std::lock_guard<std::mutex> guard(mutex_);
        reports_.push_back({success, result, platform::RunLoop::isMainThread()});
    }
    size_t count() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return reports_.size();
    }
    // The report at that position; an empty one when there is none.
    Report at(size_t index) const {
        std::lock_guard<std::mutex> guard(mutex_);
        return index < reports_.size() ? reports_[index] : Report{};
    }
    Report last() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return reports_.empty() ? Report{} : reports_.back();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

}  // namespace trade_test
