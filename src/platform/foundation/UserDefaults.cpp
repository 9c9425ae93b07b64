#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/ByteWriter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

const Logger& logger() {
    static const Logger instance("UserDefaults");
    return instance;
}

// None when the text is not a JSON object: the file is damaged.
std::optional<Json> parseDefaults(const std::string& text) {
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

// How many damaged copies may be kept aside within one second.
constexpr int kMostAsideNames = 100;

// A file past this size is none this store wrote (what it keeps is bounded): it is damage, read
// and kept aside only up to this size, never parsed.
constexpr size_t kMostFileBytes = 2 * 1024 * 1024;

// The file as read, at most kMostFileBytes of it; `oversized` when it holds more.
WholeFile readDefaultsFile(const fs::path& file, bool& oversized) {
    oversized = false;
    return readWholeFile(file, true, kMostFileBytes, &oversized);
}

// What a copy kept aside holds in place of bytes that are not kept: a note for whoever reads the
// copies.
std::string damageNote(const fs::path& file, std::string_view what) {
    return file.filename().string() + ": " + std::string(what) + "\n";
}

std::string notAFileNote(const fs::path& file) {
    return damageNote(file, "not a regular file (a pipe, a socket, a device or a folder); not read");
}

std::string goneNote(const fs::path& file) {
    return damageNote(file, "gone with its journal, where this store had written them; what they held is lost");
}

std::string oversizedNote(const fs::path& file) {
    return damageNote(file, "larger than " + std::to_string(kMostFileBytes) + " bytes; not kept");
}

// Something other than a file or a link stands under the name (a pipe, a socket, a device, a
// folder): put there from outside, it is damage by its type.
bool isSpecialFile(const fs::path& file) {
    std::error_code error;
    const auto type = fs::symlink_status(file, error).type();
    return !error && type != fs::file_type::not_found && type != fs::file_type::regular &&
           type != fs::file_type::symlink;
}

// The copies kept aside are bounded: past this many, the oldest go.
constexpr size_t kMostKeptAside = 8;

// What a writer's temporary beside the file or a copy holds in its name:
// "<name>%tmp<pid>-<random>-<n>".
constexpr std::string_view kTemporaryMark = "%tmp";

// The copy a kept-aside name belongs to (a journal's copy belongs to the file's): none for
// another name, and for a writer's temporary beside a copy.
std::optional<std::string> keptAsideCopyOf(const std::string& name, const std::string& prefix) {
    if (name.rfind(prefix, 0) != 0 || name.find(kTemporaryMark) != std::string::npos) return std::nullopt;
    constexpr std::string_view kJournalSuffix = ".journal";
    if (name.ends_with(kJournalSuffix)) return name.substr(0, name.size() - kJournalSuffix.size());
    return name;
}

// Removes the oldest copies (a file's and its journal's together, by when they were kept) past
// kMostKeptAside; never the one just kept, when one was (at the start none was: an earlier
// release kept them without a bound).
void pruneKeptAside(const fs::path& file, const fs::path& justKept = {}) {
    const std::string prefix = file.filename().string() + UserDefaults::kAsideMark;
    std::map<std::string, std::pair<fs::file_time_type, std::vector<fs::path>>> copies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const auto copy = keptAsideCopyOf(entry.path().filename().string(), prefix);
        if (!copy || (!justKept.empty() && *copy == justKept.filename().string())) continue;
        auto& [keptAt, paths] = copies[*copy];
        const auto time = fs::last_write_time(entry.path(), error);
        if (paths.empty() || time > keptAt) keptAt = time;
        paths.push_back(entry.path());
    }
    std::vector<std::pair<fs::file_time_type, std::vector<fs::path>>> oldestFirst;
    for (auto& [name, copy] : copies) oldestFirst.push_back(std::move(copy));
    std::sort(oldestFirst.begin(), oldestFirst.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t others = justKept.empty() ? kMostKeptAside : kMostKeptAside - 1;
    for (size_t i = 0; i + others < oldestFirst.size(); ++i)
        for (const auto& path : oldestFirst[i].second) fs::remove(path, error);
}

// The newest copy kept aside, when it holds these bytes (each file's, or its absence): damage the
// store could not replace (a folder in the file's place) is kept once, not again at every start,
// and never pruned away by copies of itself.
std::optional<fs::path> newestCopyHolding(const fs::path& file, std::optional<std::string_view> fileBytes,
                                          std::optional<std::string_view> journalBytes) {
    const std::string prefix = file.filename().string() + UserDefaults::kAsideMark;
    std::optional<std::pair<fs::file_time_type, std::string>> newest;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const auto copy = keptAsideCopyOf(entry.path().filename().string(), prefix);
        if (!copy) continue;
        const auto time = fs::last_write_time(entry.path(), error);
        if (!error && (!newest || time > newest->first)) newest = {time, *copy};
    }
    if (!newest) return std::nullopt;
    const fs::path copy = file.parent_path() / newest->second;
    auto holds = [](const fs::path& part, std::optional<std::string_view> bytes) {
        const WholeFile kept = readWholeFile(part, false, kMostFileBytes + 1);
        if (!bytes) return kept.state == WholeFile::State::absent;
        return kept.state == WholeFile::State::read &&
               std::string_view(reinterpret_cast<const char*>(kept.bytes.data()), kept.bytes.size()) == *bytes;
    };
    if (!holds(copy, fileBytes) || !holds(fs::path(copy) += ".journal", journalBytes)) return std::nullopt;
    return copy;
}

bool mayHoldRecords(const fs::path& journal) {
    std::error_code error;
    const auto type = fs::symlink_status(journal, error).type();
    return error || type == fs::file_type::regular;
}

bool isPresent(const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() != fs::file_type::not_found;
}

// A private copy of the bytes under a name nothing holds yet; nothing to copy is no failure.
bool keepPrivateCopy(const std::optional<std::string_view>& bytes, const fs::path& copy) {
    return !bytes || Paths::writeNewPrivateFile(copy, bytes->data(), bytes->size());
}

ino_t inodeOf(const fs::path& file) {
    struct stat status = {};
    return ::lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A journal record: a key with the value the file would hold for it, or its removal.
constexpr uint8_t kDefaultsSetRecord = 'S';
constexpr uint8_t kDefaultsRemoveRecord = 'R';

Bytes defaultsRecord(const std::string& key, const Json* stored) {
    ByteWriter writer;
    writer.u8(stored != nullptr ? kDefaultsSetRecord : kDefaultsRemoveRecord);
    writer.u32be(static_cast<uint32_t>(key.size()));
    writer.append({reinterpret_cast<const uint8_t*>(key.data()), key.size()});
    if (stored != nullptr) {
        const std::string text = dumpJson(*stored);
        writer.append({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    return writer.take();
}

// Conversions as the phone's store makes them: numbers and booleans convert into each
// other, texts are read by their leading number ("42", " -7x" -> -7, "YES" -> true), and
// anything else (arrays, objects, null) reads as 0 / false.
int64_t integerOfText(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    return end == p ? 0 : static_cast<int64_t>(value);
}

double doubleOfText(const std::string& text) {
    const char* p = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(p, &end);
    return end == p || !std::isfinite(value) ? 0.0 : value;
}

bool boolOfText(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n");
    if (i == std::string::npos) return false;
    const char first = text[i];
    if (first == 'Y' || first == 'y' || first == 'T' || first == 't') return true;
    if (first == '+' || first == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

int64_t integerOf(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        return number > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!(number > -9.2e18 && number < 9.2e18)) return 0;
        return static_cast<int64_t>(number);
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return integerOfText(value.get_ref<const std::string&>());
    return 0;
}

double doubleOf(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) return doubleOfText(value.get_ref<const std::string&>());
    return 0.0;
}

bool boolOf(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_number()) return integerOf(value) != 0;
    if (value.is_string()) return boolOfText(value.get_ref<const std::string&>());
    return false;
}

// Counters taken with incrementInteger are written ahead: the file holds the end of a block
// of numbers reserved, so most increments write nothing, yet every number handed out is on
// disk first. A store opened after a restart or a kill goes on past the block's end (the rest
// of the block is skipped, no number is handed out twice). The ends are kept in memory under
// this key, which no caller's key can be (it starts with a control character) and which
// never reaches the file or a reader.
const std::string kReservedEnds = "\x1f" "reserved-ends";
constexpr int64_t kIncrementBlock = 32;
// Present (in memory only, like the block ends) while the file lags behind the store because
// its last write failed: a value set again must then still be written.
const std::string kUnsaved = "\x1f" "unsaved";
// In the file only: the generation of the journal started beside it (hex), so that a journal lost
// afterwards is told from one that never started. A file of an earlier release names none.
const std::string kJournalName = "\x1f" "journal";

bool isInternalKey(const std::string& key) { return key == kReservedEnds || key == kUnsaved || key == kJournalName; }

std::string journalNameOf(uint64_t generation) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generation));
    return text;
}

// Takes the journal's name out of the values read: none when the file names none; 0 (no
// journal's) when the name does not read.
std::optional<uint64_t> takeJournalName(Json& values) {
    const auto found = values.find(kJournalName);
    if (found == values.end()) return std::nullopt;
    uint64_t generation = 0;
    if (found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        char* end = nullptr;
        const unsigned long long parsed = std::strtoull(text.c_str(), &end, 16);
        if (text.size() == 16 && end == text.c_str() + text.size()) generation = parsed;
    }
    values.erase(found);
    return generation;
}

// Whether setting the value changes nothing the file holds: it holds the same text for the
// key already (a counter's file entry is its block end, so a counter is always written).
bool alreadyStored(const Json& values, const std::string& key, const Json& value) {
    if (values.contains(kUnsaved)) return false;
    if (auto ends = values.find(kReservedEnds); ends != values.end() && ends->contains(key)) return false;
    auto stored = values.find(key);
    return stored != values.end() && stored->dump() == value.dump();
}

// A temporary whose writer is gone: its lock can be taken without waiting. What is not a regular
// file under such a name is no writer's and goes too (a link itself, never what it names). The
// name is unlinked only while it still names the file locked.
void removeUnlessBeingWritten(const fs::path& temporary) {
    struct stat named = {};
    if (::lstat(temporary.c_str(), &named) != 0) return;
    if (!S_ISREG(named.st_mode)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return;
    }
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat locked = {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
        named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
        ::unlink(temporary.c_str());
    ::close(fd);
}

// The copy scrubbed and written anew under its name (write then rename), keeping its time: for a
// copy that cannot be written in place (read-only, or sharing its bytes with another name through
// a hard link). False when it could not be read or written.
bool scrubByReplacing(const fs::path& copy, const UserDefaults::Scrub& scrub) {
    const WholeFile read = readWholeFile(copy, false);
    if (read.state == WholeFile::State::notAFile || read.state == WholeFile::State::absent)
        return true;  // nothing read
    if (read.state != WholeFile::State::read) return false;
    std::string bytes(read.bytes.begin(), read.bytes.end());
    if (!scrub(bytes)) return true;
    std::error_code error;
    const auto keptAt = fs::last_write_time(copy, error);
    if (!Paths::writePrivateFile(copy, bytes, true) || !Paths::syncFolder(copy.parent_path())) {
        logger().log("could not write %s again", copy.c_str());
        return false;
    }
    fs::last_write_time(copy, keptAt, error);
    return true;
}

bool writeAllAt(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return ::fsync(fd) == 0;
}

// The copy is read and written over through one descriptor: what is written over is the copy read,
// never a file put under its name since. The masking keeps the length, so no room on the disk is
// needed (a full disk must not keep card data in a copy); a write cut short by a crash leaves a
// copy scrubbed in part, scrubbed again at the next start. Its time stays: the oldest copies are
// the first to go.
bool scrubCopy(const fs::path& copy, const UserDefaults::Scrub& scrub) {
    const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return scrubByReplacing(copy, scrub);
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        ::close(fd);
        return scrubByReplacing(copy, scrub);
    }
    const WholeFile read = readOpenFile(fd, SIZE_MAX);
    std::string bytes(read.bytes.begin(), read.bytes.end());
    bool scrubbed = read.state == WholeFile::State::read;
    if (scrubbed && scrub(bytes)) {
        scrubbed = bytes.size() == read.bytes.size() && writeAllAt(fd, bytes);
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        if (scrubbed) ::futimens(fd, times);
        if (!scrubbed) logger().log("could not write %s again", copy.c_str());
    }
    ::close(fd);
    return scrubbed;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(Paths::library() / "Preferences" / "defaults.json");
    return instance;
}

UserDefaults::UserDefaults(fs::path file)
    : file_(std::move(file)),
      writtenMark_(file_.parent_path() / ("." + file_.filename().string() + ".written")),
      journal_(fs::path(file_) += ".journal") {
    std::lock_guard lock(mutex_);
    removeLeftoverTemporaries();
    pruneKeptAside(file_);
    load();
}

// A write that died (a kill, a crash) leaves its temporary "<name>%tmp<pid>-..." beside the file
// or a copy kept aside, with what it was writing: the store's values, card data among them in an
// earlier release's. A writer holds its temporary's lock until the rename, so one whose lock is
// free has no writer left (a pid in a name says nothing: pids are reused, and a container's app
// often runs under the same one every time). Earlier releases never locked theirs: they go too.
void UserDefaults::removeLeftoverTemporaries() const {
    const std::string prefix = file_.filename().string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file_.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find(kTemporaryMark) != std::string::npos)
            removeUnlessBeingWritten(entry.path());
    }
}

// Each copy is read once: the store remembers when every copy there was scrubbed, and copies kept
// aside after that hold only what the store then held, which its caller scrubbed first.
bool UserDefaults::scrubKeptAside(const Scrub& scrub, bool valuesScrubbed) {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (!unread_) {
        if (auto mark = values_.find(kKeptAsideScrubbedKey); mark != values_.end() && boolOf(*mark)) return true;
    }
    const std::string prefix = file_.filename().string() + kAsideMark;
    std::vector<fs::path> copies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file_.parent_path(), error))
        if (keptAsideCopyOf(entry.path().filename().string(), prefix)) copies.push_back(entry.path());
    bool allScrubbed = !error || error == std::errc::no_such_file_or_directory;
    for (const auto& copy : copies) allScrubbed = scrubCopy(copy, scrub) && allScrubbed;
    // With no copy there, nothing is written: a start of a new home leaves it as it was.
    if (copies.empty() || !allScrubbed || !valuesScrubbed) return allScrubbed;
    Replaced before = replacedOf(values_, kKeptAsideScrubbedKey);
    values_[kKeptAsideScrubbedKey] = true;
    (void)persistOrUndo(kKeptAsideScrubbedKey, std::move(before));  // else scrubbed again at the next start
    return true;
}

bool UserDefaults::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

int64_t UserDefaults::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? 0 : integerOf(*it);
}

double UserDefaults::doubleValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? 0.0 : doubleOf(*it);
}

bool UserDefaults::boolValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? false : boolOf(*it);
}

std::optional<Json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void UserDefaults::setString(const std::string& key, const std::string& value) { setValue(key, Json(value)); }
void UserDefaults::setInteger(const std::string& key, int64_t value) { setValue(key, Json(value)); }
void UserDefaults::setDouble(const std::string& key, double value) { setValue(key, Json(value)); }
void UserDefaults::setBool(const std::string& key, bool value) { setValue(key, Json(value)); }

void UserDefaults::setValue(const std::string& key, const Json& value) {
    if (isInternalKey(key)) return;
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (alreadyStored(values_, key, value)) return;  // a write and a flush for nothing
    values_[key] = value;
    if (auto ends = values_.find(kReservedEnds); ends != values_.end()) ends->erase(key);  // the value set is kept
    (void)persist(key);  // kept in memory when it cannot be written
}

void UserDefaults::remove(const std::string& key) {
    if (isInternalKey(key)) return;
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (auto ends = values_.find(kReservedEnds); ends != values_.end()) ends->erase(key);
    if (values_.erase(key) > 0) (void)persist(key);
}

std::optional<int64_t> UserDefaults::incrementInteger(const std::string& key) {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (unread_) return std::nullopt;  // the files may hold numbers past any this store knows
    auto it = values_.find(key);
    const int64_t current = it == values_.end() ? 0 : integerOf(*it);
    const int64_t next = current == INT64_MAX ? 1 : current + 1;
    Replaced before = replacedOf(values_, key);
    values_[key] = next;
    Json& ends = values_[kReservedEnds];
    if (!ends.is_object()) ends = Json::object();
    // A block end is held here only once it is on disk.
    if (auto end = ends.find(key); end != ends.end() && next <= end->get<int64_t>() && next > current) {
        return next;  // on disk already
    }
    // A new block: its end goes to disk (flushed) before any number of it is returned.
    ends[key] = next > INT64_MAX - (kIncrementBlock - 1) ? INT64_MAX : next + (kIncrementBlock - 1);
    if (!persistOrUndo(key, std::move(before))) return std::nullopt;
    return next;
}

UserDefaults::Lookup UserDefaults::lookUp(const std::string& key) {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (unread_) return {};
    auto it = values_.find(key);
    return {true, it == values_.end() ? std::nullopt : std::optional<Json>(*it)};
}

bool UserDefaults::readValue(const std::string& key, const Reader& read) {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (unread_) return false;
    auto it = values_.find(key);
    read(it == values_.end() ? nullptr : &*it);
    return true;
}

bool UserDefaults::update(const std::string& key, const Change& change) { return changeValue(key, change, false); }

bool UserDefaults::rewrite(const std::string& key, const Change& change) { return changeValue(key, change, true); }

bool UserDefaults::changeValue(const std::string& key, const Change& change, bool wholeFile) {
    if (isInternalKey(key)) return false;
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (unread_) {
        logger().log("%s is not changed: the store cannot be read now", key.c_str());
        return false;
    }
    auto it = values_.find(key);
    const std::optional<Json> current = it == values_.end() ? std::nullopt : std::optional<Json>(*it);
    std::optional<Json> next = change(current);
    if (!next && !current && !values_.contains(kUnsaved)) return true;
    if (next && alreadyStored(values_, key, *next)) return true;
    Replaced before{current, {}};
    if (auto ends = values_.find(kReservedEnds); ends != values_.end() && ends->contains(key))
        before.reservedEnd = (*ends)[key];
    if (next) {
        values_[key] = std::move(*next);
    } else {
        values_.erase(key);
    }
    if (auto ends = values_.find(kReservedEnds); ends != values_.end()) ends->erase(key);
    if (!wholeFile) return persistOrUndo(key, std::move(before));
    if (writeWholeFile(true)) return true;
    putBack(values_, key, std::move(before));
    values_[kUnsaved] = true;
    return false;
}

// What a change replaces: a change that cannot be written is taken back without a copy of the
// whole store.
UserDefaults::Replaced UserDefaults::replacedOf(const Json& values, const std::string& key) {
    Replaced replaced;
    if (auto it = values.find(key); it != values.end()) replaced.value = *it;
    if (auto ends = values.find(kReservedEnds); ends != values.end() && ends->is_object()) {
        if (auto end = ends->find(key); end != ends->end()) replaced.reservedEnd = *end;
    }
    return replaced;
}

void UserDefaults::putBack(Json& values, const std::string& key, Replaced replaced) {
    if (replaced.value) {
        values[key] = std::move(*replaced.value);
    } else {
        values.erase(key);
    }
    auto ends = values.find(kReservedEnds);
    if (replaced.reservedEnd) {
        values[kReservedEnds][key] = std::move(*replaced.reservedEnd);
    } else if (ends != values.end() && ends->is_object()) {
        ends->erase(key);
    }
}

// A change that could not be written is taken back: its caller goes on without it. The file
// may lag behind the journal's start again, so the next change writes it whole.
bool UserDefaults::persistOrUndo(const std::string& key, Replaced before) {
    if (persist(key)) return true;
    putBack(values_, key, std::move(before));
    values_[kUnsaved] = true;
    return false;
}

bool UserDefaults::replaceInteger(const std::string& key, int64_t expected, int64_t value) {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    auto it = values_.find(key);
    if (it == values_.end() || integerOf(*it) != expected) return false;
    if (alreadyStored(values_, key, Json(value))) return true;
    values_[key] = value;
    (void)persist(key);
    return true;
}

void UserDefaults::reload() {
    // Read under the lock: a change made while the files are being read must not be lost.
    std::lock_guard lock(mutex_);
    load();  // the stored counters are block ends: counting goes on past them
}

// Another program writing the same home (a maintainer's tool, a second copy started by hand) can
// replace the file and start a new journal between this read of the file and its journal's: the
// journal then follows another file, and would read as lost or be passed over. The files are
// read again while the file changes under the read, a few times; damage read from a file still
// changing under the last read may be a torn read: the store is left unread (changes refused)
// rather than written over.
void UserDefaults::load() {
    constexpr int kReadsWhileReplaced = 8;
    for (int read = 1;; ++read) {
        const FileIdentity before = identityOf(file_);
        const auto damaged = readFiles();
        if (identityOf(file_) != before) {
            if (read < kReadsWhileReplaced) continue;
            if (!damaged) return;
            // Still changing under every read: what was read may be torn, not damaged.
            logger().log("%s keeps changing while it is read; nothing is written over it", file_.c_str());
            journal_.close();
            unread_ = true;
            return;
        }
        if (damaged) setAsideDamaged(damaged->fileBytes);
        return;
    }
}

std::optional<UserDefaults::Damage> UserDefaults::readFiles() {
    bool oversized = false;
    const WholeFile file = readDefaultsFile(file_, oversized);
    if (file.state == WholeFile::State::unreadable) {
        logger().log("cannot read %s now (errno %d); nothing is written over it", file_.c_str(), errno);
        journal_.close();
        unread_ = true;
        return std::nullopt;
    }
    // A pipe or the like in the file's place is damage, never read (its open does not wait).
    const bool special = file.state == WholeFile::State::notAFile && isSpecialFile(file_);
    const bool present = file.state == WholeFile::State::read || special;
    const std::string text = special ? notAFileNote(file_)
                             : present ? std::string(file.bytes.begin(), file.bytes.end())
                                       : std::string();
    std::optional<Json> parsed = !present ? Json::object() : oversized || special ? std::nullopt : parseDefaults(text);
    const bool fileDamaged = !parsed;
    values_ = fileDamaged ? Json::object() : std::move(*parsed);
    const std::optional<uint64_t> namedJournal = takeJournalName(values_);
    fileIdentity_ = identityOf(file_);
    rememberFileKeys(values_);
    journalRecords_.clear();
    // The journal of a damaged file, or of one no longer there, followed it: its records are read
    // whatever file it follows.
    const bool followsFile = present && !fileDamaged;
    const auto journal =
        journal_.open(followsFile ? std::optional<std::string_view>(text) : std::nullopt,
                      followsFile ? namedJournal : std::nullopt,
                      [this](std::span<const uint8_t> payload, size_t offset) { return applyRecord(payload, offset); });
    unread_ = journal == WriteAheadJournal::Reading::unreadable;
    if (unread_) {
        logger().log("cannot read %s now; nothing is written over it", journal_.file().c_str());
        return std::nullopt;
    }
    // A journal is started only beside a file written first: without its file the values the
    // file held (a counter's reserved block among them) are lost, which is damage too.
    const bool fileLost = !present && journal != WriteAheadJournal::Reading::absent;
    // A journal the file names that is not there took the changes made since the file with it
    // (an owed reversal, a counter's block): damage too.
    const bool journalLost = journal == WriteAheadJournal::Reading::lost;
    // Both gone where this store has written them: only something outside the app removes them
    // (an install that never wrote has no mark), and whatever they held is lost. The copy kept
    // aside is a note saying so.
    const bool bothLost = !present && journal == WriteAheadJournal::Reading::absent && isPresent(writtenMark_);
    if (present && !fileDamaged) markWritten();  // an earlier release's store has no mark yet
    if (bothLost) return Damage{goneNote(file_)};
    if (!fileDamaged && !fileLost && !journalLost && journal != WriteAheadJournal::Reading::damaged) return std::nullopt;
    return Damage{present ? std::optional<std::string>(text) : std::nullopt};
}

// Made again whenever it is missing (removed with the files while the store runs).
void UserDefaults::markWritten() { (void)Paths::ensurePrivateFile(writtenMark_); }

// What was read stays; the damaged files stay whole under another name, and a new file holds
// what was read and the name of the copy. Until that file is written the store is not read.
void UserDefaults::setAsideDamaged(std::optional<std::string_view> fileBytes) {
    const auto aside = keepAside(fileBytes);
    if (!aside) {
        logger().log("%s is damaged and cannot be kept aside; nothing is written over it", file_.c_str());
        unread_ = true;
        return;
    }
    // The name of a copy that is there: the journal's when the file was gone.
    values_[kSetAsideKey] = fileBytes ? aside->filename().string() : aside->filename().string() + ".journal";
    if (!writeWholeFile()) {
        logger().log("%s is damaged and kept aside as %s; no new file can be written now", file_.c_str(),
                     aside->c_str());
        journal_.close();
        unread_ = true;
        return;
    }
    logger().log("%s was damaged: kept aside as %s, what could be read is kept", file_.c_str(), aside->c_str());
}

// Copies the damaged file's bytes as read (through a link in its place) and its journal's
// (never through a link) into new private files "<file>.damaged-<seconds>" and that followed by
// ".journal", never over another file, on disk before the file is replaced. What is not there
// (a file gone, a journal absent) has no copy.
std::optional<fs::path> UserDefaults::keepAside(std::optional<std::string_view> fileBytes) {
    const fs::path journal = journal_.file();
    const std::pair<ino_t, ino_t> inodes{inodeOf(file_), inodeOf(journal)};
    bool oversized = false;
    const WholeFile journalFile = readWholeFile(journal, false, kMostFileBytes, &oversized);
    if (journalFile.state == WholeFile::State::unreadable) return std::nullopt;
    // A journal past the bound, or a pipe in its place, is told in a note instead of its bytes.
    std::string note;
    if (oversized) note = oversizedNote(journal);
    if (journalFile.state == WholeFile::State::notAFile && isSpecialFile(journal)) note = notAFileNote(journal);
    std::optional<std::string_view> journalBytes;
    if (!note.empty())
        journalBytes = note;
    else if (journalFile.state == WholeFile::State::read)
        journalBytes =
            std::string_view(reinterpret_cast<const char*>(journalFile.bytes.data()), journalFile.bytes.size());
    // Both files' bytes, each marked present or not, as one text to compare with the last kept.
    std::string bytes;
    for (const auto& part : {fileBytes, journalBytes}) {
        bytes += part ? '1' + std::to_string(part->size()) + ':' : std::string("0:");
        if (part) bytes.append(*part);
    }
    if (keptAside_ && inodes == keptAsideInodes_ && bytes == keptAsideBytes_) return keptAside_;
    if (auto same = newestCopyHolding(file_, fileBytes, journalBytes)) {
        keptAsideInodes_ = inodes;
        keptAsideBytes_ = std::move(bytes);
        keptAside_ = *same;
        return same;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::wallNow().time_since_epoch()).count();
    const std::string base = file_.filename().string() + kAsideMark + std::to_string(seconds);
    for (int n = 1; n <= kMostAsideNames; ++n) {
        const fs::path aside = file_.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        const fs::path asideJournal = fs::path(aside) += ".journal";
        if (isPresent(aside) || isPresent(asideJournal)) continue;
        if (!keepPrivateCopy(fileBytes, aside)) return std::nullopt;
        if (!keepPrivateCopy(journalBytes, asideJournal)) {
            std::error_code error;
            if (fileBytes) fs::remove(aside, error);  // kept aside whole or not at all
            return std::nullopt;
        }
        keptAsideInodes_ = inodes;
        keptAsideBytes_ = std::move(bytes);
        keptAside_ = aside;
        pruneKeptAside(file_, aside);
        return aside;
    }
    return std::nullopt;
}

// Changes made while the files could not be read stay in memory over what they hold.
void UserDefaults::readAgainIfUnread() {
    if (!unread_) return;
    Json changed = values_;
    load();
    if (unread_) return;
    for (const auto& [key, value] : changed.items()) values_[key] = value;
    if (!changed.empty()) values_[kUnsaved] = true;
}

void UserDefaults::rememberFileKeys(const Json& stored) {
    fileKeys_.clear();
    for (const auto& [key, value] : stored.items()) fileKeys_.insert(key);
}

// False for a record that cannot be read: the replay stops before it.
bool UserDefaults::applyRecord(std::span<const uint8_t> payload, size_t offset) {
    ByteCursor cursor(payload);
    const auto kind = cursor.u8();
    const auto keyLength = cursor.u32be();
    const auto keyBytes = cursor.ok() ? cursor.take(*keyLength) : std::nullopt;
    if (!keyBytes) return false;
    std::string key(keyBytes->begin(), keyBytes->end());
    if (isInternalKey(key)) return false;
    if (*kind == kDefaultsRemoveRecord && cursor.atEnd()) {
        values_.erase(key);
        journalRecords_.erase(key);
        return true;
    }
    if (*kind != kDefaultsSetRecord) return false;
    const auto rest = cursor.rest();
    auto value = parseJson({reinterpret_cast<const char*>(rest.data()), rest.size()});
    if (!value) return false;
    values_[key] = std::move(*value);
    journalRecords_[key].push_back(offset);
    return true;
}

// The key's change goes to disk: one record in the journal when it can take it, else the
// whole file (which also catches up a file left behind by a failed write). A removal also
// takes the removed value off the disk: the file is written again when it holds the key.
// False when the change is not on disk.
bool UserDefaults::persist(const std::string& key) {
    if (unread_) {
        logger().log("%s is not written: the store cannot be read now", key.c_str());
        return false;
    }
    const Json* stored = storedValueOf(key);
    const bool journalUsable = journal_.isOpen() && !values_.contains(kUnsaved) && fileUnchanged();
    if (journalUsable && (stored != nullptr || !fileKeys_.contains(key))) {
        if (const auto offset = journal_.append(defaultsRecord(key, stored))) {
            if (stored != nullptr) {
                journalRecords_[key].push_back(*offset);
            } else if (!eraseJournalRecordsOf(key)) {
                (void)writeWholeFile();  // the removal is on disk; this takes the old value off it
            }
            return true;
        }
    }
    return writeWholeFile();
}

// The value the file would hold for the key (a counter's is the end of its reserved block),
// or none when it is removed.
const Json* UserDefaults::storedValueOf(const std::string& key) const {
    if (auto ends = values_.find(kReservedEnds); ends != values_.end()) {
        if (auto end = ends->find(key); end != ends->end()) return &*end;
    }
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

// Erased only once the removal is on disk: a crash in between must not bring back an older value.
bool UserDefaults::eraseJournalRecordsOf(const std::string& key) {
    auto records = journalRecords_.find(key);
    if (records == journalRecords_.end()) return true;
    for (const size_t offset : records->second)
        if (!journal_.erase(offset)) return false;
    journalRecords_.erase(records);
    return true;
}

// The new journal is ready under its pending name before the file that names it is written, and
// takes its name after: a restart after a crash finds the old file with the journal that
// follows it, or the new file and its journal (pending or named), never a file naming a journal
// that was never there. Without a journal (it cannot be written) the file names none and every
// change writes the whole file. With freshJournal the file is written only beside a new journal:
// the old one, which the new file would not name, keeps whatever it held.
bool UserDefaults::writeWholeFile(bool freshJournal) {
    values_.erase(kUnsaved);
    Json stored = storedState();
    journal_.close();
    const uint64_t generation = journal_.freshGeneration();
    stored[kJournalName] = journalNameOf(generation);
    std::string text = dumpJson(stored);
    stored.erase(kJournalName);
    const bool prepared = journal_.prepare(text, generation);
    // A new journal is needed only while the old one may still hold earlier values: not when
    // something else than a file stands in its place (a folder put there from outside).
    if (!prepared && freshJournal && mayHoldRecords(journal_.file())) {
        values_[kUnsaved] = true;
        return false;
    }
    if (!prepared) text = dumpJson(stored);
    if (!writeFileText(text)) {
        journal_.abandon();
        values_[kUnsaved] = true;
        return false;
    }
    rememberFileKeys(stored);
    journalRecords_.clear();
    if (prepared && !journal_.commit() && !writeFileText(dumpJson(stored)))
        values_[kUnsaved] = true;  // the file names a journal not there: written again at the next change
    return true;
}

bool UserDefaults::writeFileText(const std::string& text) {
    const bool written = Paths::writePrivateFile(file_, text, true);
    if (!written || !Paths::syncFolder(file_.parent_path())) {
        logger().log("could not write %s (errno %d)", file_.c_str(), errno);
        return false;
    }
    fileIdentity_ = identityOf(file_);
    markWritten();
    return true;
}

bool UserDefaults::fileUnchanged() const { return identityOf(file_) == fileIdentity_; }

UserDefaults::FileIdentity UserDefaults::identityOf(const fs::path& file) {
    struct stat status = {};
    if (::stat(file.c_str(), &status) != 0) return {};
    return {status.st_ino, static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// What the file holds: counters as the end of their reserved block, no internal keys.
Json UserDefaults::storedState() const {
    Json stored = values_;
    stored.erase(kUnsaved);
    if (auto ends = values_.find(kReservedEnds); ends != values_.end()) {
        stored.erase(kReservedEnds);
        for (const auto& [key, end] : ends->items()) stored[key] = end;
    }
    return stored;
}

}  // namespace platform
