#pragma once
// The user defaults: a typed key-value store persisted as one JSON file under the app's home
// and a journal beside it. Every change but most counter increments is on disk before its
// call returns: appended to the journal as one flushed record, or, when the journal is full or
// cannot be written, by writing the whole file anew (write then rename) and starting the
// journal again. Opening reads the file, then replays the journal's records over it. A removed
// value is left in neither: its records in the journal are erased, and a file holding it is
// written again. A file or journal that is there but cannot be read (the system refuses it, a
// read fails) is never written over: each change reads them again first, and while they still
// cannot be read the change is kept in memory only. A file or journal that reads but is not what
// this store writes (cut short, not a JSON object, a journal whose header or length does not
// hold, one grown past its size), a journal whose file is gone (removed, or a link to nothing in its place), and a
// journal the file names that is not there (removed, emptied, another in its place), is
// damaged: a private copy of each file there is kept aside under the file's name followed by
// ".damaged-<seconds>" (the journal's under that name followed by ".journal"), never written
// over; what still reads from them (the journal's records too) stays in the store, which writes
// a new file holding that and, under kSetAsideKey, the name of the copy kept aside. A file
// larger than any this store writes is damage too (read and kept aside only up to that size),
// and only the newest few copies are kept: the oldest go as new ones come, and at each start.
// The file and its journal both gone where the store had written them is damage too, told by a
// note kept aside.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/WriteAheadJournal.h"

namespace platform {

class UserDefaults {
public:
    // Holds the name of the damaged copy last kept aside (the file's; the journal's is that name
    // followed by ".journal"), until a caller removes it: values the damaged file held may be
    // missing. A file that was gone has no copy of its own: the journal's copy is named then.
    static constexpr const char* kSetAsideKey = "defaultsSetAside";
    static constexpr const char* kAsideMark = ".damaged-";
    // Held once every copy kept aside has been scrubbed (see scrubKeptAside).
    static constexpr const char* kKeptAsideScrubbedKey = "defaultsKeptAsideScrubbed";

    // The standard store: <home>/Library/Preferences/defaults.json.
    static UserDefaults& standard();

    // A store backed by the given file (loaded now when it exists).
    explicit UserDefaults(std::filesystem::path file);

    bool has(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    // Missing values give none / 0 / 0.0 / false. As on the phone, numbers, booleans and
    // numeric texts convert into each other ("42" reads as 42, "1" or "YES" as true);
    // arrays, objects and non-numeric texts read as 0 / false.
    int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    bool boolValue(const std::string& key) const;
    std::optional<Json> value(const std::string& key) const;

    void setString(const std::string& key, const std::string& value);
    void setInteger(const std::string& key, int64_t value);
    void setDouble(const std::string& key, double value);
    void setBool(const std::string& key, bool value);
    void setValue(const std::string& key, const Json& value);
    void remove(const std::string& key);

    // What a read made for a change finds: whether the files could be read (a store whose
    // files are there and refused is not an empty one), and the key's value then.
    struct Lookup {
        bool readable = false;
        std::optional<Json> value;
    };
    // Reads the files again first when they could not be read before.
    [[nodiscard]] Lookup lookUp(const std::string& key);
    // As lookUp, handing the value (none when missing) to `read` under the lock instead of a
    // copy of it: a reader of a long list reads only as far as it needs. False, `read` not
    // called, when the files cannot be read now.
    using Reader = std::function<void(const Json* value)>;
    [[nodiscard]] bool readValue(const std::string& key, const Reader& read);

    // Reads the key's value (none when missing) and stores what `change` makes of it (none
    // removes it), all under one lock. True once the result is on disk (or was already);
    // false, leaving the value as it was, when the files are there but cannot be read now (a
    // change built on what they hold unread would write over it; `change` is not called) or
    // the result cannot be written.
    using Change = std::function<std::optional<Json>(const std::optional<Json>&)>;
    [[nodiscard]] bool update(const std::string& key, const Change& change);
    // As update, and the whole file is then written anew beside a new journal, so that no
    // earlier value of the key stays in either (a value that must leave the disk, not only
    // the store). False, nothing written, when no new journal can be started (a nearly full
    // disk): the old journal would keep the earlier value.
    [[nodiscard]] bool rewrite(const std::string& key, const Change& change);

    // Reads the number under the key (as integer() does: 0 when missing), adds 1, stores the
    // sum as a number and returns it, all under one lock, so callers on different threads
    // never get the same number. The largest number wraps round to 1. A number is on disk
    // before it is returned: the store holds the end of a block of numbers reserved ahead
    // (written once per block), so a store opened after a restart or a kill goes on past it
    // and never hands out a number twice, though it may skip the rest of a block. None, the
    // number unchanged, when it cannot be kept on disk (the files cannot be read or written).
    [[nodiscard]] std::optional<int64_t> incrementInteger(const std::string& key);

    // Stores `value` under the key only while it holds the number `expected`, under one
    // lock; false (nothing changed) otherwise.
    bool replaceInteger(const std::string& key, int64_t expected, int64_t value);

    // Hands the bytes of each copy kept aside of this store to `scrub`, and writes back in its
    // place, privately and whole, each copy that `scrub` changed (it returns true for those).
    // False when a copy could not be read or a changed one could not be written. Once every copy
    // there is scrubbed and `valuesScrubbed` says the store's own values hold nothing `scrub`
    // would change (a copy kept aside later holds only those), the store keeps
    // kKeptAsideScrubbedKey and later calls read no copy: a caller removes it to have them read.
    using Scrub = std::function<bool(std::string& bytes)>;
    [[nodiscard]] bool scrubKeptAside(const Scrub& scrub, bool valuesScrubbed);

    // Reads the file and its journal again (another process may have written them).
    void reload();
    const std::filesystem::path& file() const { return file_; }
    // The journal beside the file: its name followed by ".journal".
    const std::filesystem::path& journalFile() const { return journal_.file(); }
    // A mark beside them, made once the store has written its file there: the file and the
    // journal both gone where it stands were removed from outside, not never written.
    const std::filesystem::path& writtenMarkFile() const { return writtenMark_; }

private:
    // All called with mutex_ held.
    void load();
    // What a read found damaged: the file's bytes as read, none when it was not there.
    struct Damage {
        std::optional<std::string> fileBytes;
    };
    // Reads the file and replays its journal; what must be kept aside when they are damaged.
    [[nodiscard]] std::optional<Damage> readFiles();
    void removeLeftoverTemporaries() const;
    void readAgainIfUnread();
    // The file's bytes as read, none when it is not there.
    void setAsideDamaged(std::optional<std::string_view> fileBytes);
    [[nodiscard]] std::optional<std::filesystem::path> keepAside(std::optional<std::string_view> fileBytes);
    bool applyRecord(std::span<const uint8_t> payload, size_t offset);
    [[nodiscard]] bool persist(const std::string& key);
    // What a change replaced: the key's value and its reserved block's end.
    struct Replaced {
        std::optional<Json> value;
        std::optional<Json> reservedEnd;
    };
    static Replaced replacedOf(const Json& values, const std::string& key);
    static void putBack(Json& values, const std::string& key, Replaced replaced);
    [[nodiscard]] bool changeValue(const std::string& key, const Change& change, bool wholeFile);
    [[nodiscard]] bool persistOrUndo(const std::string& key, Replaced before);
    const Json* storedValueOf(const std::string& key) const;
    bool eraseJournalRecordsOf(const std::string& key);
    void rememberFileKeys(const Json& stored);
    [[nodiscard]] bool writeWholeFile(bool freshJournal = false);
    [[nodiscard]] bool writeFileText(const std::string& text);
    bool fileUnchanged() const;
    Json storedState() const;

    void markWritten();

    std::filesystem::path file_;
    std::filesystem::path writtenMark_;
    mutable std::mutex mutex_;
    Json values_ = Json::object();
    // The file or the journal was there and could not be read: what they hold is not known.
    bool unread_ = false;
    WriteAheadJournal journal_;
    // The file the journal follows, as last read or written: records appended after another
    // writer replaced it would follow a file no longer there.
    struct FileIdentity {
        ino_t inode = 0;
        int64_t modifiedNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity identityOf(const std::filesystem::path& file);
    FileIdentity fileIdentity_;
    // The damaged files last kept aside (their inodes and bytes) and the name they were kept
    // under: a store that reads them again before it could replace them keeps them aside only
    // once, while new damage in a file that reuses a freed inode is kept aside afresh.
    std::pair<ino_t, ino_t> keptAsideInodes_{0, 0};
    std::string keptAsideBytes_;
    std::optional<std::filesystem::path> keptAside_;
    // Where a removed value may still be on disk: the keys the file holds, and the offsets of
    // the journal's records that set each key.
    std::set<std::string> fileKeys_;
    std::map<std::string, std::vector<size_t>> journalRecords_;
};

}  // namespace platform
