#pragma once
// A prepared statement on the payment host's journal, and the one place that steps one: a write
// runs to its end or fails, a read gives every row it selects or a failure, never fewer rows.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "sim/host/JournalRead.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sim {

class JournalStatement {
public:
    // Not prepared when `db` is null or the SQL does not compile against the journal's schema.
    JournalStatement(sqlite3* db, const std::string& sql);
    ~JournalStatement();
    JournalStatement(const JournalStatement&) = delete;
    JournalStatement& operator=(const JournalStatement&) = delete;

    bool prepared() const { return handle_ != nullptr; }
    void bind(int index, const std::string& value);
    void bind(int index, int64_t value);
    void bind(int index, const platform::Bytes& value);

    // Runs a statement that selects nothing; true when it ran to its end. The bindings stay for
    // the next run.
    [[nodiscard]] bool run();
    // The rows the last write on the journal's connection changed, and the id it gave.
    int changes() const;
    int64_t lastInsertId() const;

    // Every row, each made by `make(statement)`; a failure when the statement was not prepared
    // or a step ended in anything but a row or the end.
    template <class Make>
    [[nodiscard]] JournalRead<std::vector<std::invoke_result_t<Make, const JournalStatement&>>> rows(Make make) {
        using Row = std::invoke_result_t<Make, const JournalStatement&>;
        std::vector<Row> out;
        for (;;) {
            switch (step()) {
                case Step::Row: out.push_back(make(*this)); break;
                case Step::Done: return out;
                case Step::Failed: return JournalRead<std::vector<Row>>::failure();
            }
        }
    }
    // The first row (nullopt when there is none), or a failure.
    template <class Make>
    [[nodiscard]] JournalRead<std::optional<std::invoke_result_t<Make, const JournalStatement&>>> firstRow(Make make) {
        using Row = std::invoke_result_t<Make, const JournalStatement&>;
        switch (step()) {
            case Step::Row: return std::optional<Row>(make(*this));
            case Step::Done: return std::optional<Row>();
            case Step::Failed: break;
        }
        return JournalRead<std::optional<Row>>::failure();
    }

    // The current row's columns.
    int64_t integer(int column) const;
    std::string string(int column) const;
    platform::Bytes blob(int column) const;

private:
    enum class Step { Row, Done, Failed };
    Step step();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* handle_ = nullptr;
};

}  // namespace sim
