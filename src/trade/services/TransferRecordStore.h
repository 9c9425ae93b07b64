#pragma once
// The last five transfers on the phone: table "TransferRecords" in Documents/data.db, a file
// only this user may read. A transfer is written, and the write waits a bounded time for a
// store another connection holds, before the transfer is sent; a read waits the same way and
// tells a store it cannot read from one with no records. A store that reads but is
// wrong (not a database, damage found, a table the rows do not fit) is kept aside beside it
// and a new one started; one that cannot be written just now (held, full, refused by the
// system) stays as it is. The card numbers and the ID number are kept sealed under a key of
// the secret store; rows written in clear earlier read as they are.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Json.h"
#include "trade/services/TransferRecord.h"

namespace pos {

class TransferRecordStore {
public:
    static constexpr size_t kKeptRows = 5;
    // How long a read or a write waits for a store another connection holds.
    static constexpr std::chrono::milliseconds kBusyBound{1000};
    // Stores found wrong are renamed to "data.db" followed by this mark and the moment found.
    static constexpr const char* kAsideMark = ".damaged-";

    struct Keeping {
        // The row is in the store.
        bool kept = false;
        // The store held earlier was found wrong and kept aside: its records are no longer shown.
        bool earlierSetAside = false;
        explicit operator bool() const { return kept; }
    };

    // Documents/data.db under the app's home.
    static std::filesystem::path databasePath();
    // Writes the transfer of this request (its keys "trace", "trans_type", "pan", "holder_id",
    // "holder_name", "telephone", "order_number", "holder_name2", "account2", "amount",
    // "pos_date", "pos_time"), dropping the oldest rows so that five remain, all or nothing.
    [[nodiscard]] static Keeping write(const platform::Json& request, std::chrono::milliseconds busyBound = kBusyBound);
    // Removes the record written for this request (the same trace, type, amount, date and
    // time); true when no such record is left in the store.
    [[nodiscard]] static bool forget(const platform::Json& request, std::chrono::milliseconds busyBound = kBusyBound);
    // Every stored row, oldest first; none when there is no store yet or the store is found
    // wrong (it stays where it is: only a write sets it aside). Nothing when the store cannot
    // be read just now (held past the bound, refused by the system, an I/O error).
    [[nodiscard]] static std::optional<std::vector<TransferRecord>> read(
        std::chrono::milliseconds busyBound = kBusyBound);
    // What a screen calls: the same read off the main thread, so that a store held by another
    // connection never stills the screen; `done` gets its answer once, on the main queue.
    using ReadDone = std::function<void(std::optional<std::vector<TransferRecord>>)>;
    static void readInBackground(ReadDone done, std::chrono::milliseconds busyBound = kBusyBound);
};

}  // namespace pos
