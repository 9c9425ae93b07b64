#pragma once
// Misbehaviours of the emulated reader's command side that a test can script, and the command
// a fault is aimed at; each fault is used once, by the command it is aimed at.
#include <cstdint>
#include <optional>

namespace sim {

enum class CommandFault {
    CancelledOnReader,  // answered 8E 11: the cardholder pressed cancel
    EmptyAnswer,        // an answer frame with no bytes
    OneByteAnswer,      // an answer of the single byte 90
    Silence,            // no answer at all
    Refusal,            // answered 69 85: conditions not satisfied
    AlteredValue,       // the command runs, its answer's last data byte is inverted: a wrong MAC,
                        // PIN block or cryptogram in an answer that still parses
    ScriptedAnswer,     // answered with the test's own bytes; the command does not run
};

// The n-th command from the moment the fault is added whose instruction (and first
// parameter, when given) match; any command when the instruction is absent.
struct CommandTarget {
    std::optional<uint8_t> ins;
    std::optional<uint8_t> p1;
    int occurrence = 1;

    bool matches(uint8_t commandIns, uint8_t commandP1) const {
        return (!ins || *ins == commandIns) && (!p1 || *p1 == commandP1);
    }

    static CommandTarget mac(int occurrence = 1) { return {0x8A, 0x02, occurrence}; }
    static CommandTarget pinEntry(int occurrence = 1) { return {0x8A, 0x03, occurrence}; }
    static CommandTarget cardWait(int occurrence = 1) { return {0x01, 0x01, occurrence}; }
    // A work-key import (8A 01), whatever its key kind, and a CA-key store (81 02).
    static CommandTarget keyImport(int occurrence = 1) { return {0x8A, 0x01, occurrence}; }
    static CommandTarget caKeyStore(int occurrence = 1) { return {0x81, 0x02, occurrence}; }
    // The contactless record commands: read (81 21), delete (81 22), count (81 23).
    static CommandTarget recordRead(int occurrence = 1) { return {0x81, 0x21, occurrence}; }
    static CommandTarget recordDelete(int occurrence = 1) { return {0x81, 0x22, occurrence}; }
    static CommandTarget recordCount(int occurrence = 1) { return {0x81, 0x23, occurrence}; }
};

}  // namespace sim
