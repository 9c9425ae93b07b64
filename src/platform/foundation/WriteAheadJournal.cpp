#include "platform/foundation/WriteAheadJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

const Logger& journalLogger() {
    static const Logger instance("WriteAheadJournal");
    return instance;
}

constexpr std::array<uint8_t, 8> kJournalMagic = {'W', 'A', 'J', 'o', 'u', 'r', 'n', '1'};
// Magic, generation, snapshot hash, and the checksum of those three.
constexpr size_t kJournalHeaderSize = 32;

// 64-bit FNV-1a with a final mix: damage anywhere in the bytes changes it.
class JournalHash {
public:
    explicit JournalHash(uint64_t seed) : state_(0xcbf29ce484222325ULL ^ seed) {}
    void add(std::span<const uint8_t> bytes) {
        for (const uint8_t byte : bytes) state_ = (state_ ^ byte) * 0x100000001b3ULL;
    }
    void add(std::string_view text) { add({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
    uint64_t value() const {
        uint64_t mixed = state_;
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
        return mixed ^ (mixed >> 31);
    }

private:
    uint64_t state_;
};

void putJournalU32(uint8_t* out, uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8) out[i] = static_cast<uint8_t>(value);
}

void putJournalU64(uint8_t* out, uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<uint8_t>(value);
}

uint64_t journalSnapshotHash(std::string_view snapshot) {
    JournalHash hash(snapshot.size());
    hash.add(snapshot);
    return hash.value();
}

uint64_t headerChecksumOf(std::span<const uint8_t> headerFields) {
    JournalHash hash(0);
    hash.add(headerFields);
    return hash.value();
}

uint32_t lengthCheckOf(uint64_t generation, uint32_t length) {
    JournalHash hash(generation);
    std::array<uint8_t, 4> bytes{};
    putJournalU32(bytes.data(), length);
    hash.add(bytes);
    return static_cast<uint32_t>(hash.value());
}

uint64_t payloadChecksumOf(uint64_t generation, std::span<const uint8_t> payload) {
    JournalHash hash(~generation);
    hash.add(payload);
    return hash.value();
}

uint64_t freshJournalGeneration(uint64_t previous) {
    std::random_device random;
    uint64_t generation = 0;
    while (generation == 0 || generation == previous)
        generation = (static_cast<uint64_t>(random()) << 32) ^ static_cast<uint64_t>(random());
    return generation;
}

bool writeJournalBytesAt(int fd, const uint8_t* data, size_t size, size_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<size_t>(written);
    }
    return true;
}

// As much of the file as there is, up to `size` bytes; none when a read fails.
std::optional<std::vector<uint8_t>> readJournalBytes(int fd, size_t size) {
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

struct JournalHeader {
    uint64_t generation;
    uint64_t forSnapshot;  // the hash of the snapshot it follows
};

std::optional<JournalHeader> journalHeaderOf(std::span<const uint8_t> bytes) {
    ByteCursor cursor(bytes);
    const auto magic = cursor.take(kJournalMagic.size());
    const auto generation = cursor.uintBE(8);
    const auto forSnapshot = cursor.uintBE(8);
    const auto checksum = cursor.uintBE(8);
    if (!cursor.ok() || !std::equal(magic->begin(), magic->end(), kJournalMagic.begin())) return std::nullopt;
    if (*checksum != headerChecksumOf(bytes.first(kJournalHeaderSize - 8))) return std::nullopt;
    return JournalHeader{*generation, *forSnapshot};
}

bool allJournalBytesZero(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes)
        if (byte != 0) return false;
    return true;
}

}  // namespace

WriteAheadJournal::WriteAheadJournal(fs::path file, size_t capacity)
    : file_(std::move(file)), capacity_(capacity < kRecordsOffset * 2 ? kRecordsOffset * 2 : capacity) {}

WriteAheadJournal::~WriteAheadJournal() { close(); }

void WriteAheadJournal::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_ = false;
}

bool WriteAheadJournal::fits(size_t payloadSize) const {
    return payloadSize <= capacity_ && end_ + kRecordHeaderSize + payloadSize <= capacity_;
}

// A journal that could not be opened, told by what stands under its name. Not there, or a link
// or a folder in its place: no records to keep. Anything else that is not a file (a socket, a
// device) was put there from outside: damage, whichever error its open gave.
WriteAheadJournal::Reading WriteAheadJournal::unopenedReading(Reading missing) const {
    struct stat status = {};
    if (::lstat(file_.c_str(), &status) != 0) return errno == ENOENT ? missing : Reading::unreadable;
    if (S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode)) return missing;
    return S_ISREG(status.st_mode) ? Reading::unreadable : Reading::damaged;
}

WriteAheadJournal::Reading WriteAheadJournal::open(std::optional<std::string_view> snapshot,
                                                   std::optional<uint64_t> named, const Apply& apply) {
    close();
    // A pending journal that cannot be read now may be the one the snapshot names.
    if (named && !finishPendingStart(snapshot, *named)) return Reading::unreadable;
    // Only something outside the app leaves a named journal missing: its start was whole on disk
    // before the snapshot named it.
    const Reading missing = named ? Reading::lost : Reading::absent;
    // Opened without waiting: a pipe in its place would hold the open until a writer came.
    fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ < 0) return unopenedReading(missing);
    // A pipe, a socket or a device in its place was put there from outside: no journal reads
    // from it, and what it stood for is lost.
    struct stat status = {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        close();
        return Reading::damaged;
    }
    // A journal is never written past its capacity: one grown past it was grown from outside.
    const bool grown = static_cast<uint64_t>(status.st_size) > capacity_;
    const auto bytes = readJournalBytes(fd_, capacity_);
    if (!bytes) {
        close();
        return Reading::unreadable;
    }
    // A start that never reached the disk leaves nothing but zeros (or nothing at all).
    if (allJournalBytesZero(*bytes)) {
        close();
        return missing;
    }
    const auto header = journalHeaderOf(*bytes);
    if (!header) {
        close();
        return Reading::damaged;
    }
    generation_ = header->generation;
    if (named && header->generation != *named) {
        close();
        return Reading::lost;
    }
    if (snapshot && header->forSnapshot != journalSnapshotHash(*snapshot)) {
        close();
        return Reading::fine;  // it follows an earlier snapshot: its records are in this one
    }
    // A start writes the whole file before any record goes in, and before a snapshot names it:
    // records in a shorter file were cut off it, and a named journal shorter than that was cut
    // from outside, whatever records it held lost with it.
    const bool whole = bytes->size() == capacity_;
    const bool cut = !whole && (named || (bytes->size() > kRecordsOffset &&
                                          !allJournalBytesZero(std::span<const uint8_t>(*bytes).subspan(kRecordsOffset))));
    if (!replay(*bytes, apply) || !whole || grown || !snapshot) close();
    return cut || grown ? Reading::damaged : Reading::fine;
}

fs::path WriteAheadJournal::pendingFile() const { return fs::path(file_) += ".new"; }

// A crash between a snapshot naming a journal and the journal taking its name leaves it
// pending; any other pending file is what a start left unfinished, and goes.
bool WriteAheadJournal::finishPendingStart(std::optional<std::string_view> snapshot, uint64_t generation) {
    const fs::path pending = pendingFile();
    WholeFile::State state = WholeFile::State::absent;
    const int fd = openRegularFile(pending, false, state);
    // What is not a file (a pipe...) goes at the next start of a journal.
    if (fd < 0) return state != WholeFile::State::unreadable;
    const auto bytes = readJournalBytes(fd, kJournalHeaderSize);
    const auto header = bytes ? journalHeaderOf(*bytes) : std::nullopt;
    const bool named = header && header->generation == generation &&
                       (!snapshot || header->forSnapshot == journalSnapshotHash(*snapshot));
    // A journal another writer is still starting is not this start's to remove: the next start
    // of a journal replaces whatever stands under the pending name. Nor is one that took the
    // name since it was read (another writer's next start).
    struct stat read = {}, standing = {};
    const bool stillThere = ::fstat(fd, &read) == 0 && ::lstat(pending.c_str(), &standing) == 0 &&
                            read.st_ino == standing.st_ino && read.st_dev == standing.st_dev;
    ::close(fd);
    if (!bytes) return false;
    if (!named || !stillThere) return true;
    std::error_code error;
    fs::rename(pending, file_, error);
    if (error || !Paths::syncFolder(file_.parent_path()))
        journalLogger().log("could not finish starting %s", file_.c_str());
    return true;
}

// The payload's length when the head is one of this generation's.
std::optional<size_t> WriteAheadJournal::payloadLengthIn(std::span<const uint8_t> head) const {
    ByteCursor fields(head);
    const auto length = fields.u32be();
    const auto check = fields.u32be();
    if (!fields.ok() || *check != lengthCheckOf(generation_, *length)) return std::nullopt;
    return *length;
}

// True when the records end cleanly (an empty record or the end of the file): appends go on
// after the last one. A damaged head may hide records of this generation behind it, which an
// append of another length could bring back, so the journal is then started afresh.
bool WriteAheadJournal::replay(std::span<const uint8_t> bytes, const Apply& apply) {
    end_ = kRecordsOffset;
    if (bytes.size() <= kRecordsOffset) return true;
    ByteCursor cursor(bytes.subspan(kRecordsOffset));
    while (cursor.remaining() >= kRecordHeaderSize) {
        const size_t offset = kRecordsOffset + cursor.position();
        const auto head = cursor.take(kRecordHeaderSize);
        if (allJournalBytesZero(*head)) return true;
        const auto length = payloadLengthIn(*head);
        const auto payload = length ? cursor.take(*length) : std::nullopt;
        if (!payload) return false;
        const uint64_t checksum = ByteCursor(head->subspan(8)).uintBE(8).value_or(0);
        // A payload cut short by a crash, or erased, is skipped.
        if (payloadChecksumOf(generation_, *payload) == checksum && !apply(*payload, offset)) return false;
        end_ = kRecordsOffset + cursor.position();
    }
    return allJournalBytesZero(cursor.rest());
}

uint64_t WriteAheadJournal::freshGeneration() const { return freshJournalGeneration(generation_); }

bool WriteAheadJournal::start(std::string_view snapshot) { return prepare(snapshot, freshGeneration()) && commit(); }

bool WriteAheadJournal::prepare(std::string_view snapshot, uint64_t generation) {
    close();
    const fs::path pending = pendingFile();
    std::error_code error;
    // A folder under the name would never take the journal; anything else there (a pipe put there
    // from outside) is replaced when the journal takes its name.
    if (fs::symlink_status(file_, error).type() == fs::file_type::directory) {
        errno = EISDIR;
        fail("start");
        return false;
    }
    if (!Paths::createPrivateDirectory(file_.parent_path())) {
        fail("make the folder of");
        return false;
    }
    fs::remove(pending, error);  // a new file, never one another name shares
    bool created = false;
    fd_ = Paths::openPrivateFile(pending, created);
    if (fd_ < 0) {
        fail("open");
        return false;
    }
    generation_ = generation;
    std::vector<uint8_t> image(capacity_, 0);
    std::copy(kJournalMagic.begin(), kJournalMagic.end(), image.begin());
    putJournalU64(image.data() + 8, generation_);
    putJournalU64(image.data() + 16, journalSnapshotHash(snapshot));
    putJournalU64(image.data() + 24, headerChecksumOf({image.data(), kJournalHeaderSize - 8}));
    if (!writeJournalBytesAt(fd_, image.data(), image.size(), 0) || ::fdatasync(fd_) != 0) {
        fail("start");
        fs::remove(pending, error);
        return false;
    }
    end_ = kRecordsOffset;
    pending_ = true;
    return true;
}

// The rename and the folder's flush take the name to the disk, or its records go with it in a
// crash.
bool WriteAheadJournal::commit() {
    if (fd_ < 0 || !pending_) return false;
    const bool named = ::rename(pendingFile().c_str(), file_.c_str()) == 0 || namedByAnotherStart();
    if (!named || !Paths::syncFolder(file_.parent_path())) {
        fail("name");
        return false;
    }
    pending_ = false;
    failing_ = false;
    return true;
}

// A store opened meanwhile (another process reading the settings) finishes a start it finds
// the settings already naming: the journal then stands under its name, and it is this one.
bool WriteAheadJournal::namedByAnotherStart() const {
    if (errno != ENOENT) return false;
    struct stat mine = {}, named = {};
    return ::fstat(fd_, &mine) == 0 && ::stat(file_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

void WriteAheadJournal::abandon() {
    close();
    std::error_code error;
    fs::remove(pendingFile(), error);
}

std::optional<size_t> WriteAheadJournal::append(std::span<const uint8_t> payload) {
    if (fd_ < 0 || pending_ || !fits(payload.size())) return std::nullopt;
    if (!stillLinked()) {
        journalLogger().log("%s was removed or replaced; no more records go into it", file_.c_str());
        close();
        return std::nullopt;
    }
    std::vector<uint8_t> record(kRecordHeaderSize + payload.size());
    const auto length = static_cast<uint32_t>(payload.size());
    putJournalU32(record.data(), length);
    putJournalU32(record.data() + 4, lengthCheckOf(generation_, length));
    putJournalU64(record.data() + 8, payloadChecksumOf(generation_, payload));
    std::copy(payload.begin(), payload.end(), record.begin() + kRecordHeaderSize);
    if (!writeJournalBytesAt(fd_, record.data(), record.size(), end_) || ::fdatasync(fd_) != 0) {
        fail("append to");
        return std::nullopt;
    }
    const size_t offset = end_;
    end_ += record.size();
    return offset;
}

bool WriteAheadJournal::erase(size_t offset) {
    if (fd_ < 0 || offset < kRecordsOffset || offset + kRecordHeaderSize > end_) return false;
    std::array<uint8_t, kRecordHeaderSize> head{};
    if (::pread(fd_, head.data(), head.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(head.size())) {
        fail("read");
        return false;
    }
    const auto length = payloadLengthIn(head);
    if (!length || offset + kRecordHeaderSize + *length > end_) return false;
    const std::vector<uint8_t> zeros(*length, 0);
    if (!writeJournalBytesAt(fd_, zeros.data(), zeros.size(), offset + kRecordHeaderSize)) {
        fail("erase a record in");
        return false;
    }
    return true;
}

// A journal whose name was removed or taken by another file keeps nothing a reader will see.
bool WriteAheadJournal::stillLinked() const {
    struct stat status = {};
    return ::fstat(fd_, &status) == 0 && status.st_nlink > 0;
}

// Logged once until the journal works again: a store without one tries it on every change.
void WriteAheadJournal::fail(const char* what) {
    if (!failing_) journalLogger().log("could not %s %s (errno %d)", what, file_.c_str(), errno);
    failing_ = true;
    close();
}

}  // namespace platform
