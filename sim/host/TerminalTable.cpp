/*
 * Keeps the known terminals in one list behind one mutex. Public lookups hand out copies, so a
 * change reaches the table only through put, update or the methods built on them, and
 * reserveTraces. The private find takes no lock: its callers hold the mutex for as long as they
 * use the pointer. A new batch takes two calls, batchOn to work it out and takeBatch to store it.
 */
#include "sim/host/TerminalTable.h"

#include <algorithm>
#include <cstdio>

namespace sim {

void TerminalTable::put(const Terminal& terminal) {
    std::lock_guard lock(mutex_);
    // Either serial is enough to match, so one put can replace two terminals, one sharing each
    // serial.
    std::erase_if(terminals_, [&](const Terminal& held) {
        return held.productSerial == terminal.productSerial || held.hardwareSerial == terminal.hardwareSerial;
    });
    terminals_.push_back(terminal);
}

std::optional<Terminal> TerminalTable::byProductSerial(const std::string& serial) const {
    std::lock_guard lock(mutex_);
    for (const auto& terminal : terminals_)
        if (terminal.productSerial == serial) return terminal;
    return std::nullopt;
}

std::optional<Terminal> TerminalTable::byHardwareSerial(const std::string& serial) const {
    std::lock_guard lock(mutex_);
    for (const auto& terminal : terminals_)
        if (terminal.hardwareSerial == serial) return terminal;
    return std::nullopt;
}

bool TerminalTable::update(const std::string& serial, const std::function<void(Terminal&)>& change) {
    std::lock_guard lock(mutex_);
    Terminal* terminal = find(serial);
    if (!terminal) return false;
    // Runs with the lock held, so other threads wait until the change returns.
    change(*terminal);
    return true;
}

std::optional<TerminalTable::TraceBlock> TerminalTable::reserveTraces(const std::string& serial, int64_t count,
                                                                      int64_t highest) {
    std::lock_guard lock(mutex_);
    Terminal* terminal = find(serial);
    if (!terminal) return std::nullopt;
    // Starts past both the traces seen and those promised. From trace 1 with nothing handed out, a
    // count of 100 gives 1 to 101, and the next call 101 to 201.
    const int64_t before = std::max(terminal->trace, terminal->tracesHandedOut);
    // Subtracting from the limit avoids overflowing the sum; near the limit the block is cut
    // short, down to empty.
    const int64_t last = before > highest - count ? highest : before + count;
    terminal->tracesHandedOut = std::max(terminal->tracesHandedOut, last);
    return TraceBlock{before, last};
}

std::optional<TerminalTable::Batch> TerminalTable::batchOn(const std::string& serial, const std::string& day,
                                                           bool openNew) const {
    std::lock_guard lock(mutex_);
    const Terminal* terminal = find(serial);
    if (!terminal) return std::nullopt;
    // Any differing day counts, even an earlier one. A terminal with no day yet keeps its batch
    // and is given this day.
    const bool next = openNew || (!terminal->batchDay.empty() && terminal->batchDay != day);
    if (!next) return Batch{terminal->batch, terminal->batchDay.empty() ? day : terminal->batchDay};
    return Batch{nextBatch(terminal->batch), day};
}

void TerminalTable::takeBatch(const std::string& serial, const Batch& batch) {
    update(serial, [&](Terminal& terminal) {
        terminal.batch = batch.number;
        terminal.batchDay = batch.day;
    });
}

std::string TerminalTable::nextBatch(const std::string& batch) {
    // Six digits at most keep stoi within int. "000009" gives "000010", while an empty or
    // non-numeric batch starts again at "000001".
    const bool digits = !batch.empty() && batch.size() <= 6 &&
                        std::all_of(batch.begin(), batch.end(), [](char c) { return c >= '0' && c <= '9'; });
    char text[12];  // room for any int, though the batch never passes six digits
    const int next = digits ? std::stoi(batch) + 1 : 1;
    std::snprintf(text, sizeof text, "%06d", next > kLastBatch ? 1 : next);
    return text;
}

std::optional<HostJournal::TerminalKeys> TerminalTable::keysOf(const std::string& serial) const {
    std::lock_guard lock(mutex_);
    const Terminal* terminal = find(serial);
    if (!terminal) return std::nullopt;
    // The entry is filed under the hardware serial, whichever serial was asked for, and an unset
    // key becomes empty bytes.
    return HostJournal::TerminalKeys{
        terminal->hardwareSerial, terminal->masterKey, terminal->trackKey.value_or(platform::Bytes{}),
        terminal->pinKey.value_or(platform::Bytes{}), terminal->macKey.value_or(platform::Bytes{})};
}

void TerminalTable::restoreKeys(const HostJournal::TerminalKeys& keys) {
    auto held = [](const platform::Bytes& key) { return key.empty() ? std::nullopt : std::optional(key); };
    update(keys.serial, [&](Terminal& terminal) {
        // An empty master key leaves the present one in place, whereas an empty track, PIN or MAC
        // key clears the one held.
        if (!keys.masterKey.empty()) terminal.masterKey = keys.masterKey;
        terminal.trackKey = held(keys.trackKey);
        terminal.pinKey = held(keys.pinKey);
        terminal.macKey = held(keys.macKey);
    });
}

const Terminal* TerminalTable::find(const std::string& serial) const {
    return const_cast<TerminalTable*>(this)->find(serial);
}

// Searches all hardware serials before any product serial, so a hardware match wins wherever it
// stands in the list.
Terminal* TerminalTable::find(const std::string& serial) {
    for (auto& terminal : terminals_)
        if (terminal.hardwareSerial == serial) return &terminal;
    for (auto& terminal : terminals_)
        if (terminal.productSerial == serial) return &terminal;
    return nullptr;
}

}  // namespace sim
