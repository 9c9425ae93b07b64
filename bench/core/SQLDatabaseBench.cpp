// The SQLite wrapper against the raw SQLite C API: 100,000 inserts in one transaction and
// 100,000 keyed reads through a cached statement, in memory so that disk writes do not
// drown the wrapper's own cost. Each round runs both sides of a phase back to back, in
// both orders, and the median of the rounds' wrapper/raw ratios of thread CPU time is
// printed. Arguments: rounds, then rows. For
// instruction counts run it under callgrind and compare the inclusive costs of
// RawSide::insertAll with WrapperSide::insertAll, and of the two readAll.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLResultSet.h"

namespace {

int kRows = 100000;
int kRounds = 7;
const char* kCreate = "CREATE TABLE bench (id INTEGER PRIMARY KEY, amount INTEGER, note TEXT)";
const char* kInsert = "INSERT INTO bench (id, amount, note) VALUES (?, ?, ?)";
const char* kSelect = "SELECT amount, note FROM bench WHERE id = ?";

// CPU time of this thread: on a loaded machine it moves far less than the wall clock.
double threadSeconds() {
    timespec now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double secondsFor(const std::function<void()>& work) {
    const double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

std::string noteFor(int i) { return "note " + std::to_string(i); }

// In 64 bits: i * 7919 leaves int beyond 271,183 rows.
int keyFor(int i) { return int((int64_t(i) * 7919) % kRows); }

// One side of the comparison: fills its own fresh database, then reads it back.
class Side {
public:
    virtual ~Side() = default;
    virtual void open() = 0;
    virtual void insertAll() = 0;
    virtual long long readAll() = 0;
    virtual void close() = 0;
};

class RawSide : public Side {
public:
    void open() override {
        sqlite3_open(":memory:", &db_);
        sqlite3_exec(db_, kCreate, nullptr, nullptr, nullptr);
    }
    void insertAll() override {
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, kInsert, -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const std::string note = noteFor(i);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, i * 3);
            sqlite3_bind_text(insert, 3, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    long long readAll() override {
        long long checksum = 0;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db_, kSelect, -1, &select, nullptr);
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(select, 1, keyFor(i));
            if (sqlite3_step(select) == SQLITE_ROW) {
                checksum += sqlite3_column_int(select, 0);
                // The note as text, as the wrapper hands it out.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
                const std::string note(text, size_t(sqlite3_column_bytes(select, 1)));
                checksum += long(note.size());
            }
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
        return checksum;
    }
    void close() override {
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

class WrapperSide : public Side {
public:
    void open() override {
        db_ = pos::SQLDatabase::databaseWithPath(std::nullopt);
        db_->open();
        db_->setShouldCacheStatements(true);
        (void)db_->executeUpdate(kCreate);
    }
    void insertAll() override {
        db_->beginTransaction();
        for (int i = 0; i < kRows; ++i) db_->executeUpdate(kInsert, i, i * 3, noteFor(i));
        db_->commit();
    }
    long long readAll() override {
        long long checksum = 0;
        for (int i = 0; i < kRows; ++i) {
            auto rs = db_->executeQuery(kSelect, keyFor(i));
            if (rs && rs->next()) {
                checksum += rs->intForColumnIndex(0);
                if (auto note = rs->stringForColumnIndex(1)) checksum += long(note->size());
            }
            if (rs) rs->close();
        }
        return checksum;
    }
    void close() override {
        db_->close();
        db_.reset();
    }

private:
    std::shared_ptr<pos::SQLDatabase> db_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* phase, const std::vector<double>& ratios) {
    std::printf("%-28s median wrapper/raw %.3f (rounds:", phase, median(ratios));
    for (double ratio : ratios) std::printf(" %.3f", ratio);
    std::printf(")\n");
}

struct Ratios {
    double inserts = 0;
    double reads = 0;
};

// Both sides on fresh databases, one after the other in the given order.
Ratios runPair(RawSide& raw, WrapperSide& wrapper, bool rawFirst) {
    raw.open();
    wrapper.open();
    Side& first = rawFirst ? static_cast<Side&>(raw) : wrapper;
    Side& second = rawFirst ? static_cast<Side&>(wrapper) : raw;
    const double firstInsert = secondsFor([&] { first.insertAll(); });
    const double secondInsert = secondsFor([&] { second.insertAll(); });
    long long firstSum = 0, secondSum = 0;
    const double firstRead = secondsFor([&] { firstSum = first.readAll(); });
    const double secondRead = secondsFor([&] { secondSum = second.readAll(); });
    raw.close();
    wrapper.close();
    if (firstSum != secondSum) {
        std::fprintf(stderr, "checksums differ: %lld and %lld\n", firstSum, secondSum);
        std::exit(1);
    }
    if (rawFirst) return {secondInsert / firstInsert, secondRead / firstRead};
    return {firstInsert / secondInsert, firstRead / secondRead};
}

}  // namespace

// Each round runs the pair in both orders and keeps the geometric mean of the two ratios,
// so that whatever favours the side that runs first or second cancels out.
int main(int argc, char** argv) {
    if (argc > 1) kRounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) kRows = std::max(1, std::atoi(argv[2]));
    RawSide raw;
    WrapperSide wrapper;
    std::vector<double> inserts, reads;
    for (int round = 0; round < kRounds; ++round) {
        const Ratios rawFirst = runPair(raw, wrapper, true);
        const Ratios wrapperFirst = runPair(raw, wrapper, false);
        inserts.push_back(std::sqrt(rawFirst.inserts * wrapperFirst.inserts));
        reads.push_back(std::sqrt(rawFirst.reads * wrapperFirst.reads));
    }
    std::printf("%d rounds of %d rows, thread CPU time\n", kRounds, kRows);
    report("inserts in one transaction", inserts);
    report("keyed reads", reads);
    return 0;
}
