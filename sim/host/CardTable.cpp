#include "sim/host/CardTable.h"

namespace sim {

std::optional<TestCard> CardTable::find(const std::string& pan) const {
    const TestCard* known = TestCards::find(pan);
    if (!known) return std::nullopt;
    TestCard card = *known;
    std::lock_guard lock(mutex_);
    if (const auto state = states_.find(pan); state != states_.end()) card.state = state->second;
    return card;
}

int64_t CardTable::balance(const std::string& pan) const {
    const TestCard* known = TestCards::find(pan);
    if (!known) return 0;
    int64_t adjustment = 0;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = adjustments_.find(pan); found != adjustments_.end()) adjustment = found->second;
    }
    return known->openingBalance + adjustment - journal_.netDebit(pan);
}

bool CardTable::setBalance(const std::string& pan, int64_t cents) {
    if (!TestCards::find(pan)) return false;
    const int64_t now = balance(pan);
    std::lock_guard lock(mutex_);
    adjustments_[pan] += cents - now;
    return true;
}

bool CardTable::setState(const std::string& pan, TestCard::State state) {
    if (!TestCards::find(pan)) return false;
    std::lock_guard lock(mutex_);
    states_[pan] = state;
    return true;
}

}  // namespace sim
