/*
 * Builds a libplist tree from a PropertyList and serialises it. TreeBuilder recurses through the
 * list, charging depth and values against the reader's own limits and keeping the first reason for
 * a refusal. A LibraryNode owns each node until its parent takes it over. write then copies the
 * library's output and parses it back with BinaryPropertyList, so bytes are returned only if the
 * reader accepts them.
 */
#include "platform/foundation/BinaryPropertyListWriter.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <plist/plist.h>

#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/TextEncoding.h"

namespace platform {

namespace {

// 2001-01-01, the format's reference date, in seconds since 1970.
constexpr double kWrittenDatesFrom1970 = 978307200;
constexpr double kMicrosecondsPerSecond = 1e6;

// plist_free releases a node with all its children, so dropping the root, or a half-built
// container after a refusal, frees the whole branch.
struct LibraryNodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using LibraryNode = std::unique_ptr<void, LibraryNodeFree>;

struct LibraryBufferFree {
    void operator()(char* bytes) const { plist_to_bin_free(bytes); }
};

// Builds the library's tree from the list, refusing what would not read back the same.
class TreeBuilder {
public:
    LibraryNode node(const PropertyList& item, size_t depth);
    const std::string& failure() const { return failure_; }

private:
    // The same record as refused(), for functions that return a node instead of a bool.
    LibraryNode fail(std::string why) {
        refused(std::move(why));
        return nullptr;
    }
    bool refused(std::string why) {
        if (failure_.empty()) failure_ = std::move(why);
        return false;
    }
    // Counts one value at this depth as the reader will; false (with the failure) past a bound.
    bool admit(size_t depth);
    bool writableText(const std::string& text);
    LibraryNode dictionary(const PropertyList::Dictionary& entries, size_t depth);
    LibraryNode array(const PropertyList::Array& items, size_t depth);
    LibraryNode date(const Date& date);

    size_t valuesLeft_ = BinaryPropertyList::kMostValues;
    std::string failure_;
};

bool TreeBuilder::admit(size_t depth) {
    // The same bounds as the reader's object(): the top is depth 0, and 64 is the last depth
    // admitted.
    if (depth > BinaryPropertyList::kMostDepth) return refused("nested too deep");
    if (valuesLeft_ == 0) return refused("too many values");
    --valuesLeft_;
    return true;
}

// The library takes strings NUL-terminated and converts them from UTF-8.
bool TreeBuilder::writableText(const std::string& text) {
    // c_str() would end at the NUL, so "a", NUL, "b" would be written as just "a".
    if (text.find('\0') != std::string::npos) return refused("a string with a NUL character");
    if (!TextEncoding::isValidUtf8(text)) return refused("a string that is not UTF-8");
    return true;
}

LibraryNode TreeBuilder::node(const PropertyList& item, size_t depth) {
    if (!admit(depth)) return nullptr;
    switch (item.type()) {
        case PropertyList::Type::Dictionary: return dictionary(*item.dictionary(), depth);
        case PropertyList::Type::Array: return array(*item.array(), depth);
        case PropertyList::Type::String:
            if (!writableText(*item.string())) return nullptr;
            return LibraryNode(plist_new_string(item.string()->c_str()));
        // Eight bytes, two's complement: negative values read back as they were.
        case PropertyList::Type::Integer: return LibraryNode(plist_new_uint(static_cast<uint64_t>(*item.integer())));
        case PropertyList::Type::Real: return LibraryNode(plist_new_real(*item.real()));
        case PropertyList::Type::Boolean: return LibraryNode(plist_new_bool(*item.boolean() ? 1 : 0));
        case PropertyList::Type::Date: return date(*item.date());
        case PropertyList::Type::Data: {
            const Bytes& bytes = *item.data();
            return LibraryNode(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
    return fail("a value of an unknown type");
}

LibraryNode TreeBuilder::dictionary(const PropertyList::Dictionary& entries, size_t depth) {
    LibraryNode made(plist_new_dict());
    for (const auto& [key, entry] : entries) {
        // Keys are charged as values one level down because the reader makes each key through
        // object() as well. A dictionary of three plain entries costs 1 + 3 + 3 = 7 values.
        if (!admit(depth + 1) || !writableText(key)) return nullptr;
        LibraryNode value = node(entry, depth + 1);
        if (!value) return nullptr;
        // release() hands the value to the dictionary, which frees it from then on. Until this
        // point an early return frees both through their LibraryNodes.
        plist_dict_set_item(made.get(), key.c_str(), value.release());
    }
    return made;
}

LibraryNode TreeBuilder::array(const PropertyList::Array& items, size_t depth) {
    LibraryNode made(plist_new_array());
    for (const auto& entry : items) {
        LibraryNode value = node(entry, depth + 1);
        if (!value) return nullptr;
        plist_array_append_item(made.get(), value.release());
    }
    return made;
}

// The library takes whole seconds and microseconds since 2001-01-01 and stores their sum.
LibraryNode TreeBuilder::date(const Date& date) {
    const double since = date.timeIntervalSince1970() - kWrittenDatesFrom1970;
    if (!std::isfinite(since)) return fail("a date that is not a number");
    // floor keeps the fraction from being negative before 2001: -1.25 becomes -2 seconds and
    // 750000 microseconds, which add up to -1.25 again.
    double seconds = std::floor(since);
    double microseconds = std::round((since - seconds) * kMicrosecondsPerSecond);
    // Rounding can fill up the second: 4.9999999 gives 4 seconds and 1000000 microseconds, carried
    // here to 5 and 0.
    if (microseconds >= kMicrosecondsPerSecond) {
        seconds += 1;
        microseconds = 0;
    }
    // Tested after the carry, which may add a second. It also keeps the cast to int32_t below in
    // range, since converting a double that does not fit is undefined.
    if (std::fabs(seconds) > BinaryPropertyListWriter::kMostDateSecondsFrom2001)
        return fail("a date beyond 32-bit seconds from 2001");
    return LibraryNode(plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds)));
}

}  // namespace

std::optional<Bytes> BinaryPropertyListWriter::write(const PropertyList& list, Error* error) {
    auto refuse = [error](const std::string& why) -> std::optional<Bytes> {
        if (error) *error = Error{PropertyList::kErrorDomain, -1, "cannot write a binary property list: " + why, {}};
        return std::nullopt;
    };
    TreeBuilder builder;
    const LibraryNode tree = builder.node(list, 0);
    if (!tree) return refuse(builder.failure());
    // Starting from null and zero lets the check below notice a call that produced nothing.
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree.get(), &raw, &length);
    // Takes ownership at once, so the buffer goes back to the library on every return below; the
    // result is a separate copy.
    const std::unique_ptr<char, LibraryBufferFree> buffer(raw);
    if (!buffer || length == 0) return refuse("the library wrote nothing");
    Bytes bytes(reinterpret_cast<const uint8_t*>(buffer.get()), reinterpret_cast<const uint8_t*>(buffer.get()) + length);
    // The library shares equal strings and data between references: a list that repeats much
    // of them can be smaller than the reader lets it expand to. What the reader refuses is not
    // written.
    Error unread;
    // For example, an ASCII string of 1 MB listed 100 times is stored once, in about 1 MB, yet
    // expands to 100 MB, beyond the reader's allowance of 64 bytes per file byte plus 65536.
    if (!BinaryPropertyList::parse(bytes, &unread)) return refuse("it would not read back (" + unread.description + ")");
    return bytes;
}

}  // namespace platform
