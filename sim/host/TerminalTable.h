#pragma once
// The payment host's terminals, found by either serial. Thread-safe: every connection
// thread reads and updates it.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/HostJournal.h"
#include "sim/host/Terminal.h"

namespace sim {

class TerminalTable {
public:
    // How many trace numbers one sign-in hands to the phone that signs in.
    static constexpr int64_t kTracesPerSignIn = 1000;

    // Holds one terminal with the emulated reader's default serials and factory master key.
    TerminalTable() : terminals_{Terminal{}} {}

    // Adds the terminal, or replaces the one with the same product or hardware serial.
    void put(const Terminal& terminal);
    std::optional<Terminal> byProductSerial(const std::string& serial) const;
    std::optional<Terminal> byHardwareSerial(const std::string& serial) const;
    // Runs `change` on the terminal with that hardware (or else product) serial; false when
    // there is none.
    bool update(const std::string& serial, const std::function<void(Terminal&)>& change);
    // A block of `count` trace numbers no request of that terminal has carried and no earlier
    // block holds: the trace before its first number and its last number (never past
    // `highest`; a block that would start past it is empty). None when there is no such
    // terminal.
    struct TraceBlock {
        int64_t before;
        int64_t last;
    };
    std::optional<TraceBlock> reserveTraces(const std::string& serial, int64_t count, int64_t highest);
    // The batch the terminal is in on `day` (yyyyMMdd): the next one, opened that day, on a
    // later day than the one its batch was opened on, or when `openNew` asks for it; the one it
    // is in otherwise (its day noted when it had none). None when there is no such terminal.
    // Nothing changes here: the caller journals the batch, then takes it (takeBatch).
    struct Batch {
        std::string number;
        std::string day;
    };
    std::optional<Batch> batchOn(const std::string& serial, const std::string& day, bool openNew) const;
    void takeBatch(const std::string& serial, const Batch& batch);
    // The highest batch number: the one after it is 000001 again.
    static constexpr int kLastBatch = 999999;
    // The batch after `batch`: six digits, one more, and 000001 after kLastBatch (or after a
    // batch that is no number).
    static std::string nextBatch(const std::string& batch);
    // The keys of the terminal with that hardware (or else product) serial, as the journal keeps
    // them; and the kept keys put back (a restarted host).
    std::optional<HostJournal::TerminalKeys> keysOf(const std::string& serial) const;
    void restoreKeys(const HostJournal::TerminalKeys& keys);

private:
    Terminal* find(const std::string& serial);
    const Terminal* find(const std::string& serial) const;

    mutable std::mutex mutex_;
    std::vector<Terminal> terminals_;
};

}  // namespace sim
