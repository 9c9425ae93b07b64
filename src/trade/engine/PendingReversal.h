#pragma once
// The reversals the terminal still owes the payment host, kept in the user defaults so that
// neither a stopped app nor four failed attempts lose one. An owed reversal is named by its
// reader and trace (and carries the old trade type). A trade the host may have to undo keeps
// its reversal on disk before its request leaves the phone (or is not sent) and lets it go when
// its result asks for none; every change reads the stored list within the store's lock and is
// refused while the store cannot be read, so no list built on an unread one is written. A
// result that asks for one keeps it before the screen sees it; a reversal the host answers
// lets it go (AutoVOID), unless the answer leaves the trade standing as far as the phone can
// tell. Whatever is kept is sent before the next host trade goes on, and after a sign-in,
// which brings the work keys a reversal's MAC needs; the sign-in's words name each one of its
// reader still owed after it. One the host answered without undoing its trade is sent again
// only after the next sign-in, not before every trade.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/TradeResult.h"
#include "platform/foundation/Json.h"

namespace pos {

class AbstractTrade;
class AutoVOID;

class PendingReversal {
public:
    static constexpr const char* kDefaultsKey = "pendingReversals";
    static constexpr const char* kBusinessCode = "0000000001";

    // What the original request named of its trade beside its trace, as it sent them: its
    // "amount", "pos_date", "pos_time" and "lBatchNo" (a trace names a trade only within its
    // batch, and the host may have opened a new one since). Empty in an entry kept by a release
    // that did not keep them, or for a request without them.
    struct Original {
        std::string amount;
        std::string date;
        std::string time;
        std::string batch;
        bool operator==(const Original&) const = default;
        // Names the trade by all of it: the host's "not found" then says the trade is not booked.
        bool whole() const { return !amount.empty() && !date.empty() && !time.empty() && !batch.empty(); }
    };
    struct Entry {
        Entry() = default;
        Entry(std::string terminal, int32_t oldTrace, int32_t oldTransactionType, Original original = {})
            : terminal(std::move(terminal)),
              oldTrace(oldTrace),
              oldTransactionType(oldTransactionType),
              original(std::move(original)) {}
        std::string terminal;  // the reader's hardware serial, the request's "psam_no"
        int32_t oldTrace = 0;
        int32_t oldTransactionType = 0;
        Original original;
        // The host answered it without undoing its trade: sending it again before every trade
        // would get the same answer, so it waits for the next sign-in.
        bool heldUntilSignIn = false;
        bool operator==(const Entry&) const = default;
        // The same owed reversal: the same reader and trace.
        bool sameTrade(const Entry& other) const { return terminal == other.terminal && oldTrace == other.oldTrace; }
    };

    // What is kept, oldest first; none when the store cannot be read now (what it holds is not
    // known, which is not "nothing owed"). An entry whose trace is out of range names no trade
    // and is left out.
    [[nodiscard]] static std::optional<std::vector<Entry>> entries();
    // Adds the entry unless one for the same reader and trace is kept already. True once it is
    // on disk; false when the store cannot be read or written now (nothing is written then).
    [[nodiscard]] static bool keep(const Entry& entry);
    // Keeps the entry, held until the next sign-in (added, or the kept one of its reader and
    // trace marked). True once it is on disk.
    [[nodiscard]] static bool holdUntilSignIn(const Entry& entry);
    // True once no entry for the reader and trace is on disk.
    [[nodiscard]] static bool forget(const std::string& terminal, int32_t oldTrace);
    // The entry kept for the reader and trace; none when there is none or the store cannot be
    // read now.
    [[nodiscard]] static std::optional<Entry> kept(const std::string& terminal, int32_t oldTrace);
    // Keeps the reversal a reported result asks for; the request names the reader.
    static void keepIfNeeded(const TradeResult& result, const platform::Json& request);
    // Keeps the reversal of a trade whose request is about to leave (its reader, trace and
    // type); the entry kept, on disk. None when it cannot be kept (the request names no trace,
    // or the store cannot be read or written): the request must not leave.
    [[nodiscard]] static std::optional<Entry> keepSent(const AbstractTrade& trade);
    // The result of a trade that kept `sent`: kept when it asks for a reversal, let go else.
    static void settle(const Entry& sent, const TradeResult& result);

    // Called first thing in a trade's start. Returns false when the trade may go on now.
    // Otherwise it has started the kept reversals one after another, on the trade's host and
    // reader, and starts the trade again once they have ended; every later call for the same
    // trade returns false. From the first call on, the trade's two result callbacks keep the
    // reversal their result asks for.
    [[nodiscard]] static bool sendIfAny(const std::shared_ptr<AbstractTrade>& trade);

    // Makes the reversal object for a kept entry (tests put in one that skips the member
    // system); AutoVOID::make when unset.
    static void setReversalFactory(std::function<std::shared_ptr<AutoVOID>()> factory);

private:
    // The entry for the trade of `request` under `trace`: its reader and what it named.
    static Entry entryOf(const platform::Json& request, int32_t trace, int32_t transactionType);
    // Sends the kept reversals one after the other on the trade's host and reader, then runs
    // `done`.
    static void sendNext(const std::shared_ptr<AbstractTrade>& trade, std::vector<Entry> left,
                         std::function<void()> done);
    static void sendAfterSignIn(const std::shared_ptr<AbstractTrade>& trade);
    static void releaseHolds(const std::string& reader);
    // Adds to the sign-in's words a line for each of `sent` of its reader still owed; a
    // sign-in that leaves one owed leaves a trade that may stand, so its outcome is unknown.
    static void tellAfterSignIn(TradeResult& told, const std::string& reader,
                                       const std::vector<Entry>& sent);
    static void wrapResults(const std::shared_ptr<AbstractTrade>& trade);
    // True the first time the hook sees the trade.
    static bool firstCall(const std::shared_ptr<AbstractTrade>& trade);
};

}  // namespace pos
