/*
 * Creates result sets, reads column values from the current row and takes the result set apart at
 * its end. openResultSet() registers a new result set with its database; next() steps it, and a
 * step without a row passes through endAfterStep() to close(), which resets the statement and
 * tells the database. The raw pointer open_ marks the open state: once it is null, the getters
 * answer zero, null or empty instead of calling SQLite. Storage for result sets is recycled per
 * thread.
 */
#include "core/sqldb/SQLResultSet.h"

#include <algorithm>
#include <cctype>

#include "core/sqldb/SQLDatabase.h"
#include "core/sqldb/SQLStatement.h"
#include "platform/foundation/AsciiCase.h"

namespace pos {

namespace {

// Result sets come and go once per query: each thread keeps a few freed blocks and hands
// them out again, so that a query loop does not go to the heap for every row it asks for.
// The store is plain data, usable until the thread's very end; its closer frees what it
// holds when the thread ends, and after that every block goes straight back to the heap.
struct RecycledBlocks {
    static constexpr size_t kKept = 4;
    void* blocks[kKept];
    size_t count;
    size_t size;  // the one block size kept: that of a result set with its control block
    bool closed;
};

// Has no destructor of its own, so it can still be used while other thread-local objects are being
// destroyed.
thread_local RecycledBlocks recycled = {};

struct RecycledBlocksCloser {
    ~RecycledBlocksCloser() {
        while (recycled.count > 0) ::operator delete(recycled.blocks[--recycled.count]);
        // Blocks given back after this point bypass the store, since nobody would empty it again.
        recycled.closed = true;
    }
};

thread_local RecycledBlocksCloser recycledCloser;

void* takeBlock(size_t size) {
    // With the count at zero, or another size asked for, the heap serves the request.
    if (size == recycled.size && recycled.count > 0) return recycled.blocks[--recycled.count];
    return ::operator new(size);
}

void giveBlock(void* block, size_t size) {
    // The first block given back fixes the size for this thread. If that is 200 bytes, a later
    // block of 240 goes to the heap, as does a fifth block of 200 while four are held.
    if (recycled.size == 0) recycled.size = size;
    if (!recycled.closed && size == recycled.size && recycled.count < RecycledBlocks::kKept) {
        (void)&recycledCloser;  // makes sure the closer runs at this thread's end
        // The block joins the store of the thread that frees it, which need not be the one that
        // allocated it.
        recycled.blocks[recycled.count++] = block;
        return;
    }
    ::operator delete(block);
}

// allocate_shared rebinds this to its own type holding object and control block together, which is
// why the converting constructor is needed and why sizeof(T) covers both. It has no state, so all
// instances compare equal and one can free what another allocated.
template <class T>
struct RecyclingAllocator {
    using value_type = T;
    RecyclingAllocator() = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(takeBlock(n * sizeof(T))); }
    void deallocate(T* block, size_t n) { giveBlock(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const { return true; }
};

}  // namespace

// Unlike openResultSet(), this neither raises the statement's use count nor enters the result set
// in the database's open list.
std::shared_ptr<SQLResultSet> SQLResultSet::resultSetWithStatement(std::shared_ptr<SQLStatement> statement,
                                                                   std::shared_ptr<SQLDatabase> database) {
    return std::allocate_shared<SQLResultSet>(RecyclingAllocator<SQLResultSet>(), Private{}, std::move(statement),
                                              std::move(database));
}

// The database's side of opening a result set lives here, beside the recycled storage, so
// that a query makes its result set in one call.
std::shared_ptr<SQLResultSet> SQLDatabase::openResultSet(const std::shared_ptr<SQLStatement>& statement) {
    statement->setUseCount(statement->useCount() + 1);
    // shared_from_this() gives the result set a share of the database, which therefore outlives it
    // until close().
    auto resultSet = std::allocate_shared<SQLResultSet>(RecyclingAllocator<SQLResultSet>(), SQLResultSet::Private{},
                                                        statement, shared_from_this());
    // A raw pointer, so the list does not keep the result set alive. close(), which the destructor
    // also runs if needed, tells the database to forget it.
    openResultSets_.push_back(resultSet.get());
    return resultSet;
}

// open_ is read from statement_, not from the moved-from parameter, and relies on statement_ being
// declared before it. A null statement gives a result set that acts as closed.
SQLResultSet::SQLResultSet(Private, std::shared_ptr<SQLStatement> statement, std::shared_ptr<SQLDatabase> database)
    : parentDB_(std::move(database)), statement_(std::move(statement)), open_(statement_.get()) {
    if (open_) open_->setInUse(true);
}

const std::string& SQLResultSet::query() const {
    static const std::string none;
    // Set by setQuery() or saved by releaseStatement(), and preferred over the statement's own
    // text.
    if (query_) return *query_;
    return statement_ ? statement_->query() : none;
}

const std::shared_ptr<SQLStatement>& SQLResultSet::statement() const {
    static const std::shared_ptr<SQLStatement> none;
    // Decided by open_, since statement_ can stay non-null after closing when someone else shares
    // it.
    return open_ ? statement_ : none;
}


// May be called repeatedly: a second call finds open_ and parentDB_ null and does nothing.
void SQLResultSet::close() {
    if (open_) {
        open_->reset();
        // Cleared before the release below, which may destroy the statement this pointer refers
        // to.
        open_ = nullptr;
        releaseStatement();
    }
    if (!parentDB_) return;
    // Keep the database alive while it forgets this result set.
    auto database = std::move(parentDB_);
    database->resultSetDidClose(this);
}

// A statement nobody else holds (not cached) is finalised now rather than when this result
// set ends; its SQL stays readable through query().
void SQLResultSet::releaseStatement() {
    // A count above 1 means another holder, such as the cache, still needs the statement; 0 means
    // there is none.
    if (statement_.use_count() != 1) return;
    // Taken before the reset, after which the statement may no longer be there to ask. A query set
    // by the caller is kept.
    if (!query_) query_ = statement_->sharedQuery();
    statement_.reset();
}

void SQLResultSet::setParentDB(std::shared_ptr<SQLDatabase> database) {
    // Setting the same database again must not take this result set off its open list. The new
    // database is not notified here.
    if (parentDB_ && parentDB_ != database) parentDB_->resultSetDidClose(this);
    parentDB_ = std::move(database);
}

void SQLResultSet::endAfterStep(int result) {
    // Logged before close(), because the log needs the statement handle and the parent database,
    // and close() clears both.
    if (result != SQLITE_DONE) logStepFailure(result);
    close();
}

void SQLResultSet::logStepFailure(int result) const {
    auto& log = SQLDatabase::logger();
    // The error text belongs to the connection, so it is reached through the statement's handle.
    sqlite3* db = sqlite3_db_handle(handle());
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
        const std::string path = parentDB_ && parentDB_->databasePath() ? *parentDB_->databasePath() : "(null)";
        log.log("%s:%d Database busy (%s)", "-[SQLResultSet next]", 154, path.c_str());
        log.log("Database busy");
    } else if (result == SQLITE_ERROR || result == SQLITE_MISUSE) {
        log.log("Error calling sqlite3_step (%d: %s) rs", result, sqlite3_errmsg(db));
    } else {
        log.log("Unknown error calling sqlite3_step (%d: %s) rs", result, sqlite3_errmsg(db));
    }
}

bool SQLResultSet::hasAnotherRow() const {
    sqlite3_stmt* statement = handle();
    // Looks at the latest result code of the connection, not of this statement alone, and does not
    // step. Right after next() returned true, that code is SQLITE_ROW.
    return statement && sqlite3_errcode(sqlite3_db_handle(statement)) == SQLITE_ROW;
}

int SQLResultSet::columnCount() const {
    sqlite3_stmt* statement = handle();
    return statement ? sqlite3_column_count(statement) : 0;
}

// Built at first use and then kept, also after closing. A first call on a closed result set stores
// an empty map.
const std::map<std::string, int>& SQLResultSet::columnNameToIndexMap() {
    if (!columnNameToIndexMap_) {
        columnNameToIndexMap_.emplace();
        const int count = columnCount();
        // For names equal apart from case the last column wins: ID, Name, id gives id 2 and name
        // 1.
        for (int i = 0; i < count; ++i) (*columnNameToIndexMap_)[platform::asciiLowercased(columnNameForIndex(i))] = i;
    }
    return *columnNameToIndexMap_;
}

int SQLResultSet::columnIndexForName(const std::string& name) {
    const std::string key = platform::asciiLowercased(name);
    const auto& map = columnNameToIndexMap();
    if (auto found = map.find(key); found != map.end()) return found->second;
    SQLDatabase::logger().log("Warning: I could not find the column named '%s'.", key.c_str());
    // The getters by index take a negative index as no column and answer 0, null or empty, so an
    // unknown name passes through them without reaching SQLite.
    return -1;
}

std::string SQLResultSet::columnNameForIndex(int index) const {
    if (!hasColumn(index)) return {};
    const char* name = sqlite3_column_name(handle(), index);
    // SQLite gives null for an index past the last column, which becomes an empty name.
    return name ? name : "";
}

int64_t SQLResultSet::longLongIntForColumnIndex(int index) const { return longForColumnIndex(index); }

uint64_t SQLResultSet::unsignedLongLongIntForColumnIndex(int index) const {
    // Keeps the 64 bits and reads them as unsigned: a stored -1 comes back as
    // 18446744073709551615.
    return static_cast<uint64_t>(longForColumnIndex(index));
}

// 2 and -1 read as true; a NULL column reads as 0 and so as false.
bool SQLResultSet::boolForColumnIndex(int index) const { return intForColumnIndex(index) != 0; }

bool SQLResultSet::columnIndexIsNull(int index) const {
    // A negative index or a closed result set also counts as NULL, so getters that check this
    // first need no test of their own.
    return !hasColumn(index) || sqlite3_column_type(handle(), index) == SQLITE_NULL;
}

const char* SQLResultSet::UTF8StringForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return nullptr;
    // The memory is SQLite's and lasts until the next step, reset or conversion of this column.
    // Text with a zero byte inside appears to end there; stringForColumnIndex() keeps its full
    // length.
    return reinterpret_cast<const char*>(sqlite3_column_text(handle(), index));
}

std::optional<std::span<const uint8_t>> SQLResultSet::dataNoCopyForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    // The blob is fetched before its size, because fetching can convert the value and change the
    // byte count.
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(handle(), index));
    const int size = sqlite3_column_bytes(handle(), index);
    // SQLite returns a null pointer for a zero-length blob. An empty span keeps that apart from
    // NULL, which gave nullopt above.
    if (!bytes || size <= 0) return std::span<const uint8_t>();
    return std::span<const uint8_t>(bytes, static_cast<size_t>(size));
}

std::optional<platform::Bytes> SQLResultSet::dataForColumnIndex(int index) const {
    auto bytes = dataNoCopyForColumnIndex(index);
    if (!bytes) return std::nullopt;
    // Copied, so the bytes stay valid after the result set moves on.
    return platform::Bytes(bytes->begin(), bytes->end());
}

std::optional<platform::Date> SQLResultSet::dateForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return std::nullopt;
    // With a formatter, dates are stored as text, and text it cannot parse gives whatever
    // dateFromString() returns; without one, the column is read as a number.
    if (parentDB_ && parentDB_->hasDateFormatter()) {
        auto text = stringForColumnIndex(index);
        return text ? parentDB_->dateFromString(*text) : std::nullopt;
    }
    return platform::Date(doubleForColumnIndex(index));
}

SQLValue SQLResultSet::objectForColumnIndex(int index) const {
    if (columnIndexIsNull(index)) return SQLValue();
    // The type is asked before any value is read, since a conversion can change what SQLite
    // reports. NULL was handled above, so the default case is text.
    switch (sqlite3_column_type(handle(), index)) {
        case SQLITE_INTEGER: return SQLValue(longForColumnIndex(index));
        case SQLITE_FLOAT: return SQLValue(doubleForColumnIndex(index));
        case SQLITE_BLOB: return SQLValue(*dataForColumnIndex(index));
        default: return SQLValue(stringForColumnIndex(index).value_or(""));
    }
}

std::optional<std::map<std::string, SQLValue>> SQLResultSet::resultDictionary() const {
    // Unlike columnCount(), the data count is 0 while no row is current, for example before the
    // first next().
    const int count = handle() ? sqlite3_data_count(handle()) : 0;
    if (count <= 0) {
        SQLDatabase::logger().log("Warning: There seem to be no columns in this set.");
        return std::nullopt;
    }
    std::map<std::string, SQLValue> row;
    // Columns with exactly the same name share one entry, and the later column's value replaces
    // the earlier one.
    for (int i = 0; i < columnCount(); ++i) row[columnNameForIndex(i)] = objectForColumnIndex(i);
    return row;
}

std::optional<std::map<std::string, SQLValue>> SQLResultSet::resultDict() {
    const int count = handle() ? sqlite3_data_count(handle()) : 0;
    if (count <= 0) {
        SQLDatabase::logger().log("Warning: There seem to be no columns in this set.");
        return std::nullopt;
    }
    std::map<std::string, SQLValue> row;
    // Takes names from the shared lower-cased map, so ID and id become one entry holding the last
    // such column. Building that map is why this method is not const.
    for (const auto& [name, index] : columnNameToIndexMap()) row[name] = objectForColumnIndex(index);
    return row;
}

void SQLResultSet::kvcMagic(const std::function<void(const std::string&, const std::string&)>& setter) const {
    // The count is read again on each pass, so the loop ends if the setter closes the result set.
    for (int i = 0; i < columnCount(); ++i) {
        // Numbers arrive as the text SQLite converts them to. An empty text is passed on; NULL is
        // skipped.
        if (auto text = stringForColumnIndex(i)) setter(columnNameForIndex(i), *text);
    }
}

}  // namespace pos
