#pragma once
// The payment host's terminals, found by either serial. Thread-safe: every connection
// thread reads and updates it.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/Terminal.h"

namespace sim {

class TerminalTable {
public:
    // Holds one terminal with the emulated reader's default serials and factory master key.
    TerminalTable() : terminals_{Terminal{}} {}

    // Adds the terminal, or replaces the one with the same product or hardware serial.
    void put(const Terminal& terminal);
    std::optional<Terminal> byProductSerial(const std::string& serial) const;
    std::optional<Terminal> byHardwareSerial(const std::string& serial) const;
    // Runs `change` on the terminal with that hardware (or else product) serial; false when
    // there is none.
    bool update(const std::string& serial, const std::function<void(Terminal&)>& change);

private:
    Terminal* find(const std::string& serial);

    mutable std::mutex mutex_;
    std::vector<Terminal> terminals_;
};

}  // namespace sim
