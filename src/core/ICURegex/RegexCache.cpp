/*
 * Finds or compiles a regular expression, converts its subject to UTF-16, points ICU at the wanted
 * range and runs searches, keeping the last result for reuse. A search needs an entry from lookup
 * and a buffer from bufferFor, joined by setToSubject beforehand, all under the one lock. Entries
 * point into conversion buffers without owning them, and a buffer's generation number tells an
 * entry that its copy has been replaced. A later call may recycle an entry or buffer, so the
 * returned pointers must not be kept beyond the lock.
 */
#include "core/ICURegex/RegexCache.h"

#include <climits>
#include <cstring>

#include "platform/foundation/TextEncoding.h"

namespace pos::rx {

namespace {

// Static storage, because ICU keeps the pointer given to uregex_setText instead of copying the
// text.
constexpr char16_t kEmptyText[1] = {0};

// Hashes the address of the pattern, not its characters, so the cost does not grow with its
// length. Address 0x1000 with options 2 gives 256 + 2 + 0 = 258, which is hint 2. Another text may
// later lie at the same address, so a hint must be confirmed with holdsPattern.
size_t hintIndexFor(std::string_view regex, uint32_t options) {
    auto address = reinterpret_cast<uintptr_t>(regex.data());
    return static_cast<size_t>(((address >> 4) + options + (options >> 4)) % RegexCache::kHints);
}

}  // namespace

SubjectKey SubjectKey::of(std::string_view subject) {
    return SubjectKey{subject.data(), subject.size(), RegexCache::hashText(subject)};
}

// The generation stays as it is; bufferFor assigns a new one when the buffer is filled again.
// Without freeStorage the old units remain allocated, but holds() no longer matches them.
void ConversionBuffer::release(bool freeStorage) {
    inUse = false;
    subject = SubjectKey{};
    if (freeStorage) {
        units.clear();
        units.shrink_to_fit();
    }
}

void CachedRegex::dropSubject() {
    if (icu != nullptr && hasSubject) {
        UErrorCode status = U_ZERO_ERROR;
        // Detaches ICU from the conversion buffer, whose storage may be freed or overwritten next.
        uregex_setText(icu, kEmptyText, 0, &status);
    }
    hasSubject = false;
    subject = SubjectKey{};
    buffer = nullptr;
    bufferGeneration = 0;
    setToRange = lastFindRange = lastMatchRange = RXNotFoundRange;
}

void CachedRegex::empty() {
    // Must come before the close, since it still calls ICU through the handle.
    dropSubject();
    if (icu != nullptr) uregex_close(icu);
    icu = nullptr;
    captureCount = -1;
    regexString.clear();
    regexHash = 0;
    options = 0;
}

RegexCache& RegexCache::shared() {
    // Never destroyed: operations may run while the process exits.
    static RegexCache* cache = new RegexCache();
    return *cache;
}

RegexCache::RegexCache() {
    recency_.fill(kInitialRecency);
    // -1 marks a hint that names no slot yet.
    hints_.fill(-1);
    for (auto& buffer : fixed_) buffer.units.reserve(kFixedBufferUnits);
}

uint64_t RegexCache::hashText(std::string_view text) {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The 16 bits form a 4 by 4 matrix with one hex digit per way; a set bit in row r for way w says
// that r was used later than w. The row is filled before the column is cleared, so that the way's
// own bit ends up clear. From 0x0137, using way 3 gives 0xF137 and then 0xE026.
void RegexCache::markUsed(uint16_t& recency, unsigned way) {
    recency |= static_cast<uint16_t>(0xF << (way * 4));
    uint16_t column = 0;
    for (unsigned row = 0; row < kWays; ++row) column |= static_cast<uint16_t>(1u << (row * 4 + (3 - way)));
    recency &= static_cast<uint16_t>(~column);
}

// A zero digit means the way was used later than no other. 0x0137 yields way 3 and 0xE026 yields
// way 2, so a fresh set fills from way 3 down to way 0.
unsigned RegexCache::leastRecent(uint16_t recency) {
    for (int way = kWays - 1; way >= 0; --way) {
        if (((recency >> (way * 4)) & 0xF) == 0) return static_cast<unsigned>(way);
    }
    return kWays - 1;
}

bool RegexCache::holdsPattern(const CachedRegex& entry, std::string_view regex, uint32_t options) {
    return entry.icu != nullptr && entry.options == options && entry.regexString == regex;
}

void RegexCache::touch(size_t slot, size_t hintIndex) {
    lastUsed_ = &entries_[slot];
    hints_[hintIndex] = static_cast<int>(slot);
    markUsed(recency_[slot / kWays], static_cast<unsigned>(slot % kWays));
}

CachedRegex* RegexCache::lookup(std::string_view regex, uint32_t options, const OperationInfo& info, RXError* error,
                                std::optional<Fault>& fault) {
    // No touch is needed here: the last touch already made this entry the most recent of its set.
    if (lastUsed_ != nullptr && holdsPattern(*lastUsed_, regex, options)) return lastUsed_;
    size_t hintIndex = hintIndexFor(regex, options);
    int hinted = hints_[hintIndex];
    if (hinted >= 0 && holdsPattern(entries_[static_cast<size_t>(hinted)], regex, options)) {
        touch(static_cast<size_t>(hinted), hintIndex);
        return &entries_[static_cast<size_t>(hinted)];
    }

    uint64_t hash = hashText(regex);
    unsigned set = setFor(hash, options);
    for (unsigned way = 0; way < kWays; ++way) {
        size_t slot = set * kWays + way;
        // The hash only filters quickly; holdsPattern compares the full text, so colliding hashes
        // cannot return the wrong pattern.
        if (entries_[slot].regexHash == hash && holdsPattern(entries_[slot], regex, options)) {
            touch(slot, hintIndex);
            return &entries_[slot];
        }
    }

    size_t slot = set * kWays + leastRecent(recency_[set]);
    CachedRegex& entry = entries_[slot];
    // The slot is emptied before the new pattern is known to compile. If it fails, the slot stays
    // empty and, as its recency is unchanged, is the next to be replaced in this set.
    if (lastUsed_ == &entry) lastUsed_ = nullptr;
    entry.empty();
    std::u16string pattern = platform::TextEncoding::toUtf16(regex);
    if (pattern.size() >= static_cast<size_t>(INT_MAX)) {
        fault = Fault{kRange, "Regex string length exceeds INT_MAX"};
        return nullptr;
    }
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* compiled =
        uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), options, &parseError, &status);
    if (U_FAILURE(status) || compiled == nullptr) {
        if (compiled != nullptr) uregex_close(compiled);
        lastUsed_ = nullptr;
        if (error != nullptr) *error = RegexErrors::compileError(status, parseError, info);
        return nullptr;
    }
    ++compiles_;
    // The entry is filled in only after a successful compile, so a failed pattern is compiled
    // again at each lookup.
    entry.regexString.assign(regex);
    entry.regexHash = hash;
    entry.options = options;
    entry.icu = compiled;
    entry.captureCount = uregex_groupCount(compiled, &status);
    touch(slot, hintIndex);
    return &entry;
}

ConversionBuffer* RegexCache::bufferFor(std::string_view subject, const SubjectKey& key) {
    for (auto* group : {&fixed_, &growable_}) {
        for (auto& buffer : *group) {
            // The key includes the address, so equal text lying elsewhere is converted again.
            if (buffer.holds(key)) {
                markUsed(group == &fixed_ ? fixedRecency_ : growableRecency_,
                         static_cast<unsigned>(&buffer - group->data()));
                return &buffer;
            }
        }
    }
    std::u16string units = platform::TextEncoding::toUtf16(subject);
    // 2047 units still go to a fixed buffer, 2048 to a growable one. The strict limit keeps the
    // copy within the reserved capacity, so the fixed storage is not reallocated.
    bool small = units.size() < kFixedBufferUnits;
    auto& group = small ? fixed_ : growable_;
    uint16_t& recency = small ? fixedRecency_ : growableRecency_;
    unsigned way = leastRecent(recency);
    ConversionBuffer& buffer = group[way];
    buffer.release(false);
    if (small) {
        buffer.units.assign(units);  // keeps the fixed buffer's storage
    } else {
        buffer.units = std::move(units);
    }
    buffer.inUse = true;
    buffer.subject = key;
    buffer.generation = nextGeneration_++;
    markUsed(recency, way);
    return &buffer;
}

void RegexCache::setToSubject(CachedRegex& entry, const SubjectKey& key, ConversionBuffer& buffer, RXRange range,
                              UErrorCode& status) {
    if (!entry.hasSubject || !(entry.subject == key)) {
        entry.dropSubject();
        entry.hasSubject = true;
        entry.subject = key;
    }
    // The same buffer address is not enough: the buffer may have been refilled since. Resetting
    // setToRange makes the comparison below fail, so ICU is given the new text.
    if (entry.buffer != &buffer || entry.bufferGeneration != buffer.generation) {
        entry.buffer = &buffer;
        entry.bufferGeneration = buffer.generation;
        entry.setToRange = entry.lastFindRange = entry.lastMatchRange = RXNotFoundRange;
    }
    if (entry.setToRange == range) return;
    uregex_setText(entry.icu, entry.units() + range.location, static_cast<int32_t>(range.length), &status);
    entry.lastFindRange = entry.lastMatchRange = RXNotFoundRange;
    entry.setToRange = range;
}

bool RegexCache::search(CachedRegex& entry, RXRange range, SearchStep step, RXRange& match, UErrorCode& status) {
    // An empty match is not reused, because a list asking again from the same place has to move
    // past it.
    if (range == entry.lastFindRange && entry.lastMatchRange.found() && entry.lastMatchRange.length > 0) {
        match = entry.lastMatchRange;
        return true;
    }
    // Only a list goes on from its own last match. A question starts afresh: after an empty
    // match at the end of the range, going on would find nothing where a fresh search finds
    // the same empty match again.
    bool continues = false;
    if (step == SearchStep::Next && entry.lastMatchRange.found()) {
        uint64_t end = entry.lastMatchRange.location + entry.lastMatchRange.length;
        // ICU's find-next steps past an empty match, so the expected start moves too. After match
        // {3, 2} the search continues only from 5; after an empty match at 5, only from 6, unless
        // 5 is the end of the set range.
        if (entry.lastMatchRange.length == 0 && end < entry.setToEnd()) ++end;
        continues = range.location == end;
    }
    entry.lastFindRange = range;
    UBool found = continues ? uregex_findNext(entry.icu, &status)
                            : uregex_find(entry.icu, static_cast<int32_t>(range.location - entry.setToRange.location),
                                          &status);
    if (U_SUCCESS(status) && found) {
        int32_t start = uregex_start(entry.icu, 0, &status);
        int32_t end = uregex_end(entry.icu, 0, &status);
        if (U_SUCCESS(status)) {
            // ICU counts from the start of the set range, callers from the start of the subject.
            // With set range {10, 20}, ICU's 6 to 9 becomes {16, 3}.
            match = RXRange{static_cast<uint64_t>(start) + entry.setToRange.location, static_cast<uint64_t>(end - start)};
            entry.lastMatchRange = match;
            return true;
        }
    }
    // Reached both for no match and for an ICU failure, which the caller tells apart by status;
    // match is left unwritten.
    entry.lastFindRange = entry.lastMatchRange = RXNotFoundRange;
    return false;
}

// Matches more widely than the key's equality: the same address with any content, or the same
// length and hash at any address. Entries are dropped first, so that ICU lets go of the units
// before a growable buffer frees them.
void RegexCache::forgetSubject(const SubjectKey& key) {
    auto sameSubject = [&key](const SubjectKey& other) {
        return other.data == key.data || (other.byteLength == key.byteLength && other.hash == key.hash);
    };
    for (auto& entry : entries_) {
        if (entry.hasSubject && sameSubject(entry.subject)) entry.dropSubject();
    }
    for (auto* group : {&fixed_, &growable_}) {
        for (auto& buffer : *group) {
            if (buffer.inUse && sameSubject(buffer.subject)) buffer.release(group == &growable_);
        }
    }
}

void RegexCache::flushAll() {
    // Hints may keep naming emptied slots, since holdsPattern rejects an entry without a compiled
    // pattern.
    lastUsed_ = nullptr;
    for (auto& entry : entries_) entry.empty();
    for (auto& buffer : fixed_) buffer.release(false);
    for (auto& buffer : growable_) buffer.release(true);
}

}  // namespace pos::rx
