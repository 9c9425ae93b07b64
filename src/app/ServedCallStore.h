#pragma once
// The SQLite table of the partner calls the app has taken, indexed by each call's digest and
// by the time it is kept until, so that a call costs the same however many calls are kept. It
// opens once: leftovers of interrupted writes are removed, a file of earlier releases moves
// in, and a store or file that reads but is wrong (not a database, a failed check, another
// marker or schema, a folder in its place) is kept aside and remembered as the moment up to
// which no call can be proven new. A store that cannot be read just now (another connection
// holds it past the busy bound, a read the system refuses, a folder that cannot be searched
// for a moment) is kept as it is: that one call is refused, and the next one tries again.
//
// Every write reaches the store's main file before it returns (a rollback journal, fully
// synced): losing or damaging a side file after a crash forgets no call. A store an earlier
// release kept in WAL mode is checkpointed into its main file and turned into this mode.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ServedCallFolder.h"
#include "app/ServedCallRow.h"

namespace pos {

class SQLDatabase;

class ServedCallStore {
public:
    // How long a read or write waits for a store another connection holds.
    static constexpr std::chrono::milliseconds kBusyBound{1000};

    enum class Access {
        ready,
        // Not readable just now: held elsewhere past the busy bound, a read or a look at the
        // folder that failed, or no store found and none could be made.
        busy,
        // Found wrong and not replaced (it could not be moved aside, or no new one be made).
        unusable,
    };
    // Failed: not kept now (the store is held elsewhere, or a write failed).
    enum class Keeping { kept, full, damaged, failed };
    struct Lookup {
        // False when the store could not be read: nothing is known of the call.
        bool read = false;
        // Not read because it could not be read just now (see Access::busy).
        bool busy = false;
        std::optional<ServedCallRow> call;
    };

    explicit ServedCallStore(std::filesystem::path folder, std::chrono::milliseconds busyBound = kBusyBound);
    ~ServedCallStore();
    ServedCallStore(const ServedCallStore&) = delete;
    ServedCallStore& operator=(const ServedCallStore&) = delete;

    const ServedCallFolder& folder() const { return folder_; }
    // Opens the store on first use (see above).
    [[nodiscard]] Access open(int64_t now);
    // Calls whose currenttime is up to this moment may have been taken in a memory found
    // damaged: none of them can be proven new.
    std::optional<int64_t> refusedThrough() const { return refusedThrough_; }
    // The call whose time is not over at `now`.
    [[nodiscard]] Lookup find(const std::string& identity, int64_t now);
    // Keeps the call in place of one of the same identity; a new identity is not kept while
    // `bound` calls whose time is not over are. Calls whose time is over are forgotten.
    [[nodiscard]] Keeping keep(const ServedCallRow& call, size_t bound, int64_t now);
    // The store did not read as it was written: it is kept aside and a new one started.
    void damaged(int64_t now);

private:
    // What opening the file found: a store to use, one that cannot be read now, a wrong one.
    enum class Reading { ready, unreadable, wrong };

    [[nodiscard]] Access openStore(int64_t now);
    // Makes a store and opens it; `notMade` when it cannot be made.
    [[nodiscard]] Access openNew(Access notMade);
    [[nodiscard]] Reading openExisting();
    [[nodiscard]] Reading failedReading() const;
    [[nodiscard]] bool createStore();
    [[nodiscard]] bool moveInEarlier(const std::vector<ServedCallRow>& calls);
    [[nodiscard]] bool rememberRefusal(int64_t through);
    [[nodiscard]] bool keepInTransaction(const ServedCallRow& call, size_t bound, int64_t now, bool& full);
    [[nodiscard]] bool insert(const ServedCallRow& call, bool replace);
    [[nodiscard]] std::optional<std::string> pragmaText(const std::string& pragma);
    bool lastErrorIsDamage() const;
    // The access left when a step after the store was open failed.
    Access accessAfterFailure() const;
    void refuseThrough(int64_t through);
    [[nodiscard]] bool setAside(const std::filesystem::path& file, int64_t now);
    void close();

    ServedCallFolder folder_;
    std::chrono::milliseconds busyBound_;
    std::shared_ptr<SQLDatabase> db_;
    std::optional<int64_t> refusedThrough_;
};

}  // namespace pos
