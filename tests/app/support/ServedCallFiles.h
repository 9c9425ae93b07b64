#pragma once
// The files of the served-call memory in a folder, for tests that start it empty, write a file
// as earlier releases kept it, or read what the store holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/ServedPartnerCalls.h"
#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"

namespace pos::test {

// Every file the memory keeps in `folder`: the store and its journals, the earlier file,
// temporaries and files kept aside.
inline void removeServedCalls(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("ServedPartnerCalls.")) files.push_back(it->path());
    }
    for (const auto& file : files) std::filesystem::remove_all(file, error);
}

inline bool writeEarlierFile(const std::filesystem::path& folder, const platform::Json& calls) {
    return platform::Paths::writePrivateFile(folder / ServedPartnerCalls::kEarlierFileName, platform::dumpJson(calls));
}

// The number of calls the store holds, whatever their time; none when it cannot be read.
inline std::optional<int64_t> storedCallCount(const std::filesystem::path& folder) {
    auto db = SQLDatabase::databaseWithPath((folder / ServedPartnerCalls::kFileName).string());
    if (!db->openWithFlags(SQLITE_OPEN_READONLY)) return std::nullopt;
    const auto count = db->executeQuery("SELECT count(*) FROM served_call");
    if (!count || !count->next()) return std::nullopt;
    const int64_t value = count->longForColumnIndex(0);
    count->close();
    return value;
}

// A second connection holding the store as another program might: exclusively, so that the
// memory can neither read nor write it until the hold is released.
class StoreHold {
public:
    explicit StoreHold(const std::filesystem::path& folder) {
        const auto file = folder / ServedPartnerCalls::kFileName;
        held_ =
            sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreHold() { release(); }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;

    bool held() const { return held_; }
    void release() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
        held_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// The files in `folder` whose names start with `prefix`.
inline std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder,
                                                            const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    }
    return found;
}

}  // namespace pos::test
