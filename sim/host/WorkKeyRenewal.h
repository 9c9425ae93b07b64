#pragma once
// Decides which work keys a sign-in hands out. Anyone may send a sign-in naming a terminal, so
// new keys would let anyone take the keys from under the terminal that uses them: a sign-in
// gets new keys only when the host handed none out to the terminal since it started, or when
// the ones it handed out were used and are at least the minimum age; otherwise the same keys
// again (under the terminal's master key of the moment, which only the reader can open).
// New keys count only once their note is kept: a note that fails changes nothing.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "sim/host/TerminalTable.h"

namespace sim {

class WorkKeyRenewal {
public:
    struct WorkKeys {
        platform::Bytes trackKey;
        platform::Bytes pinKey;
        platform::Bytes macKey;
        bool renewed = false;
    };
    enum class Outcome { HandedOut, UnknownTerminal, NotKept };
    struct HandOut {
        Outcome outcome = Outcome::UnknownTerminal;
        WorkKeys keys;
    };
    // Keeps the note of a terminal's new keys (the journal); false when it could not.
    using Keep = std::function<bool(const HostJournal::TerminalKeys&)>;
    static constexpr platform::Duration kMinimumAge = std::chrono::minutes(5);

    void setMinimumAge(platform::Duration age);
    // The keys the terminal's sign-in hands out. New ones are noted through `keep` and written
    // into the table in one step under the renewal's lock: when the note fails, the terminal
    // keeps its keys as they were (NotKept) and nothing counts as handed out.
    [[nodiscard]] HandOut handOut(TerminalTable& terminals, const std::string& serial, const Keep& keep);
    // A request MAC'd with the terminal's keys came in.
    void used(const std::string& serial);

private:
    struct HandedOut {
        platform::TimePoint at;
        bool used = false;
    };
    bool due(const Terminal& terminal) const;

    mutable std::mutex mutex_;
    platform::Duration minimumAge_ = kMinimumAge;
    // One entry per terminal of the table.
    std::map<std::string, HandedOut> handedOut_;
};

}  // namespace sim
