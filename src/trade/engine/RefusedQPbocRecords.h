#pragma once
// The offline contactless records the host refused for good: the card approved them offline,
// but its issuer will never pay them (the card lost, expired, or short of what it holds). Such
// a record leaves the reader, so no upload sends it again, and is kept here, newest first,
// for the upload screen to show as refused: an approval that was never collected stays in
// sight. Kept in the user defaults; at most kKept of them, and of each only what the screen
// shows (the masked card number, amount, date, time, and the host's code): no card number,
// track or record bytes reach the store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/command/KLC_QPOBCReadRecord.h"

namespace pos {

class RefusedQPbocRecords {
public:
    static constexpr const char* kKey = "RefusedQPbocRecords";
    static constexpr size_t kKept = 99;
    // How many refused records went from the list to make room for newer ones (the oldest go).
    static constexpr const char* kPastBoundKey = "RefusedQPbocRecordsPastBound";

    struct Refused {
        KLC_QPOBCReadRecord record;  // its card number masked; no record bytes
        std::string code;            // the host's answer
    };

    // Whether the host's answer to a record refuses it for good; any other refusal may pass
    // another time, and the record stays to be sent again.
    static bool refusesForGood(const std::string& code);
    // Keeps what the screen shows of the record, refused with the code (once: a record of the
    // same card, amount, date and time is not added again). False when it cannot be kept.
    [[nodiscard]] static bool keep(const KLC_QPOBCReadRecord& record, const std::string& code);
    // The records kept, newest first, at most kKept.
    static std::vector<Refused> all();
    // How many refused records the list no longer holds: counted as they go, never dropped unsaid.
    static int64_t pastBound();
    // Entries kept by an earlier release held the card number and the record's bytes (track 2
    // among them): they are written again without them, leaving no earlier copy in the store's
    // files, and the copies of damaged settings kept aside are scrubbed of them, once: later
    // starts read none. Called at the start; true when nothing was left to rewrite.
    static bool dropCardData();
};

}  // namespace pos
