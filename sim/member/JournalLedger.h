#pragma once
// The member system's view of the payment host's journal, the one ledger of both peers: the
// card trades the host booked (sales, voids, refunds) as trade-list rows, and the records no
// card trade of the host made, kept in the same journal. Reads and writes the journal of a
// payment host in the same process, or the journal file the payment host program writes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "sim/host/HostJournal.h"

namespace sim {

class JournalLedger {
public:
    // One row of an operator's trade list and the day it counts for ("yyyy-MM-dd"); the row
    // has a "transDate" (its own when it brings one).
    struct Listed {
        std::string day;
        platform::Json row;
    };

    // The journal of a payment host in this process (it must outlive the ledger).
    explicit JournalLedger(HostJournal& journal);
    // The journal file a payment host program writes (created when missing); isOpen() is
    // false when it cannot be opened.
    explicit JournalLedger(const std::string& path);
    ~JournalLedger();
    JournalLedger(const JournalLedger&) = delete;
    JournalLedger& operator=(const JournalLedger&) = delete;
    bool isOpen() const { return journal_->isOpen(); }

    // The operator's list: the host's booked trades newest first, then the listed records in
    // their order. Every operator of the merchant sees the host's trades.
    std::vector<Listed> rows(const std::string& operatorName) const;

    // Puts a record into the journal at the head or tail of the operator's list; false when the
    // operator already has one with its "transNo" or it could not be written.
    bool addRecord(const std::string& operatorName, const platform::Json& row, const std::string& day,
                   HostJournal::ListPlace place);
    // Merges the changes into the operator's listed record with that trace; a new day when given.
    bool changeRecord(const std::string& operatorName, const std::string& transNo, const platform::Json& changes,
                      const std::optional<std::string>& day);

    // The row of a booked card trade; nullopt for a trade the list does not show (not a sale,
    // void or refund, or never approved).
    static std::optional<Listed> rowOf(const HostJournal::Trade& trade);
    // The card number as lists show it: the first six and last four digits.
    static std::string maskedCard(const std::string& card);

private:
    std::unique_ptr<HostJournal> owned_;
    HostJournal* journal_;
};

}  // namespace sim
