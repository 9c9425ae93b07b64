#pragma once
// The member system's view of the payment host's journal, the one ledger of both peers: the
// trades the host booked for money (card sales, voids and refunds, contactless sales, service
// trades) as trade-list rows of the operator each request named, read a page at a time, and
// the records no trade of the host made, kept in the same journal. Reads and writes the journal of a
// payment host in the same process, or the journal file the payment host program writes. Every
// read gives its rows or a failure (JournalRead), never fewer rows for a journal it cannot read.
#include <cstdint>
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

    // The operator's list: the trades the host booked for the operator newest first, then the
    // listed records in their order. A booked trade is the operator's whose request named the
    // operator ("member_no").
    [[nodiscard]] JournalRead<std::vector<Listed>> rows(const std::string& operatorName) const;

    // One page of the operator's booked trades within [from, to] ("yyyy-MM-dd HH:mm:ss"),
    // newest first, and how many there are in the window.
    struct Page {
        std::vector<Listed> rows;
        uint64_t count = 0;
    };
    [[nodiscard]] JournalRead<Page> tradePage(const std::string& operatorName, const std::string& from,
                                              const std::string& to, uint64_t offset, uint64_t limit) const;
    // The operator's trades within [from, to] that were not reversed, by the type name the
    // list gives them: count, cents and the latest booking time.
    struct Total {
        std::string transType;
        int64_t count = 0;
        int64_t cents = 0;
        std::string latest;
    };
    [[nodiscard]] JournalRead<std::vector<Total>> tradeTotals(const std::string& operatorName, const std::string& from,
                                                              const std::string& to) const;
    // The operator's listed records (the rows no trade of the host made) in their order.
    [[nodiscard]] JournalRead<std::vector<Listed>> records(const std::string& operatorName) const;

    // Puts a record into the journal at the head or tail of the operator's list; false when the
    // operator already has one with its "transNo" or it could not be written.
    bool addRecord(const std::string& operatorName, const platform::Json& row, const std::string& day,
                   HostJournal::ListPlace place);
    // Merges the changes into the operator's listed record with that trace; a new day when given.
    // False when there is none, or it could not be read or written.
    bool changeRecord(const std::string& operatorName, const std::string& transNo, const platform::Json& changes,
                      const std::optional<std::string>& day);

    // The digest of the operator's changed password; nullopt when it never changed.
    [[nodiscard]] JournalRead<std::optional<std::string>> passwordDigest(const std::string& operatorName) const {
        return journal_->operatorSecret(operatorName);
    }
    bool setPasswordDigest(const std::string& operatorName, const std::string& digest) {
        return journal_->setOperatorSecret(operatorName, digest);
    }

    // The row of a booked trade; nullopt for a trade the list does not show (a reversal, an
    // upload or a query, or never approved). A service trade brings its service row (the
    // account it paid into) and the business code its request named.
    static std::optional<Listed> rowOf(const HostJournal::Trade& trade,
                                       const HostJournal::ServiceRow* service = nullptr,
                                       const std::string& businessCode = "");
    // The card number as lists show it: the first six and last four digits.
    static std::string maskedCard(const std::string& card);

private:
    // The fields of the request a trade was booked under; an empty object when it has none.
    JournalRead<platform::Json> requestOf(const HostJournal::Trade& trade) const;
    // Notes the operator of every trade booked since the last look, from its request, so
    // that pages and totals are read through the journal's index; false when a trade or its
    // request could not be read or the notes not written (a page would miss the trade).
    [[nodiscard]] bool tagNewTrades() const;
    JournalRead<std::optional<Listed>> listedRow(const HostJournal::Trade& trade) const;

    std::unique_ptr<HostJournal> owned_;
    HostJournal* journal_;
};

}  // namespace sim
