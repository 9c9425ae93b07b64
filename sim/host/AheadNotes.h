#pragma once
// The journal's notes of messages that named a trade of a terminal before the trade came: a
// reversal (the terminal gave the trade up) or a service query that found nothing (the terminal
// was told the trade does not exist). Either way the trade, should it come later, must not
// stand. Kept per terminal, batch and trace on the journal's own connection; the caller holds
// the journal's lock.
#include <cstdint>
#include <optional>
#include <string>

#include "sim/host/HostJournal.h"
#include "sim/host/JournalRead.h"

struct sqlite3;

namespace sim {

class AheadNotes {
public:
    enum class Kind { Reversal, MissedQuery };

    // Creates the notes' tables when they are missing; false when it could not.
    [[nodiscard]] static bool createTables(sqlite3* db);
    // Keeps the note (a second note of the same trade changes nothing); false when it was not
    // written.
    [[nodiscard]] static bool note(sqlite3* db, Kind kind, const std::string& serial, const std::string& batch,
                                   int64_t trace, int64_t messageId);
    [[nodiscard]] static HostJournal::Ahead find(sqlite3* db, Kind kind, const std::string& serial,
                                                 const std::string& batch, int64_t trace);
    // The id of the message that left the note (nullopt when there is none).
    [[nodiscard]] static JournalRead<std::optional<int64_t>> messageOf(sqlite3* db, Kind kind,
                                                                       const std::string& serial,
                                                                       const std::string& batch, int64_t trace);
};

}  // namespace sim
