#pragma once
// The payment host's cards: the test cards both peers know, each with its state and its
// balance (the opening balance, less the journal's movements of the card, plus any amount a
// test set). It keeps the cards' balance home (sim::CardBalanceHome), which whoever runs an
// emulated reader beside this host hands to it, and closes that home as it goes. Thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim/host/HostJournal.h"
#include "sim/support/CardBalanceHome.h"
#include "sim/support/TestCards.h"

namespace sim {

class CardTable {
public:
    explicit CardTable(const HostJournal& journal);
    ~CardTable();
    CardTable(const CardTable&) = delete;
    CardTable& operator=(const CardTable&) = delete;

    // The card with its current state; absent for a card the host does not know.
    std::optional<TestCard> find(const std::string& pan) const;
    // Cents on the card now (0 for an unknown card), or the failure to read its movements.
    [[nodiscard]] JournalRead<int64_t> balance(const std::string& pan) const;

    // Test controls: the card's balance from now on (before later movements; may be
    // negative), and its state. False for an unknown card, or a balance that cannot be read.
    bool setBalance(const std::string& pan, int64_t cents);
    bool setState(const std::string& pan, TestCard::State state);

    // This table's word on its cards' balances, for an emulated reader in the same process;
    // it answers no home once the table is gone.
    std::shared_ptr<const CardBalanceHome> balanceHome() const { return home_; }

private:
    const HostJournal& journal_;
    mutable std::mutex mutex_;
    std::map<std::string, int64_t> adjustments_;
    std::map<std::string, TestCard::State> states_;
    std::shared_ptr<CardBalanceHome> home_;
};

}  // namespace sim
