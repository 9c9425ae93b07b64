#pragma once
// Whether a trade is the original a reversal names. Beside the trace (and batch) that find the
// trade, a reversal may name the original's amount, date and time ("old_amount",
// "old_pos_date", "old_pos_time", as its request carried them), and then only a trade that
// matches all of them is its original. A reversal without them (an older phone's, or one kept
// before the phone carried them) names by trace alone, which blocks of traces make unsafe: each
// sign-in hands out a block from the highest trace the host has seen, and another phone signed
// in to the reader may book under the very trace the reversal names. Such a reversal names a
// trade booked under a block only when its own trace lies in that block or in one handed later
// to the same phone (its line of blocks: the phone the block was handed to sent it, maybe after
// signing in again); a trade under no block it names by trace, as ever.
#include "sim/host/HostJournal.h"
#include "sim/host/HostRequest.h"

namespace sim {

class OriginalMatch {
public:
    // Whether `trade` (booked before the reversal, or arriving after it) is the reversal's
    // original; the failure to read what decides it.
    [[nodiscard]] static JournalRead<bool> names(const HostJournal& journal, const HostRequest& reversal,
                                                 const HostJournal::Trade& trade);
    // Whether a reversal noted ahead of the arriving trade (by its terminal, batch and trace)
    // names it: Unknown when the journal cannot tell.
    [[nodiscard]] static HostJournal::Ahead reversedAhead(const HostJournal& journal, const HostJournal::Trade& trade);

private:
    // Whether a reversal without the original's data comes from the phone its trade's block was
    // handed to (true for a trade under no block).
    static JournalRead<bool> samePhone(const HostJournal& journal, const HostRequest& reversal,
                                       const HostJournal::Trade& trade);
    // The fields of the request journaled under that message id (empty when there is none).
    static JournalRead<platform::Json> requestFields(const HostJournal& journal, int64_t messageId);
};

}  // namespace sim
