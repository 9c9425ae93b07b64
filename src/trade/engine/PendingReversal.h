#pragma once
// The reversals the terminal still owes the payment host, kept in the user defaults so that
// neither a stopped app nor four failed attempts lose one. A result that asks for a reversal
// is kept (reader, old trace, old trade type) before the screen sees it; a reversal that the
// host answers with anything but "96" lets it go; whatever is kept is sent before the next
// host trade (the sign-in included) goes on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

    struct Entry {
        std::string terminal;  // the reader's hardware serial, the request's "psam_no"
        int32_t oldTrace = 0;
        int32_t oldTransactionType = 0;
        bool operator==(const Entry&) const = default;
    };

    // What is kept, oldest first.
    static std::vector<Entry> entries();
    // Adds the entry unless the same one is kept already.
    static void keep(const Entry& entry);
    static void forget(int32_t oldTrace, int32_t oldTransactionType);
    // Keeps the reversal a reported result asks for; the request names the reader.
    static void keepIfNeeded(const TradeResult& result, const platform::Json& request);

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
    static void sendNext(const std::shared_ptr<AbstractTrade>& trade, std::vector<Entry> left);
    static void wrapResults(const std::shared_ptr<AbstractTrade>& trade);
    // True the first time the hook sees the trade.
    static bool firstCall(const std::shared_ptr<AbstractTrade>& trade);
};

}  // namespace pos
