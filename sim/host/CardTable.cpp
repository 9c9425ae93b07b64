/*
 * Works out a card's state and balance on demand from the built-in test card, the overrides held
 * here and the journal's debits. No balance is stored, only an adjustment per card, so later
 * trades keep moving it. The mutex guards the two override maps.
 */
#include "sim/host/CardTable.h"

namespace sim {

CardTable::CardTable(const HostJournal& journal)
    : journal_(journal),
      home_(std::make_shared<CardBalanceHome>([this](const std::string& pan) -> std::optional<int64_t> {
          const auto cents = balance(pan);
          if (cents.failed()) return std::nullopt;
          return *cents;
      })) {}

// The home's callback captures this, and others may still share the home, so it is closed before
// the maps and mutex it reads are destroyed.
CardTable::~CardTable() { home_->close(); }

std::optional<TestCard> CardTable::find(const std::string& pan) const {
    const TestCard* known = TestCards::find(pan);
    if (!known) return std::nullopt;
    TestCard card = *known;
    std::lock_guard lock(mutex_);
    if (const auto state = states_.find(pan); state != states_.end()) card.state = state->second;
    return card;
}

JournalRead<int64_t> CardTable::balance(const std::string& pan) const {
    const TestCard* known = TestCards::find(pan);
    if (!known) return int64_t{0};
    int64_t adjustment = 0;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = adjustments_.find(pan); found != adjustments_.end()) adjustment = found->second;
    }
    const auto debit = journal_.debitOf(pan);
    if (debit.failed()) return JournalRead<int64_t>::failure();
    return known->openingBalance + adjustment - *debit;
}

bool CardTable::setBalance(const std::string& pan, int64_t cents) {
    if (!TestCards::find(pan)) return false;
    // balance locks the same non-recursive mutex, so it must return before the lock below is
    // taken.
    const auto now = balance(pan);
    if (now.failed()) return false;
    std::lock_guard lock(mutex_);
    // With an opening balance of 10000 and debits of 2500 the card holds 7500; setting 5000 adds
    // -2500, and balance then gives 10000 - 2500 - 2500 = 5000.
    adjustments_[pan] += cents - *now;
    return true;
}

bool CardTable::setState(const std::string& pan, TestCard::State state) {
    if (!TestCards::find(pan)) return false;
    std::lock_guard lock(mutex_);
    states_[pan] = state;
    return true;
}

}  // namespace sim
