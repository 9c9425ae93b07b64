// The SQLite wrapper against the raw SQLite C API: 100,000 inserts in one transaction and
// 100,000 keyed reads, each measured in the same run; prints the wrapper/raw time ratios.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"

namespace {

constexpr int kRows = 100000;
const char* kCreate = "CREATE TABLE bench (id INTEGER PRIMARY KEY, amount INTEGER, note TEXT)";
const char* kInsert = "INSERT INTO bench (id, amount, note) VALUES (?, ?, ?)";
const char* kSelect = "SELECT amount, note FROM bench WHERE id = ?";

double secondsFor(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string freshPath(const char* name) {
    auto path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove(path);
    return path.string();
}

std::string noteFor(int i) { return "note " + std::to_string(i); }

struct Timings {
    double inserts = 0;
    double reads = 0;
    long long checksum = 0;
};

Timings runRaw() {
    Timings timings;
    const std::string path = freshPath("sqldb-bench-raw.db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    timings.inserts = secondsFor([&] {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string note = noteFor(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, i * 3);
            sqlite3_bind_text(insert, 3, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    timings.reads = secondsFor([&] {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr);
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(select, 1, (i * 7919) % kRows);
            if (sqlite3_step(select) == SQLITE_ROW) {
                timings.checksum += sqlite3_column_int(select, 0);
                timings.checksum += sqlite3_column_bytes(select, 1);
            }
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
    });
    sqlite3_close(db);
    return timings;
}

Timings runWrapper() {
    Timings timings;
    auto db = pos::SQLDatabase::databaseWithPath(freshPath("sqldb-bench-wrapper.db"));
    db->open();
    db->setShouldCacheStatements(true);
    db->executeUpdate(kCreate);
    timings.inserts = secondsFor([&] {
        db->beginTransaction();
        for (int i = 0; i < kRows; ++i) db->executeUpdate(kInsert, i, i * 3, noteFor(i));
        db->commit();
    });
    timings.reads = secondsFor([&] {
        for (int i = 0; i < kRows; ++i) {
            auto rs = db->executeQuery(kSelect, (i * 7919) % kRows);
            if (rs && rs->next()) {
                timings.checksum += rs->intForColumnIndex(0);
                timings.checksum += long(rs->stringForColumnIndex(1).value_or("").size());
            }
            if (rs) rs->close();
        }
    });
    db->close();
    return timings;
}

}  // namespace

int main() {
    const Timings raw = runRaw();
    const Timings wrapper = runWrapper();
    if (raw.checksum != wrapper.checksum) {
        std::fprintf(stderr, "checksums differ: raw %lld, wrapper %lld\n", raw.checksum, wrapper.checksum);
        return 1;
    }
    std::printf("%d inserts in one transaction: raw %.3f s, wrapper %.3f s, ratio %.2f\n", kRows, raw.inserts,
                wrapper.inserts, wrapper.inserts / raw.inserts);
    std::printf("%d keyed reads:                raw %.3f s, wrapper %.3f s, ratio %.2f\n", kRows, raw.reads,
                wrapper.reads, wrapper.reads / raw.reads);
    return 0;
}
