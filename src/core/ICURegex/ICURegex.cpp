/*
 * Runs ICU regular expressions over UTF-8 subjects and reports ranges in UTF-16 units. The short
 * overloads fill in defaults and call a full form, which builds a Request. For ranges, lists and
 * templates, perform finds the compiled pattern in the shared RegexCache and works under its lock;
 * the Outcome then becomes strings, rows or dictionaries. Block methods instead let
 * prepareEnumeration clone the pattern and copy the subject under the lock, and enumerate runs the
 * block without it. In-place replacement ends in replaceRange, which keeps the untouched bytes.
 */
#include "core/ICURegex/ICURegex.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "core/ICURegex/RegexCache.h"
#include "core/ICURegex/RegexErrors.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

using namespace rx;
using platform::TextEncoding;

// Operation codes of the common operation; the low four bits are the code.
enum RegexOp : int {
    // The numeric order matters: findRanges adds the whole match for codes from kOpAllCaptures up,
    // and runOperation takes kOpCaptureList to kOpAllDictionaries as one span of list operations.
    // A new code has to respect both tests.
    kOpSplit = 1,
    kOpReplace = 2,
    kOpRange = 3,
    kOpCaptureList = 4,
    kOpAllCaptures = 5,
    kOpFirstCaptures = 6,
    kOpFirstDictionary = 7,
    kOpAllDictionaries = 8,
    kOpMask = 0x0F,
    // Flags start at 16, above the mask, so they can be or-ed to a code: 2 | 16 is 18, and 18 &
    // 0x0F gives kOpReplace back. This flag makes perform drop the cached subject after a
    // replacement.
    kOpInPlace = 16,
    kOpArrayPerMatch = 32,
};

// Keys past the 62nd are neither checked by checkCaptures nor filled in by dictionaryOf; both
// apply the same limit and must go on doing so, since the second relies on the check made by the
// first.
constexpr size_t kMaxKeys = 62;
constexpr int32_t kMaxLength = 2147483646;
constexpr uint64_t kValidEnumerationOptions = RXEnumerationNoCapturedStrings |
                                              RXEnumerationReleaseStringReturnedByReplacementBlock |
                                              RXEnumerationFastCapturedStrings;

// Called at the start of the operations that may fill the cache, so the observer exists before
// there is much to flush. The once flag keeps repeated calls from adding more observers.
void registerLowMemoryObserver() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::NotificationCenter::defaultCenter().addObserver(
            RXLowMemoryWarningNotification, nullptr, [](const platform::Notification&) { ICURegex::lowMemoryWarning(); });
    });
}

// The views and pointers borrow the caller's text, keys and error object, so a Request must not
// outlive the public call that built it. The selector names that public method for error reports.
struct Request {
    int op = kOpRange;
    const char* selector = "";
    std::string_view subject;
    std::string_view regex;
    uint32_t options = 0;
    RXRange range = RXWholeRange;
    long capture = 0;
    std::string_view replacement;
    const ICURegex::KeysAndCaptures* keys = nullptr;
    RXError* error = nullptr;
};

// A finished search without a match has ok true and range not found, while a failure has ok false.
// The count stays -1 unless a replacement succeeds, so 0 means that the pattern was valid and
// nothing matched.
struct Outcome {
    bool ok = false;
    RXRange range = RXNotFoundRange;
    std::vector<RXRange> list;
    std::vector<std::string> strings;
    long count = -1;
    std::optional<std::u16string> replaced;
    RXRange normalizedRange = RXNotFoundRange;
    long captureCount = 0;
};

OperationInfo infoOf(const Request& request) {
    OperationInfo info;
    info.selector = request.selector;
    info.regex = request.regex;
    info.options = request.options;
    info.subject = request.subject;
    info.range = request.range;
    // The template is meaningful for one operation, so error details of the others carry no
    // replacement text.
    if ((request.op & kOpMask) == kOpReplace) info.replacement = request.replacement;
    return info;
}

// The full-length marker becomes the subject's length (not the length after the location);
// the range must then lie inside the subject.
std::optional<Fault> normalize(RXRange& range, uint64_t subjectLength) {
    // As the location is not subtracted, the marker combined with a location above 0 fails the
    // next test: for 5 units and location 2, length becomes 5 while 3 units remain.
    if (range.length == RXFullLength) range.length = subjectLength;
    // Written with a subtraction because location + length could wrap around in 64 bits and pass.
    // The first half guarantees that the subtraction itself does not go below zero.
    if (range.location > subjectLength || range.length > subjectLength - range.location) {
        return Fault{kRange, "Range or index out of bounds."};
    }
    // ICU takes text lengths and positions as 32-bit signed numbers, so a longer subject could not
    // be described to it.
    if (subjectLength >= static_cast<uint64_t>(INT_MAX)) return Fault{kRange, "String length exceeds INT_MAX."};
    return std::nullopt;
}

// A group that took no part in the match and a group that matched nothing both become an empty
// text; callers that must tell them apart have to look at the range.
std::string textOf(const char16_t* units, RXRange range) {
    if (!range.found()) return {};
    return TextEncoding::fromUtf16(std::u16string_view(units + range.location, range.length));
}

// ICU counts from the start of the text it was given, which is the searched range, so the offset
// turns its positions into subject positions. A start of -1 marks a group that took no part, as
// the b in "a(b)?" matched against "a".
RXRange groupRange(URegularExpression* icu, long group, uint64_t offset, UErrorCode& status) {
    int32_t start = uregex_start(icu, static_cast<int32_t>(group), &status);
    int32_t end = uregex_end(icu, static_cast<int32_t>(group), &status);
    if (U_FAILURE(status) || start < 0) return RXNotFoundRange;
    return RXRange{static_cast<uint64_t>(start) + offset, static_cast<uint64_t>(end - start)};
}

// Runs before any search, so a bad capture number is reported even when the subject has no match.
// Number 0 is the whole match: a pattern with two groups accepts 0, 1 and 2. Other operations
// ignore the capture field.
std::optional<Fault> checkCaptures(const Request& request, long captureCount) {
    int code = request.op & kOpMask;
    if ((code == kOpRange || code == kOpCaptureList) && (request.capture < 0 || request.capture > captureCount)) {
        return Fault{kInvalidArgument, "The capture argument is not valid."};
    }
    if ((code == kOpFirstDictionary || code == kOpAllDictionaries) && request.keys != nullptr) {
        // The message counts keys from 1 and gives the capped total, so the second of three keys
        // reads "capture 2 of 3".
        size_t count = std::min(request.keys->size(), kMaxKeys);
        for (size_t i = 0; i < count; ++i) {
            int capture = (*request.keys)[i].second;
            if (capture < 0 || capture > captureCount) {
                return Fault{kInvalidArgument, "The capture argument " + std::to_string(capture) + " (capture " +
                                                   std::to_string(i + 1) + " of " + std::to_string(count) +
                                                   ") for key '" + (*request.keys)[i].first + "' is not valid."};
            }
        }
    }
    return std::nullopt;
}

// The ranges of a match list (split, capture lists, dictionaries).
std::vector<RXRange> findRanges(RegexCache& cache, CachedRegex& entry, int code, long capture, RXRange range,
                                UErrorCode& status) {
    std::vector<RXRange> list;
    // All positions here are subject positions, and end is exclusive. The range has been
    // normalized, so this sum stays within the subject.
    const uint64_t end = range.location + range.length;
    uint64_t pieceStart = range.location;
    RXRange searchRange = range;
    RXRange match;
    auto step = RegexCache::SearchStep::First;
    while (cache.search(entry, searchRange, step, match, status)) {
        step = RegexCache::SearchStep::Next;
        uint64_t matchEnd = match.location + match.length;
        uint64_t next = matchEnd;
        // An empty match would be found again at the same place, so the next search starts one
        // unit later. At the end of the range there is no unit to skip and the position stays.
        if (match.length == 0 && next < end) ++next;
        // An empty match right where the current piece starts separates nothing. Splitting "ab" on
        // "x*" ignores the match at 0, and the one at 1 closes the piece "a"; without this test an
        // empty piece would come first.
        bool repeat = code == kOpSplit && match.length == 0 && match.location == pieceStart;
        if (!repeat) {
            if (code == kOpSplit) list.push_back(RXRange{pieceStart, match.location - pieceStart});
            if (code >= kOpAllCaptures) list.push_back(match);
            if (code == kOpCaptureList) {
                // One entry per match, even for a group that took no part, which keeps later
                // entries in step with their matches until the trailing ones are cut below.
                list.push_back(capture == 0 ? match : groupRange(entry.icu, capture, entry.setToRange.location, status));
            } else {
                // The groups follow their match, so each match fills captureCount + 1 entries and
                // groupedPerMatch can cut the flat list into rows. For a split they follow the
                // piece: "a-b" split on "(-)" gives "a", "-", "b".
                for (long group = 1; group <= entry.captureCount; ++group) {
                    list.push_back(groupRange(entry.icu, group, entry.setToRange.location, status));
                }
            }
            pieceStart = matchEnd;
            if (code == kOpFirstCaptures || code == kOpFirstDictionary) break;
        }
        // Ends the loop after an empty match at the very end, when the search already began there.
        // The next range would be the same as this one and the loop could go on without progress.
        if (next <= searchRange.location && match.length == 0 && next >= end) break;
        searchRange = RXRange{next, end - next};
    }
    // Text after the last separator is the last piece, so a subject without a match comes back
    // whole. Otherwise empty and unmatched entries are cut from the tail, for all list operations:
    // "a,," split on "," gives just "a", while empty entries before a filled one stay.
    if (code == kOpSplit && pieceStart != end) {
        list.push_back(RXRange{pieceStart, end - pieceStart});
    } else {
        while (!list.empty() && (!list.back().found() || list.back().length == 0)) list.pop_back();
    }
    return list;
}

// Every match replaced by the expanded template, in two passes at most.
std::optional<std::u16string> replaceAll(CachedRegex& entry, const std::u16string& replacement, long& count,
                                         std::optional<Fault>& fault, UErrorCode& status) {
    // The text given to ICU is the searched range, so this length and the resulting text leave out
    // whatever lies around that range.
    uint64_t subjectLength = entry.setToRange.length;
    if (replacement.size() > static_cast<size_t>(kMaxLength) ||
        2 * replacement.size() + subjectLength / 2 > static_cast<uint64_t>(kMaxLength)) {
        fault = Fault{kRange, "Replacement string length exceeds INT_MAX."};
        return std::nullopt;
    }
    // A guess that spares most short replacements a second pass: 10 units and a template of 4 give
    // 10 + 5 + 8 + 16 = 39. If it is too small, the first pass still measures the length needed.
    uint64_t capacity = subjectLength + subjectLength / 2 + 2 * replacement.size() + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::u16string output(capacity, u'\0');
        UChar* dest = output.data();
        auto room = static_cast<int32_t>(capacity);
        int64_t needed = 0;
        bool overflow = false;
        // Both passes start from the first match again, so the count is cleared here; otherwise a
        // second pass would count the matches twice.
        count = 0;
        uregex_reset(entry.icu, 0, &status);
        // For an empty text ICU may call index 0 out of bounds. The error is cleared because a
        // pattern such as "x*" can still match an empty subject and have that match replaced.
        if (status == U_INDEX_OUTOFBOUNDS_ERROR && subjectLength == 0) status = U_ZERO_ERROR;
        while (U_SUCCESS(status) && uregex_findNext(entry.icu, &status)) {
            ++count;
            needed += uregex_appendReplacement(entry.icu, replacement.data(), static_cast<int32_t>(replacement.size()),
                                               &dest, &room, &status);
            // ICU returns the full length even when the text did not fit, so needed goes on adding
            // up. The status must be cleared, since ICU calls do nothing once it holds a failure
            // and the loop would stop before the remaining matches were measured.
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                overflow = true;
                status = U_ZERO_ERROR;
            }
        }
        if (U_FAILURE(status)) return std::nullopt;
        needed += uregex_appendTail(entry.icu, &dest, &room, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            // A result that fills the buffer exactly leaves no room for the terminator and brings
            // a warning instead of an error. It is treated as an overflow too, and the pass is
            // repeated with more room.
            overflow = overflow || status == U_BUFFER_OVERFLOW_ERROR || needed >= static_cast<int64_t>(capacity);
            status = U_ZERO_ERROR;
        }
        if (U_FAILURE(status)) return std::nullopt;
        if (!overflow) {
            output.resize(static_cast<size_t>(needed));
            return output;
        }
        if (needed + 8 > INT_MAX) {
            fault = Fault{kInternalInconsistency, "Replaced string length exceeds INT_MAX."};
            return std::nullopt;
        }
        // The measured length is now known, and the 8 extra units leave room for the terminator,
        // so the second pass fits. For a needed length of 100 the buffer gets 108 units.
        capacity = static_cast<uint64_t>(needed) + 8;
    }
    return std::nullopt;
}

// Expects the entry to be set to the subject and range already, and the cache lock to be held.
// Failures leave through fault for misuse and through status for ICU errors; perform turns either
// into the caller's error.
void runOperation(RegexCache& cache, CachedRegex& entry, const Request& request, RXRange range, Outcome& out,
                  std::optional<Fault>& fault, UErrorCode& status) {
    int code = request.op & kOpMask;
    // Copied out because the entry belongs to the cache and must not be read after the lock is
    // released, while the callers still need the number to form rows.
    out.captureCount = entry.captureCount;
    if (code == kOpRange) {
        RXRange match;
        if (cache.search(entry, range, RegexCache::SearchStep::First, match, status)) {
            out.range = request.capture == 0 ? match
                                             : groupRange(entry.icu, request.capture, entry.setToRange.location, status);
        }
    } else if (code == kOpReplace) {
        std::u16string replacement = TextEncoding::toUtf16(request.replacement);
        out.replaced = replaceAll(entry, replacement, out.count, fault, status);
        // replaceAll moved ICU's matcher on its own, so the remembered find and match no longer
        // describe its position. Leaving them would let a later search continue from a stale
        // state.
        entry.lastFindRange = entry.lastMatchRange = RXNotFoundRange;
        if (!out.replaced) out.count = -1;
        // Without a match the output is the searched text itself, and it is taken from the stored
        // units.
        if (out.replaced && out.count == 0 && out.replaced->size() == range.length) {
            out.replaced = std::u16string(entry.units() + range.location, range.length);
        }
    } else if (code == kOpSplit || (code >= kOpCaptureList && code <= kOpAllDictionaries)) {
        out.list = findRanges(cache, entry, code, request.capture, range, status);
        out.strings.reserve(out.list.size());
        // The texts are made here, under the lock, because the units lie in a conversion buffer
        // owned by the cache that another operation may reuse.
        for (const RXRange& item : out.list) out.strings.push_back(textOf(entry.units(), item));
    } else {
        fault = Fault{kInternalInconsistency, "Unknown regexOp code."};
    }
}

// The common operation: look up or compile the pattern, set it to the subject and range,
// check the arguments, run the operation, all under the cache lock; report afterwards.
Outcome perform(const Request& request) {
    registerLowMemoryObserver();
    if (request.error != nullptr) request.error->reset();
    OperationInfo info = infoOf(request);
    RegexCache& cache = RegexCache::shared();
    Outcome out;
    std::optional<Fault> fault;
    UErrorCode status = U_ZERO_ERROR;
    bool compiled = false;
    {
        // The lock covers everything from the lookup to the finished Outcome: the entry holds one
        // ICU matcher with its current text and position, and a second thread using it would
        // disturb both. Error objects are filled in after the block, outside the lock, except a
        // compile error, which lookup reports itself.
        std::lock_guard lock(cache.lock());
        CachedRegex* entry = cache.lookup(request.regex, request.options, info, request.error, fault);
        if (entry != nullptr) {
            compiled = true;
            SubjectKey key = SubjectKey::of(request.subject);
            // The range is checked against the converted units and not against the byte length,
            // because its numbers count UTF-16 units. Hence the conversion has to come before
            // normalize.
            ConversionBuffer* buffer = cache.bufferFor(request.subject, key);
            RXRange range = request.range;
            fault = normalize(range, buffer->units.size());
            if (!fault) fault = checkCaptures(request, entry->captureCount);
            // Each step runs only if the previous ones passed, so ICU never gets a range or group
            // number that failed its check.
            if (!fault) cache.setToSubject(*entry, key, *buffer, range, status);
            if (!fault && U_SUCCESS(status)) runOperation(cache, *entry, request, range, out, fault, status);
            out.normalizedRange = range;
            // The caller is about to change the string this conversion was made from, so the
            // cached units would no longer belong to it. With no replacement the string stays as
            // it is and the conversion can be kept.
            if ((request.op & kOpInPlace) != 0 && out.count > 0) cache.forgetSubject(key);
        }
    }
    if (!fault && compiled && U_FAILURE(status)) {
        if (request.error != nullptr) *request.error = RegexErrors::engineFailure(status, info);
        out.count = -1;
        return out;
    }
    if (fault) {
        if (request.error != nullptr) *request.error = RegexErrors::misuse(*fault, info);
        out.count = -1;
        return out;
    }
    // A compile failure arrives here with neither fault nor ICU status, as lookup has already
    // written the error; ok then stays false and count stays -1.
    out.ok = compiled;
    return out;
}

// The width is the whole match plus its groups. findRanges cuts empty entries from the tail, so
// the last row may be short and is padded with empty texts: with two groups, five strings make a
// row of three and a row of two plus "". Trailing matches whose entries are all empty give no row.
std::vector<std::vector<std::string>> groupedPerMatch(std::vector<std::string> strings, long captureCount) {
    std::vector<std::vector<std::string>> arrays;
    size_t width = static_cast<size_t>(captureCount) + 1;
    for (size_t at = 0; at < strings.size(); at += width) {
        std::vector<std::string> one;
        for (size_t i = 0; i < width; ++i) one.push_back(at + i < strings.size() ? std::move(strings[at + i]) : "");
        arrays.push_back(std::move(one));
    }
    return arrays;
}

// The capture numbers were checked to be non-negative before the search, which makes the cast
// harmless. A group missing from a shortened row becomes an empty text, so the key is still
// present; when a key occurs twice, the later pair wins.
ICURegex::Dictionary dictionaryOf(const std::vector<std::string>& perMatch, const ICURegex::KeysAndCaptures& keys) {
    ICURegex::Dictionary dictionary;
    size_t count = std::min(keys.size(), kMaxKeys);
    for (size_t i = 0; i < count; ++i) {
        auto capture = static_cast<size_t>(keys[i].second);
        dictionary[keys[i].first] = capture < perMatch.size() ? perMatch[capture] : std::string();
    }
    return dictionary;
}

// --- block enumeration ---

enum BlockOp { kCallBlock = 1, kReplaceWithBlock = 2 };

// A private copy of one enumeration's pattern (a clone) and subject, made under the lock;
// the enumeration then runs without it.
struct EnumerationHelper {
    URegularExpression* clone = nullptr;
    // ICU keeps a pointer to the text it is set to and makes no copy, so these units must stay
    // unchanged for as long as the clone is used.
    std::u16string units;
    RXRange range;
    long captureCount = 0;

    // The helper owns the clone and closes it once, also when a block throws. It has to be passed
    // by reference: a copy would close the same clone a second time.
    ~EnumerationHelper() {
        if (clone != nullptr) uregex_close(clone);
    }
};

// Refuses unknown bits, asking for no strings together with fast strings, and the release option
// outside a replacement, where no block returns a string.
bool validEnumerationOptions(uint64_t options, BlockOp op) {
    if ((options & ~kValidEnumerationOptions) != 0) return false;
    if ((options & RXEnumerationNoCapturedStrings) && (options & RXEnumerationFastCapturedStrings)) return false;
    if ((options & RXEnumerationReleaseStringReturnedByReplacementBlock) && op != kReplaceWithBlock) return false;
    return true;
}

// On true the helper is ready to search, with its range normalized; on false the caller's error,
// if given, has been written. Misuse is found before any block runs.
bool prepareEnumeration(const Request& request, uint64_t enumerationOptions, BlockOp op, EnumerationHelper& helper) {
    registerLowMemoryObserver();
    if (request.error != nullptr) request.error->reset();
    OperationInfo info = infoOf(request);
    info.enumerationOptions = enumerationOptions;
    std::optional<Fault> fault;
    if (!validEnumerationOptions(enumerationOptions, op)) {
        fault = Fault{kInvalidArgument, "The RXRegexEnumerationOptions argument is not valid."};
    }
    UErrorCode status = U_ZERO_ERROR;
    RegexCache& cache = RegexCache::shared();
    if (!fault) {
        // Held just for the lookup, the clone and the copy of the units. Block code may take long
        // or call these methods again, and does so without the cache being locked.
        std::lock_guard lock(cache.lock());
        CachedRegex* entry = cache.lookup(request.regex, request.options, info, request.error, fault);
        if (entry == nullptr && !fault) return false;  // the compile error is written
        if (entry != nullptr) {
            SubjectKey key = SubjectKey::of(request.subject);
            ConversionBuffer* buffer = cache.bufferFor(request.subject, key);
            helper.range = request.range;
            fault = normalize(helper.range, buffer->units.size());
            if (!fault) {
                helper.clone = uregex_clone(entry->icu, &status);
                helper.units = buffer->units;
                helper.captureCount = entry->captureCount;
            }
        }
    }
    if (fault) {
        if (request.error != nullptr) *request.error = RegexErrors::misuse(*fault, info);
        return false;
    }
    // Skipped when cloning failed, since the clone is then null. Only the requested range is
    // handed over, so "^" and "$" relate to its edges and ICU's positions start at 0 there.
    if (U_SUCCESS(status)) {
        uregex_setText(helper.clone, helper.units.data() + helper.range.location,
                       static_cast<int32_t>(helper.range.length), &status);
    }
    if (U_FAILURE(status)) {
        if (request.error != nullptr) {
            *request.error = RegexErrors::unexpected(status, "The ICU library returned an unexpected error.", info);
        }
        return false;
    }
    return true;
}

struct EnumerationResult {
    bool ok = false;
    long count = 0;
    std::u16string output;
};

// Steps through the matches (code kOpFirstCaptures: each match with its groups) or the pieces
// between them (kOpSplit: each piece followed by the separator's groups).
EnumerationResult enumerate(EnumerationHelper& helper, int code, BlockOp op, uint64_t options,
                            const ICURegex::MatchBlock& block, const ICURegex::ReplacementBlock& replacementBlock,
                            const Request& request) {
    EnumerationResult result;
    const size_t width = static_cast<size_t>(helper.captureCount) + 1;
    const bool makeStrings = (options & RXEnumerationNoCapturedStrings) == 0;
    const uint64_t offset = helper.range.location;
    const uint64_t length = helper.range.length;
    std::vector<std::string> strings;
    std::vector<RXRange> ranges(width, RXNotFoundRange);
    UErrorCode status = U_ZERO_ERROR;
    // Counted from the start of the range, as ICU's positions are. The offset is added when a
    // position is shown to a block or used in the units.
    uint64_t pieceStart = 0;
    bool stop = false;

    // Fills the strings and ranges of one step and hands them to the block. Both vectors are
    // refilled for the next step, so a block that wants to keep them must copy them. Entry 0 is
    // the match or piece, and the groups follow at their own numbers.
    auto call = [&](RXRange first, bool withGroups) {
        ranges.assign(width, RXNotFoundRange);
        ranges[0] = RXRange{first.location + offset, first.length};
        for (size_t group = 1; withGroups && group < width; ++group) {
            ranges[group] = groupRange(helper.clone, static_cast<long>(group), offset, status);
        }
        strings.clear();
        // Without captured strings the block gets an empty vector and has to work from the ranges.
        // Otherwise there is one string per range, empty for a group that took no part, so both
        // share their indexes.
        if (makeStrings) {
            for (const RXRange& range : ranges) {
                strings.push_back(range.found() ? textOf(helper.units.data(), range) : std::string());
            }
        }
        if (op == kCallBlock) {
            block(static_cast<long>(width), strings, ranges, &stop);
            return;
        }
        // First comes the untouched text since the previous match, then the block's answer, taken
        // literally: a "$1" in it is not expanded, unlike in the template form. The answer counts
        // even when the block sets stop in the same call.
        result.output.append(helper.units, offset + pieceStart, first.location - pieceStart);
        result.output += TextEncoding::toUtf16(replacementBlock(static_cast<long>(width), strings, ranges, &stop));
        ++result.count;
    };

    while (!stop && uregex_findNext(helper.clone, &status)) {
        int32_t start = uregex_start(helper.clone, 0, &status);
        int32_t end = uregex_end(helper.clone, 0, &status);
        if (U_FAILURE(status)) break;
        auto matchStart = static_cast<uint64_t>(start);
        auto matchEnd = static_cast<uint64_t>(end);
        if (code == kOpSplit) {
            // As in findRanges, an empty match at the start of a piece separates nothing. No step
            // forward is needed here, because ICU's findNext moves past an empty match by itself.
            if (matchStart == matchEnd && matchStart == pieceStart) continue;
            call(RXRange{pieceStart, matchStart - pieceStart}, true);
        } else {
            call(RXRange{matchStart, matchEnd - matchStart}, true);
        }
        // Moved on after the call, because the block step still needs the old start to copy the
        // text before the match.
        pieceStart = matchEnd;
    }
    // Blocks may already have run for earlier matches when this error appears; the result then has
    // ok false, and the replacing callers discard the output.
    if (U_FAILURE(status)) {
        if (request.error != nullptr) {
            OperationInfo info = infoOf(request);
            info.enumerationOptions = options;
            *request.error = RegexErrors::unexpected(status, "An unexpected error occurred.", info);
        }
        return result;
    }
    // The last piece has no separator after it, so its groups are reported as not found. A subject
    // that ends in a separator gets no extra piece, but earlier empty ones have been delivered:
    // "a,," gives "a" and "", where the list form gives just "a".
    if (code == kOpSplit && !stop && pieceStart != length) call(RXRange{pieceStart, length - pieceStart}, false);
    // Copies what follows the last match, or the one where the block stopped: replacing digits in
    // "a1b2" with "X" and stopping at the first gives "aXb2".
    if (op == kReplaceWithBlock) result.output.append(helper.units, offset + pieceStart, length - pieceStart);
    result.ok = true;
    return result;
}

// Where a UTF-16 position falls in the subject's bytes, read as the text encoding reads them (an
// invalid byte is one unit). A position between the two halves of a character beyond the basic
// plane splits it: the character's bytes and its code point come back.
struct BytePosition {
    size_t byte = 0;
    size_t splitCharacterEnd = 0;
    // A value of -1 means that the position lies between characters, and then splitCharacterEnd
    // has no meaning.
    UChar32 splitCharacter = -1;
};

// Walks from the start, adding one or two units per character. In "a" followed by U+1F600 the
// character covers bytes 1 to 4 and units 1 and 2: position 3 gives byte 5, while position 2 falls
// inside it and gives byte 1, end 5 and the code point. A position past the end gives the
// subject's length.
BytePosition bytePositionOf(const std::string& subject, size_t unitPosition) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(subject.data());
    const auto length = static_cast<int32_t>(subject.size());
    size_t unit = 0;
    int32_t i = 0;
    while (i < length && unit < unitPosition) {
        const int32_t characterStart = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        unit += U16_LENGTH(c);
        if (unit > unitPosition) {
            return {static_cast<size_t>(characterStart), static_cast<size_t>(i), c};
        }
    }
    return {static_cast<size_t>(i)};
}

// Narrows a range and its replaced units to the part that changed: the units the replacement
// left as they were at either end keep their original bytes.
void trimUnchangedEnds(const std::u16string& units, RXRange& range, std::u16string_view& replacement) {
    const std::u16string_view original(units.data() + range.location, range.length);
    const size_t shorter = std::min(original.size(), replacement.size());
    size_t same = 0;
    while (same < shorter && original[same] == replacement[same]) ++same;
    size_t sameAtEnd = 0;
    // The limit keeps the two equal ends from overlapping. For "aa" becoming "aaa" the front takes
    // both units, nothing is left for the back, and the change is an empty range at 2 with the
    // replacement "a".
    while (sameAtEnd < shorter - same &&
           original[original.size() - 1 - sameAtEnd] == replacement[replacement.size() - 1 - sameAtEnd]) {
        ++sameAtEnd;
    }
    range = RXRange{range.location + same, range.length - same - sameAtEnd};
    replacement = replacement.substr(same, replacement.size() - same - sameAtEnd);
}

// Puts the replaced units in place of the bytes they change and leaves every other byte as it
// was (re-encoding the whole subject would turn an invalid byte elsewhere into U+FFFD). A
// character the changed part's edge splits is encoded again from its outer half and the
// replaced units.
std::string replaceRange(const std::string& subject, RXRange range, const std::u16string& replaced) {
    std::u16string_view replacement = replaced;
    // The converted subject is a temporary that ends with this statement. That is enough, because
    // replacement goes on pointing into replaced.
    trimUnchangedEnds(TextEncoding::toUtf16(subject), range, replacement);
    const BytePosition start = bytePositionOf(subject, range.location);
    const BytePosition stop = bytePositionOf(subject, range.location + range.length);
    std::u16string middle;
    // Trimming works on units and may cut a pair in half. When U+1F600 becomes U+1F601 both begin
    // with D83D, so just the second half counts as changed; the first half is put back here to
    // encode a whole character.
    if (start.splitCharacter >= 0) middle.push_back(U16_LEAD(start.splitCharacter));
    middle += replacement;
    if (stop.splitCharacter >= 0) middle.push_back(U16_TRAIL(stop.splitCharacter));
    // When the end splits a character, its trailing half is already in middle, so copying resumes
    // after all of its bytes. Resuming at its first byte would write the character twice.
    const size_t stopByte = stop.splitCharacter >= 0 ? stop.splitCharacterEnd : stop.byte;
    std::string result = subject.substr(0, start.byte);
    result += TextEncoding::fromUtf16(middle);
    result.append(subject, stopByte, std::string::npos);
    return result;
}

// Sets the fields common to all operations. Capture 0, no replacement and no keys remain as
// defaults, and the callers that need them fill them in afterwards.
Request request(int op, const char* selector, std::string_view subject, std::string_view regex, uint32_t options,
                RXRange range, RXError* error) {
    Request r;
    r.op = op;
    r.selector = selector;
    r.subject = subject;
    r.regex = regex;
    r.options = options;
    r.range = range;
    r.error = error;
    return r;
}

}  // namespace

// --- matching ---

bool ICURegex::isMatchedByRegex(std::string_view subject, std::string_view regex) {
    return isMatchedByRegex(subject, regex, 0, RXWholeRange, nullptr);
}

bool ICURegex::isMatchedByRegex(std::string_view subject, std::string_view regex, RXRange range) {
    return isMatchedByRegex(subject, regex, 0, range, nullptr);
}

// An empty match counts as a match. False also comes back for an invalid pattern or range, so a
// caller that must tell these apart has to pass an error object.
bool ICURegex::isMatchedByRegex(std::string_view subject, std::string_view regex, uint32_t options, RXRange range,
                                RXError* error) {
    return rangeOfRegex(subject, regex, options, range, 0, error).found();
}

RXRange ICURegex::rangeOfRegex(std::string_view subject, std::string_view regex, long capture) {
    return rangeOfRegex(subject, regex, 0, RXWholeRange, capture, nullptr);
}

RXRange ICURegex::rangeOfRegex(std::string_view subject, std::string_view regex, RXRange range) {
    return rangeOfRegex(subject, regex, 0, range, 0, nullptr);
}

// Location and length are UTF-16 units of the whole subject, not bytes and not relative to the
// range: "a" in "éa" is at 1, though its byte offset is 2. A group that took no part in the match
// gives the not-found range.
RXRange ICURegex::rangeOfRegex(std::string_view subject, std::string_view regex, uint32_t options, RXRange range,
                               long capture, RXError* error) {
    Request r = request(kOpRange, "rangeOfRegex", subject, regex, options, range, error);
    r.capture = capture;
    return perform(r).range;
}

std::optional<std::string> ICURegex::stringByMatching(std::string_view subject, std::string_view regex, long capture) {
    return stringByMatching(subject, regex, 0, RXWholeRange, capture, nullptr);
}

std::optional<std::string> ICURegex::stringByMatching(std::string_view subject, std::string_view regex,
                                                      RXRange range) {
    return stringByMatching(subject, regex, 0, range, 0, nullptr);
}

// Nothing is returned without a match or for a group that took no part, whereas a group that
// matched no characters gives an empty text.
std::optional<std::string> ICURegex::stringByMatching(std::string_view subject, std::string_view regex,
                                                      uint32_t options, RXRange range, long capture, RXError* error) {
    RXRange found = rangeOfRegex(subject, regex, options, range, capture, error);
    if (!found.found()) return std::nullopt;
    // The range counts UTF-16 units, so the subject is converted once more before it is cut; using
    // the numbers on the bytes would cut in the wrong place after any non-ASCII character.
    std::u16string units = TextEncoding::toUtf16(subject);
    return TextEncoding::fromUtf16(std::u16string_view(units).substr(found.location, found.length));
}

long ICURegex::captureCountForRegex(std::string_view regex) { return captureCountForRegex(regex, 0, nullptr); }

// Needs no subject, so it stops after the lookup. A valid pattern without groups gives 0 and an
// invalid one -1, which is the difference isRegexValid relies on.
long ICURegex::captureCountForRegex(std::string_view regex, uint32_t options, RXError* error) {
    registerLowMemoryObserver();
    if (error != nullptr) error->reset();
    OperationInfo info;
    info.selector = "captureCountForRegex";
    info.regex = regex;
    info.options = options;
    std::optional<Fault> fault;
    long count = -1;
    {
        RegexCache& cache = RegexCache::shared();
        std::lock_guard lock(cache.lock());
        CachedRegex* entry = cache.lookup(regex, options, info, error, fault);
        if (entry != nullptr) count = entry->captureCount;
    }
    if (fault && error != nullptr) *error = RegexErrors::misuse(*fault, info);
    return count;
}

bool ICURegex::isRegexValid(std::string_view regex) { return isRegexValid(regex, 0, nullptr); }

bool ICURegex::isRegexValid(std::string_view regex, uint32_t options, RXError* error) {
    return captureCountForRegex(regex, options, error) >= 0;
}

void ICURegex::flushCachedRegexData(std::string_view subject) {
    RegexCache& cache = RegexCache::shared();
    SubjectKey key = SubjectKey::of(subject);
    std::lock_guard lock(cache.lock());
    cache.forgetSubject(key);
}

// Waits for the lock, unlike lowMemoryWarning, so the flush is done when this returns.
void ICURegex::clearStringCache() {
    RegexCache& cache = RegexCache::shared();
    std::lock_guard lock(cache.lock());
    cache.flushAll();
}

void ICURegex::lowMemoryWarning() {
    RegexCache& cache = RegexCache::shared();
    // A long match may hold the lock, and the thread that brings the warning should not stand
    // still for it. Each failed try schedules another one until the flush succeeds.
    std::unique_lock lock(cache.lock(), std::try_to_lock);
    if (lock.owns_lock()) {
        cache.flushAll();
        return;
    }
    // Never wait for the lock here: try again a little later.
    platform::DispatchQueue::global()->after(platform::seconds(0.1), [] { ICURegex::lowMemoryWarning(); });
}

uint64_t ICURegex::compileCount() {
    RegexCache& cache = RegexCache::shared();
    std::lock_guard lock(cache.lock());
    return cache.compileCount();
}

// Computed from the pattern's hash and the options alone, without touching cache contents, so no
// lock is taken.
unsigned ICURegex::cacheSetForRegex(std::string_view regex, uint32_t options) {
    return rx::RegexCache::setFor(rx::RegexCache::hashText(regex), options);
}

// --- lists ---

std::vector<std::string> ICURegex::componentsSeparatedByRegex(std::string_view subject, std::string_view regex) {
    return componentsSeparatedByRegex(subject, regex, 0, RXWholeRange, nullptr);
}

std::vector<std::string> ICURegex::componentsSeparatedByRegex(std::string_view subject, std::string_view regex,
                                                              RXRange range) {
    return componentsSeparatedByRegex(subject, regex, 0, range, nullptr);
}

// The separator's groups appear between the pieces, and empty entries at the end are dropped. An
// empty subject gives an empty list.
std::vector<std::string> ICURegex::componentsSeparatedByRegex(std::string_view subject, std::string_view regex,
                                                              uint32_t options, RXRange range, RXError* error) {
    return perform(request(kOpSplit, "componentsSeparatedByRegex", subject, regex, options, range, error)).strings;
}

std::vector<std::string> ICURegex::componentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                            long capture) {
    return componentsMatchedByRegex(subject, regex, 0, RXWholeRange, capture, nullptr);
}

std::vector<std::string> ICURegex::componentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                            RXRange range) {
    return componentsMatchedByRegex(subject, regex, 0, range, 0, nullptr);
}

// Gives the chosen group of each match. Empty entries at the end are cut, so the list can be
// shorter than the number of matches: "a(b)?" with capture 1 gives just "b" for "aba", but "b",
// "", "b" for "abaab".
std::vector<std::string> ICURegex::componentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                            uint32_t options, RXRange range, long capture,
                                                            RXError* error) {
    Request r = request(kOpCaptureList, "componentsMatchedByRegex", subject, regex, options, range, error);
    r.capture = capture;
    return perform(r).strings;
}

std::vector<std::string> ICURegex::captureComponentsMatchedByRegex(std::string_view subject, std::string_view regex) {
    return captureComponentsMatchedByRegex(subject, regex, 0, RXWholeRange, nullptr);
}

std::vector<std::string> ICURegex::captureComponentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                                   RXRange range) {
    return captureComponentsMatchedByRegex(subject, regex, 0, range, nullptr);
}

// Entry 0 is the first match and its groups follow. Trailing groups without text are missing, so
// check the size before using an index: "(a)(b)?" on "a" gives two entries, not three.
std::vector<std::string> ICURegex::captureComponentsMatchedByRegex(std::string_view subject, std::string_view regex,
                                                                   uint32_t options, RXRange range, RXError* error) {
    return perform(request(kOpFirstCaptures, "captureComponentsMatchedByRegex", subject, regex, options, range, error))
        .strings;
}

std::vector<std::vector<std::string>> ICURegex::arrayOfCaptureComponentsMatchedByRegex(std::string_view subject,
                                                                                       std::string_view regex) {
    return arrayOfCaptureComponentsMatchedByRegex(subject, regex, 0, RXWholeRange, nullptr);
}

std::vector<std::vector<std::string>> ICURegex::arrayOfCaptureComponentsMatchedByRegex(std::string_view subject,
                                                                                       std::string_view regex,
                                                                                       RXRange range) {
    return arrayOfCaptureComponentsMatchedByRegex(subject, regex, 0, range, nullptr);
}

std::vector<std::vector<std::string>> ICURegex::arrayOfCaptureComponentsMatchedByRegex(
    std::string_view subject, std::string_view regex, uint32_t options, RXRange range, RXError* error) {
    Outcome out = perform(request(kOpAllCaptures | kOpArrayPerMatch, "arrayOfCaptureComponentsMatchedByRegex", subject,
                                  regex, options, range, error));
    return groupedPerMatch(std::move(out.strings), out.captureCount);
}

ICURegex::Dictionary ICURegex::dictionaryByMatchingRegex(std::string_view subject, std::string_view regex,
                                                         const KeysAndCaptures& keysAndCaptures) {
    return dictionaryByMatchingRegex(subject, regex, 0, RXWholeRange, nullptr, keysAndCaptures);
}

ICURegex::Dictionary ICURegex::dictionaryByMatchingRegex(std::string_view subject, std::string_view regex,
                                                         RXRange range, const KeysAndCaptures& keysAndCaptures) {
    return dictionaryByMatchingRegex(subject, regex, 0, range, nullptr, keysAndCaptures);
}

ICURegex::Dictionary ICURegex::dictionaryByMatchingRegex(std::string_view subject, std::string_view regex,
                                                         uint32_t options, RXRange range, RXError* error,
                                                         const KeysAndCaptures& keysAndCaptures) {
    Request r = request(kOpFirstDictionary, "dictionaryByMatchingRegex", subject, regex, options, range, error);
    r.keys = &keysAndCaptures;
    Outcome out = perform(r);
    // Empty after a failure, without a match, or when the match and all its groups are empty, as
    // such entries are cut from the list.
    if (out.strings.empty()) return {};
    return dictionaryOf(out.strings, keysAndCaptures);
}

std::vector<ICURegex::Dictionary> ICURegex::arrayOfDictionariesByMatchingRegex(std::string_view subject,
                                                                               std::string_view regex,
                                                                               const KeysAndCaptures& keysAndCaptures) {
    return arrayOfDictionariesByMatchingRegex(subject, regex, 0, RXWholeRange, nullptr, keysAndCaptures);
}

std::vector<ICURegex::Dictionary> ICURegex::arrayOfDictionariesByMatchingRegex(std::string_view subject,
                                                                               std::string_view regex, RXRange range,
                                                                               const KeysAndCaptures& keysAndCaptures) {
    return arrayOfDictionariesByMatchingRegex(subject, regex, 0, range, nullptr, keysAndCaptures);
}

std::vector<ICURegex::Dictionary> ICURegex::arrayOfDictionariesByMatchingRegex(
    std::string_view subject, std::string_view regex, uint32_t options, RXRange range, RXError* error,
    const KeysAndCaptures& keysAndCaptures) {
    Request r = request(kOpAllDictionaries, "arrayOfDictionariesByMatchingRegex", subject, regex, options, range, error);
    r.keys = &keysAndCaptures;
    Outcome out = perform(r);
    std::vector<Dictionary> dictionaries;
    for (const auto& perMatch : groupedPerMatch(std::move(out.strings), out.captureCount)) {
        dictionaries.push_back(dictionaryOf(perMatch, keysAndCaptures));
    }
    return dictionaries;
}

// --- replacement with a template ---

std::optional<std::string> ICURegex::stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                         std::string_view regex,
                                                                         std::string_view replacement) {
    return stringByReplacingOccurrencesOfRegex(subject, regex, replacement, 0, RXWholeRange, nullptr);
}

std::optional<std::string> ICURegex::stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                         std::string_view regex,
                                                                         std::string_view replacement, RXRange range) {
    return stringByReplacingOccurrencesOfRegex(subject, regex, replacement, 0, range, nullptr);
}

// The result holds the text of the searched range, without what surrounds it: replacing "a" by "b"
// in "xaya" over location 2 and length 2 gives "yb". Without a match that text comes back
// unchanged. ICU expands the template, so "$1" inserts the first group.
std::optional<std::string> ICURegex::stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                         std::string_view regex,
                                                                         std::string_view replacement,
                                                                         uint32_t options, RXRange range,
                                                                         RXError* error) {
    Request r = request(kOpReplace, "stringByReplacingOccurrencesOfRegex", subject, regex, options, range, error);
    r.replacement = replacement;
    Outcome out = perform(r);
    if (!out.ok || !out.replaced) return std::nullopt;
    return TextEncoding::fromUtf16(*out.replaced);
}

long ICURegex::replaceOccurrencesOfRegex(std::string& subject, std::string_view regex, std::string_view replacement) {
    return replaceOccurrencesOfRegex(subject, regex, replacement, 0, RXWholeRange, nullptr);
}

long ICURegex::replaceOccurrencesOfRegex(std::string& subject, std::string_view regex, std::string_view replacement,
                                         RXRange range) {
    return replaceOccurrencesOfRegex(subject, regex, replacement, 0, range, nullptr);
}

// Returns the number of replacements, 0 when nothing matched and -1 on failure; in the last two
// cases the subject is left as it was.
long ICURegex::replaceOccurrencesOfRegex(std::string& subject, std::string_view regex, std::string_view replacement,
                                         uint32_t options, RXRange range, RXError* error) {
    Request r = request(kOpReplace | kOpInPlace, "replaceOccurrencesOfRegex", subject, regex, options, range, error);
    r.replacement = replacement;
    Outcome out = perform(r);
    if (!out.ok || !out.replaced) return -1;
    // Uses the normalized range, because the caller's may still carry the full-length marker,
    // which is no usable length. Text around the range stays in the subject here.
    if (out.count > 0) subject = replaceRange(subject, out.normalizedRange, *out.replaced);
    return out.count;
}

// --- block enumeration ---

bool ICURegex::enumerateStringsMatchedByRegex(std::string_view subject, std::string_view regex,
                                              const MatchBlock& block) {
    return enumerateStringsMatchedByRegex(subject, regex, 0, RXWholeRange, nullptr, 0, block);
}

// True means that the run ended without error, even if nothing matched or the block stopped it
// early. The replacement block may be null because kCallBlock does not reach it.
bool ICURegex::enumerateStringsMatchedByRegex(std::string_view subject, std::string_view regex, uint32_t options,
                                              RXRange range, RXError* error, uint64_t enumerationOptions,
                                              const MatchBlock& block) {
    Request r = request(kOpFirstCaptures, "enumerateStringsMatchedByRegex", subject, regex, options, range, error);
    EnumerationHelper helper;
    if (!prepareEnumeration(r, enumerationOptions, kCallBlock, helper)) return false;
    return enumerate(helper, kOpFirstCaptures, kCallBlock, enumerationOptions, block, nullptr, r).ok;
}

bool ICURegex::enumerateStringsSeparatedByRegex(std::string_view subject, std::string_view regex,
                                                const MatchBlock& block) {
    return enumerateStringsSeparatedByRegex(subject, regex, 0, RXWholeRange, nullptr, 0, block);
}

bool ICURegex::enumerateStringsSeparatedByRegex(std::string_view subject, std::string_view regex, uint32_t options,
                                                RXRange range, RXError* error, uint64_t enumerationOptions,
                                                const MatchBlock& block) {
    Request r = request(kOpSplit, "enumerateStringsSeparatedByRegex", subject, regex, options, range, error);
    EnumerationHelper helper;
    if (!prepareEnumeration(r, enumerationOptions, kCallBlock, helper)) return false;
    return enumerate(helper, kOpSplit, kCallBlock, enumerationOptions, block, nullptr, r).ok;
}

std::optional<std::string> ICURegex::stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                         std::string_view regex,
                                                                         const ReplacementBlock& block) {
    return stringByReplacingOccurrencesOfRegex(subject, regex, 0, RXWholeRange, nullptr, 0, block);
}

// Like the template form, returns just the text of the searched range. Here the block supplies the
// literal text for each match.
std::optional<std::string> ICURegex::stringByReplacingOccurrencesOfRegex(std::string_view subject,
                                                                         std::string_view regex, uint32_t options,
                                                                         RXRange range, RXError* error,
                                                                         uint64_t enumerationOptions,
                                                                         const ReplacementBlock& block) {
    Request r = request(kOpFirstCaptures, "stringByReplacingOccurrencesOfRegex", subject, regex, options, range, error);
    EnumerationHelper helper;
    if (!prepareEnumeration(r, enumerationOptions, kReplaceWithBlock, helper)) return std::nullopt;
    EnumerationResult result = enumerate(helper, kOpFirstCaptures, kReplaceWithBlock, enumerationOptions, nullptr, block, r);
    if (!result.ok) return std::nullopt;
    return TextEncoding::fromUtf16(result.output);
}

long ICURegex::replaceOccurrencesOfRegex(std::string& subject, std::string_view regex, const ReplacementBlock& block) {
    return replaceOccurrencesOfRegex(subject, regex, 0, RXWholeRange, nullptr, 0, block);
}

long ICURegex::replaceOccurrencesOfRegex(std::string& subject, std::string_view regex, uint32_t options, RXRange range,
                                         RXError* error, uint64_t enumerationOptions, const ReplacementBlock& block) {
    Request r = request(kOpFirstCaptures, "replaceOccurrencesOfRegex", subject, regex, options, range, error);
    EnumerationHelper helper;
    if (!prepareEnumeration(r, enumerationOptions, kReplaceWithBlock, helper)) return -1;
    EnumerationResult result = enumerate(helper, kOpFirstCaptures, kReplaceWithBlock, enumerationOptions, nullptr, block, r);
    if (!result.ok) return -1;
    // The helper's range was normalized by prepareEnumeration. The subject is assigned after the
    // last block has returned, so the views in the request stay valid for the whole enumeration.
    if (result.count > 0) subject = replaceRange(subject, helper.range, result.output);
    return result.count;
}

}  // namespace pos
