#pragma once
// The process-wide state behind the regular-expression facility: 52 compiled patterns in
// 13 sets of 4 ways with least-recently-used replacement, a hint table, the last entry used,
// and 4 fixed plus 4 growable UTF-16 copies of subject texts, all behind one lock.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uregex.h>

#include "core/ICURegex/ICURegex.h"
#include "core/ICURegex/RegexErrors.h"

namespace pos::rx {

// A subject text as the caches know it: where it lies, its length in bytes and its hash.
// The hash tells a changed text at the same place from the one that was cached.
struct SubjectKey {
    const char* data = nullptr;
    size_t byteLength = 0;
    uint64_t hash = 0;
    bool operator==(const SubjectKey&) const = default;
    static SubjectKey of(std::string_view subject);
};

// A UTF-16 copy of one subject.
struct ConversionBuffer {
    bool inUse = false;
    SubjectKey subject;
    std::u16string units;
    uint64_t generation = 0;  // changes whenever the buffer takes another copy

    bool holds(const SubjectKey& key) const { return inUse && subject == key; }
    void release(bool freeStorage);
};

// One compiled pattern and the subject it is currently set to.
struct CachedRegex {
    std::string regexString;
    uint64_t regexHash = 0;
    uint32_t options = 0;
    URegularExpression* icu = nullptr;
    long captureCount = -1;

    bool hasSubject = false;
    SubjectKey subject;
    ConversionBuffer* buffer = nullptr;
    uint64_t bufferGeneration = 0;
    RXRange setToRange = RXNotFoundRange;
    RXRange lastFindRange = RXNotFoundRange;
    RXRange lastMatchRange = RXNotFoundRange;

    const char16_t* units() const { return buffer->units.data(); }
    uint64_t unitLength() const { return buffer->units.size(); }
    uint64_t setToEnd() const { return setToRange.location + setToRange.length; }

    void dropSubject();
    void empty();
};

class RegexCache {
public:
    static constexpr size_t kSets = 13;
    static constexpr size_t kWays = 4;
    static constexpr size_t kHints = 64;
    static constexpr uint16_t kInitialRecency = 0x0137;
    static constexpr size_t kFixedBufferUnits = 2048;

    static RegexCache& shared();
    static uint64_t hashText(std::string_view text);

    std::mutex& lock() { return lock_; }

    // All below: the caller holds the lock.

    // The entry compiled from the pattern with the options, compiling it on a miss. Nothing
    // when it does not compile (the error is written when asked for) or is too long (fault).
    CachedRegex* lookup(std::string_view regex, uint32_t options, const OperationInfo& info, RXError* error,
                        std::optional<Fault>& fault);
    // A UTF-16 copy of the subject from the conversion buffers, converting it on a miss.
    ConversionBuffer* bufferFor(std::string_view subject, const SubjectKey& key);
    // Sets the entry to the subject's buffer and hands ICU exactly the range's characters
    // (anchors apply at the range's ends), unless it is set so already.
    void setToSubject(CachedRegex& entry, const SubjectKey& key, ConversionBuffer& buffer, RXRange range,
                      UErrorCode& status);
    // One search step from range.location to the end of the set range. Reuses the stored
    // match of an identical search. The first step of an operation searches afresh; a later
    // step of a list continues with ICU's find-next where the last match ended.
    enum class SearchStep { First, Next };
    bool search(CachedRegex& entry, RXRange range, SearchStep step, RXRange& match, UErrorCode& status);
    // Forgets every entry's and buffer's reference to the subject.
    void forgetSubject(const SubjectKey& key);
    void flushAll();

    uint64_t compileCount() const { return compiles_; }
    static unsigned setFor(uint64_t hash, uint32_t options) { return static_cast<unsigned>((hash ^ options) % kSets); }

private:
    RegexCache();
    void touch(size_t slot, size_t hintIndex);
    static void markUsed(uint16_t& recency, unsigned way);
    static unsigned leastRecent(uint16_t recency);
    static bool holdsPattern(const CachedRegex& entry, std::string_view regex, uint32_t options);

    std::mutex lock_;
    std::array<CachedRegex, kSets * kWays> entries_;
    std::array<uint16_t, kSets> recency_;
    std::array<int, kHints> hints_;
    CachedRegex* lastUsed_ = nullptr;
    std::array<ConversionBuffer, 4> fixed_;
    std::array<ConversionBuffer, 4> growable_;
    uint16_t fixedRecency_ = kInitialRecency;
    uint16_t growableRecency_ = kInitialRecency;
    uint64_t compiles_ = 0;
    uint64_t nextGeneration_ = 1;
};

}  // namespace pos::rx
