/*
 * Passes balance questions to a source under a non-recursive mutex, so the source must not call
 * back into the same home.
 */
#include "sim/support/CardBalanceHome.h"

#include <utility>

namespace sim {

CardBalanceHome::CardBalanceHome(Source source) : source_(std::move(source)) {}

void CardBalanceHome::close() {
    std::lock_guard lock(mutex_);
    source_ = nullptr;
}

CardBalanceHome::Answer CardBalanceHome::balance(const std::string& pan) const {
    std::lock_guard lock(mutex_);
    if (!source_) return {};
    return {true, source_(pan)};
}

}  // namespace sim
