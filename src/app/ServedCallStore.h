#pragma once
// The SQLite table of the partner calls the app has taken, indexed by each call's digest and
// by the time it is kept until, so that a call costs the same however many calls are kept. It
// opens once: leftovers of interrupted writes are removed, a file of earlier releases moves
// in, and a store or file that does not read whole is kept aside and remembered as the moment
// up to which no call can be proven new.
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
    enum class Keeping { kept, full, damaged, failed };
    struct Lookup {
        // False when the store could not be read: nothing is known of the call.
        bool read = false;
        std::optional<ServedCallRow> call;
    };

    explicit ServedCallStore(std::filesystem::path folder);
    ~ServedCallStore();
    ServedCallStore(const ServedCallStore&) = delete;
    ServedCallStore& operator=(const ServedCallStore&) = delete;

    const ServedCallFolder& folder() const { return folder_; }
    // Opens the store on first use (see above); false while no store can be used.
    [[nodiscard]] bool open(int64_t now);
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
    [[nodiscard]] bool openStore(int64_t now);
    [[nodiscard]] bool openExisting();
    [[nodiscard]] bool createStore();
    [[nodiscard]] bool moveInEarlier(const std::vector<ServedCallRow>& calls);
    [[nodiscard]] bool rememberRefusal(int64_t through);
    [[nodiscard]] bool keepInTransaction(const ServedCallRow& call, size_t bound, int64_t now, bool& full);
    [[nodiscard]] bool insert(const ServedCallRow& call, bool replace);
    [[nodiscard]] std::optional<std::string> pragmaText(const std::string& pragma);
    bool lastErrorIsDamage() const;
    void refuseThrough(int64_t through);
    [[nodiscard]] bool setAside(const std::filesystem::path& file, int64_t now);
    void close();

    ServedCallFolder folder_;
    std::shared_ptr<SQLDatabase> db_;
    std::optional<int64_t> refusedThrough_;
};

}  // namespace pos
