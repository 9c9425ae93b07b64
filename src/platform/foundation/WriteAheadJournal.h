#pragma once
// A fixed-size file of flushed records kept beside a snapshot file, so that a change reaches
// the disk as one small write instead of a new copy of the snapshot.
//
// The file is written out in full (real zeros) when it is started, so later writes into it
// change none of its metadata and a data flush is cheap. Its header names the snapshot it
// follows (a hash of the snapshot's bytes) and a random generation that every record's
// checksum covers: a journal that does not follow the snapshot read with it is ignored as a
// whole, and the records of an earlier generation never count again.
//
// A journal is started under a pending name (the file's followed by ".new") and takes the
// file's name only once whole on disk, so the name never holds a half-started journal. A
// snapshot that names the generation of the journal it expects beside it is written between
// the two: a reader that finds the pending journal of that generation finishes the start, and
// one that finds neither it nor the named one (gone, emptied, of another generation) knows the
// journal was lost after it was started.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

class WriteAheadJournal {
public:
    static constexpr size_t kDefaultCapacity = 128 * 1024;
    // The header has a page of its own: a record's write never touches it.
    static constexpr size_t kRecordsOffset = 4096;
    // In front of each record's payload: its length, a check of that length, and the
    // payload's checksum. A record whose head holds but whose payload does not (cut short, or
    // erased) is skipped; a head that does not hold ends the records.
    static constexpr size_t kRecordHeaderSize = 16;

    explicit WriteAheadJournal(std::filesystem::path file, size_t capacity = kDefaultCapacity);
    ~WriteAheadJournal();
    WriteAheadJournal(const WriteAheadJournal&) = delete;
    WriteAheadJournal& operator=(const WriteAheadJournal&) = delete;

    using Apply = std::function<bool(std::span<const uint8_t> payload, size_t offset)>;
    // How a journal's file reads.
    enum class Reading {
        // Not there (or something else than a file in its place), or never finished starting:
        // it holds no records and follows no snapshot.
        absent,
        // Read (as far as its records end cleanly), or left unread as following an earlier
        // snapshot than the one given.
        fine,
        // It reads but is not what a journal must be: its header does not hold, or records stand
        // in a file cut short or grown past the journal's size (the records that still read have
        // been handed over); or a pipe, a socket or a device stands in its place (never read).
        damaged,
        // There and not read (the system refused to open it, a read failed): its records may be
        // worth keeping, so it must not be started again while that lasts.
        unreadable,
        // The snapshot names a journal that is not there: gone, emptied or zeroed, or another
        // generation's in its place. Its records (and what they held) are lost.
        lost,
    };
    // Reads the file when it follows the given snapshot and hands each valid record's payload
    // and offset to `apply`, in order, stopping at the first empty record, the first damaged
    // head, or the first record `apply` refuses. Afterwards the journal is open for appends when
    // the records ended cleanly; otherwise (and when no file follows the snapshot) it stays
    // closed and must be started again before an append. With no snapshot (the one it follows
    // was found damaged or is gone) the records are read whatever snapshot it follows, and it
    // stays closed. With the generation the snapshot names, a pending start of it is finished
    // first, and a journal of no or another generation reads as lost.
    [[nodiscard]] Reading open(std::optional<std::string_view> snapshot, std::optional<uint64_t> named,
                               const Apply& apply);
    // A generation no journal of this one's has had yet (never 0).
    [[nodiscard]] uint64_t freshGeneration() const;
    // Writes an empty journal of the generation following the given snapshot under the pending
    // name, on disk before it returns; it takes the file's name at commit(). False (closed, the
    // pending file gone) when it cannot be written.
    [[nodiscard]] bool prepare(std::string_view snapshot, uint64_t generation);
    // Gives the prepared journal the file's name, on disk before it returns; it is then open for
    // appends. False (closed) when it cannot be.
    [[nodiscard]] bool commit();
    // Drops a prepared journal that will not be committed.
    void abandon();
    // prepare() of a fresh generation, then commit().
    [[nodiscard]] bool start(std::string_view snapshot);
    // Appends one record and flushes it to the disk before returning its offset. None, writing
    // nothing worth reading, when the journal is closed, the record does not fit, or the file
    // is no longer there (it is then closed).
    [[nodiscard]] std::optional<size_t> append(std::span<const uint8_t> payload);
    // Overwrites the payload of the record at the offset with zeros, leaving its head, so that
    // the records after it still count; the next append's flush takes it to the disk.
    [[nodiscard]] bool erase(size_t offset);
    void close();

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] bool fits(size_t payloadSize) const;
    const std::filesystem::path& file() const { return file_; }
    std::filesystem::path pendingFile() const;

private:
    // Gives a pending journal of the generation (following the snapshot) the file's name.
    // False when the pending journal is there and cannot be read now.
    [[nodiscard]] bool finishPendingStart(std::optional<std::string_view> snapshot, uint64_t generation);
    Reading unopenedReading(Reading missing) const;
    [[nodiscard]] bool namedByAnotherStart() const;
    bool replay(std::span<const uint8_t> bytes, const Apply& apply);
    std::optional<size_t> payloadLengthIn(std::span<const uint8_t> head) const;
    bool stillLinked() const;
    void fail(const char* what);

    std::filesystem::path file_;
    size_t capacity_;
    int fd_ = -1;
    uint64_t generation_ = 0;
    size_t end_ = kRecordsOffset;  // where the next record goes
    bool failing_ = false;
    bool pending_ = false;  // open on the pending name, not yet committed
};

}  // namespace platform
