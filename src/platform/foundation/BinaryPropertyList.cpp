/*
 * Turns the bytes of a binary property list into a PropertyList tree. parse checks the mark, has
 * readTrailer validate the table layout, and lets BinaryObjects walk down from the top object. For
 * each reference, object() finds the offset in the table, reads the marker byte and passes the
 * cursor to the reader for that type; arrays and dictionaries call object() again for their
 * children. The allowances for values and bytes are shared by the whole walk, so an object is
 * charged again each time it is referred to. The first failure ends the walk and becomes the error
 * text.
 */
#include "platform/foundation/BinaryPropertyList.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/TextEncoding.h"

namespace platform {

namespace {

constexpr char kBinaryMagic[] = "bplist00";
// Leaves out the terminating NUL, which sizeof(kBinaryMagic) would count as a ninth byte.
constexpr size_t kBinaryMagicSize = 8;
constexpr size_t kTrailerSize = 32;
// Dates count seconds from 2001-01-01; those beyond about 30 000 years either way are refused.
constexpr double kReferenceDateSince1970 = 978307200;
constexpr double kLargestDateSeconds = 1e12;

// Object markers: the high four bits name the type, the low four a length or a size.
enum Marker : uint8_t {
    kSingleton = 0x0,
    kInteger = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAsciiString = 0x5,
    kUtf16String = 0x6,
    kArray = 0xA,
    kDictionary = 0xD,
};
// These are whole marker bytes, unlike the types above: singletons share type 0 and differ in the
// low bits.
constexpr uint8_t kFalse = 0x08, kTrue = 0x09;
// A length of 15 in the low bits: the length follows as an integer object.
constexpr uint8_t kLengthFollows = 0xF;

struct Trailer {
    size_t offsetSize = 0, referenceSize = 0;
    uint64_t objectCount = 0, topObject = 0, tableOffset = 0;
};

// The state of one parse: the file, its trailer, and what may still be made.
class BinaryObjects {
public:
    // The byte allowance limits what repeated references to long strings or data can expand to. A
    // file of 1000 bytes may yield 64000 + 65536 = 129536 bytes of them.
    BinaryObjects(std::span<const uint8_t> file, Trailer trailer)
        : file_(file), trailer_(trailer), bytesLeft_(file.size() * 64 + 65536) {}

    std::optional<PropertyList> object(uint64_t reference, size_t depth);
    const std::string& failure() const { return failure_; }

private:
    std::optional<PropertyList> fail(const char* why) {
        // The first reason is the innermost one, so a later call cannot hide it. Containers pass a
        // child's failure up without adding their own.
        if (failure_.empty()) failure_ = why;
        return std::nullopt;
    }
    std::optional<uint64_t> objectOffset(uint64_t reference);
    std::optional<uint64_t> length(ByteCursor& in, uint8_t low);
    bool spend(uint64_t bytes);
    std::optional<PropertyList> integer(ByteCursor& in, uint8_t low);
    std::optional<PropertyList> real(ByteCursor& in, uint8_t low);
    std::optional<PropertyList> date(ByteCursor& in, uint8_t low);
    std::optional<PropertyList> data(ByteCursor& in, uint8_t low);
    std::optional<PropertyList> string(ByteCursor& in, uint8_t type, uint8_t low);
    std::optional<std::vector<uint64_t>> references(ByteCursor& in, uint64_t count);
    std::optional<PropertyList> array(ByteCursor& in, uint8_t low, size_t depth);
    std::optional<PropertyList> dictionary(ByteCursor& in, uint8_t low, size_t depth);

    std::span<const uint8_t> file_;
    Trailer trailer_;
    // Counts calls of object(), dictionary keys included, not distinct objects.
    size_t valuesLeft_ = BinaryPropertyList::kMostValues;
    uint64_t bytesLeft_;
    std::string failure_;
};

std::optional<uint64_t> BinaryObjects::objectOffset(uint64_t reference) {
    // readTrailer has made sure the whole table lies in the file, so a reference below objectCount
    // keeps the subspan below inside it. With tableOffset 100 and offsetSize 2, reference 3 is
    // read from bytes 106 and 107.
    if (reference >= trailer_.objectCount) return std::nullopt;
    ByteCursor table(file_.subspan(static_cast<size_t>(trailer_.tableOffset + reference * trailer_.offsetSize)));
    const auto offset = table.uintBE(trailer_.offsetSize);
    // Objects lie between the magic and the offset table.
    if (!offset || *offset < kBinaryMagicSize || *offset >= trailer_.tableOffset) return std::nullopt;
    return offset;
}

bool BinaryObjects::spend(uint64_t bytes) {
    // Compared before subtracting, because the unsigned allowance would wrap to a huge number. A
    // refused amount leaves it unchanged.
    if (bytes > bytesLeft_) return false;
    bytesLeft_ -= bytes;
    return true;
}

std::optional<PropertyList> BinaryObjects::object(uint64_t reference, size_t depth) {
    // The top object has depth 0, so depth 64 still passes and 65 fails. An array that contains
    // itself ends here instead of recursing without limit.
    if (depth > BinaryPropertyList::kMostDepth) return fail("nested too deep");
    if (valuesLeft_ == 0) return fail("too many values");
    --valuesLeft_;
    const auto offset = objectOffset(reference);
    if (!offset) return fail("an object reference outside the file");
    // The cursor stops at the offset table, so in.remaining() in the readers below is the space
    // left for objects, and no object can take table or trailer bytes as its content.
    ByteCursor in(file_.subspan(static_cast<size_t>(*offset), static_cast<size_t>(trailer_.tableOffset - *offset)));
    const auto marker = in.u8();
    if (!marker) return fail("an object outside the file");
    // Marker 0x53 splits into type 5, an ASCII string, and low 3, its length.
    const auto type = static_cast<uint8_t>(*marker >> 4), low = static_cast<uint8_t>(*marker & 0xF);
    switch (type) {
        case kSingleton:
            if (*marker == kFalse || *marker == kTrue) return PropertyList(*marker == kTrue);
            return fail("a null or fill object");
        case kInteger: return integer(in, low);
        case kReal: return real(in, low);
        case kDate: return date(in, low);
        case kData: return data(in, low);
        case kAsciiString:
        case kUtf16String: return string(in, type, low);
        case kArray: return array(in, low, depth);
        case kDictionary: return dictionary(in, low, depth);
        default: return fail("an object of an unknown type");
    }
}

std::optional<uint64_t> BinaryObjects::length(ByteCursor& in, uint8_t low) {
    // Leaves the cursor on the first content byte in either case. A string starting 0x5F 0x10 0x14
    // has low 15, then an integer marker whose low 0 means one byte, and that byte gives the
    // length 20.
    if (low != kLengthFollows) return low;
    const auto marker = in.u8();
    if (!marker || (*marker >> 4) != kInteger || (*marker & 0xF) > 3) return std::nullopt;
    return in.uintBE(size_t(1) << (*marker & 0xF));
}

std::optional<PropertyList> BinaryObjects::integer(ByteCursor& in, uint8_t low) {
    if (low <= 3) {
        // The low bits are a power of two: 0, 1, 2, 3 mean 1, 2, 4, 8 bytes. One byte 0xFF reads
        // as 255, while eight bytes of 0xFF read as -1.
        const size_t width = size_t(1) << low;
        const auto value = in.uintBE(width);
        if (!value) return fail("an integer outside the file");
        // Integers of up to four bytes are unsigned, of eight signed.
        return PropertyList(static_cast<long long>(static_cast<int64_t>(*value)));
    }
    if (low != 4) return fail("an integer of an unknown size");
    // Sixteen bytes, signed: taken when the value fits in 64 bits.
    const auto high = in.uintBE(8), value = in.uintBE(8);
    if (!high || !value) return fail("an integer outside the file");
    // The high half must be nothing but the sign of the low half: all zeros with the low half's
    // top bit clear, or all ones with it set. A zero high half with a low half of 2^63 is refused,
    // as the cast would make it negative.
    const bool fits = (*high == 0 && *value <= uint64_t(INT64_MAX)) || (*high == UINT64_MAX && *value > uint64_t(INT64_MAX));
    if (!fits) return fail("an integer beyond 64 bits");
    return PropertyList(static_cast<long long>(static_cast<int64_t>(*value)));
}

std::optional<PropertyList> BinaryObjects::real(ByteCursor& in, uint8_t low) {
    if (low == 2) {
        const auto bits = in.u32be();
        if (!bits) return fail("a real outside the file");
        return PropertyList(static_cast<double>(std::bit_cast<float>(*bits)));
    }
    // Sizes other than four and eight bytes become an empty value here and fail together with a
    // truncated real.
    const auto bits = low == 3 ? in.uintBE(8) : std::nullopt;
    if (!bits) return fail("a real of an unknown size or outside the file");
    return PropertyList(std::bit_cast<double>(*bits));
}

std::optional<PropertyList> BinaryObjects::date(ByteCursor& in, uint8_t low) {
    const auto bits = low == 3 ? in.uintBE(8) : std::nullopt;
    if (!bits) return fail("a date of an unknown size or outside the file");
    const double seconds = std::bit_cast<double>(*bits);
    // The finite check is needed beside the range check: a NaN compares false with any limit and
    // would pass it.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestDateSeconds) return fail("a date out of range");
    return PropertyList(Date(seconds + kReferenceDateSince1970));
}

std::optional<PropertyList> BinaryObjects::data(ByteCursor& in, uint8_t low) {
    const auto count = length(in, low);
    // The length is held against the remaining bytes first, so a false one neither uses up the
    // allowance nor reaches the cast to size_t.
    if (!count || *count > in.remaining() || !spend(*count)) return fail("data outside the file or too much data");
    const auto bytes = in.bytes(static_cast<size_t>(*count));
    if (!bytes) return fail("data outside the file");
    return PropertyList(*bytes);
}

std::optional<PropertyList> BinaryObjects::string(ByteCursor& in, uint8_t type, uint8_t low) {
    const auto count = length(in, low);
    const uint64_t unitSize = type == kUtf16String ? 2 : 1;
    // For UTF-16 the length counts units, so 3 means six bytes. Dividing the remaining bytes,
    // rather than multiplying the count, keeps a huge length from overflowing; once this test has
    // passed, the product fits.
    if (!count || *count > in.remaining() / unitSize || !spend(*count * unitSize)) return fail("a string outside the file");
    const auto bytes = in.take(static_cast<size_t>(*count * unitSize));
    if (!bytes) return fail("a string outside the file");
    if (type == kAsciiString) {
        for (uint8_t byte : *bytes)
            if (byte >= 0x80) return fail("a non-ASCII byte in an ASCII string");
        return PropertyList(std::string(bytes->begin(), bytes->end()));
    }
    std::u16string units(static_cast<size_t>(*count), u'\0');
    // Units are stored high byte first: 0x00 0x41 becomes 0x0041, the letter A.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(((*bytes)[2 * i] << 8) | (*bytes)[2 * i + 1]);
    return PropertyList(TextEncoding::fromUtf16(units));
}

std::optional<std::vector<uint64_t>> BinaryObjects::references(ByteCursor& in, uint64_t count) {
    // Checked before the vector is allocated, so its size is bounded by the file. readTrailer
    // refuses a referenceSize of 0, which would divide by zero here.
    if (count > in.remaining() / trailer_.referenceSize) return std::nullopt;
    std::vector<uint64_t> made(static_cast<size_t>(count));
    for (auto& reference : made) {
        const auto read = in.uintBE(trailer_.referenceSize);
        if (!read) return std::nullopt;
        reference = *read;
    }
    return made;
}

std::optional<PropertyList> BinaryObjects::array(ByteCursor& in, uint8_t low, size_t depth) {
    const auto count = length(in, low);
    const auto elements = count ? references(in, *count) : std::nullopt;
    if (!elements) return fail("an array's references outside the file");
    PropertyList::Array list;
    list.reserve(elements->size());
    for (uint64_t reference : *elements) {
        // Children are one level deeper, which is what lets the depth limit in object() stop a
        // cycle.
        auto element = object(reference, depth + 1);
        if (!element) return std::nullopt;
        list.push_back(std::move(*element));
    }
    return PropertyList(std::move(list));
}

std::optional<PropertyList> BinaryObjects::dictionary(ByteCursor& in, uint8_t low, size_t depth) {
    const auto count = length(in, low);
    const auto keys = count ? references(in, *count) : std::nullopt;
    // All key references come first, then as many value references; this call goes on where the
    // first left the cursor. With two entries and the references 1 2 3 4, key 1 belongs to value 3
    // and key 2 to value 4.
    const auto values = keys ? references(in, *count) : std::nullopt;
    if (!values) return fail("a dictionary's references outside the file");
    PropertyList::Dictionary map;
    for (size_t i = 0; i < keys->size(); ++i) {
        auto key = object((*keys)[i], depth + 1);
        if (!key) return std::nullopt;
        if (!key->string()) return fail("a dictionary key that is not a string");
        auto value = object((*values)[i], depth + 1);
        if (!value) return std::nullopt;
        // When a key occurs twice, the later entry replaces the earlier one.
        map.insert_or_assign(*key->string(), std::move(*value));
    }
    return PropertyList(std::move(map));
}

std::optional<Trailer> readTrailer(std::span<const uint8_t> file) {
    // At least 40 bytes, so the trailer can be cut from the end without overlapping the mark.
    if (file.size() < kBinaryMagicSize + kTrailerSize) return std::nullopt;
    ByteCursor in(file.subspan(file.size() - kTrailerSize));
    Trailer trailer;
    // Six bytes are passed over, then come two one-byte sizes and three eight-byte numbers: 6 + 2
    // + 24 = 32, the trailer's size.
    const auto offsetSize = in.skip(6) ? in.u8() : std::nullopt;
    const auto referenceSize = in.u8();
    const auto count = in.uintBE(8), top = in.uintBE(8), table = in.uintBE(8);
    if (!offsetSize || !referenceSize || !count || !top || !table) return std::nullopt;
    trailer = {*offsetSize, *referenceSize, *count, *top, *table};
    // The offset table must end here too, before the trailer. The order of the tests below
    // matters: the count and offset size are bounded before they are multiplied, and tableOffset
    // before it is subtracted, so neither step can wrap.
    const uint64_t objectsEnd = file.size() - kTrailerSize;
    // Every object takes a byte at least, so no file holds more objects than bytes.
    if (trailer.offsetSize < 1 || trailer.offsetSize > 8 || trailer.referenceSize < 1 || trailer.referenceSize > 8 ||
        trailer.objectCount == 0 || trailer.objectCount > objectsEnd || trailer.topObject >= trailer.objectCount ||
        trailer.tableOffset < kBinaryMagicSize || trailer.tableOffset > objectsEnd ||
        trailer.objectCount * trailer.offsetSize > objectsEnd - trailer.tableOffset)
        return std::nullopt;
    return trailer;
}

}  // namespace

bool BinaryPropertyList::isBinary(std::span<const uint8_t> bytes) {
    // The size test comes first because memcmp reads all eight bytes.
    return bytes.size() >= kBinaryMagicSize && std::memcmp(bytes.data(), kBinaryMagic, kBinaryMagicSize) == 0;
}

std::optional<PropertyList> BinaryPropertyList::parse(std::span<const uint8_t> bytes, Error* error) {
    auto refuse = [error](const std::string& why) {
        if (error) *error = Error{PropertyList::kErrorDomain, -1, "not a binary property list: " + why, {}};
        return std::nullopt;
    };
    if (!isBinary(bytes)) return refuse("no bplist00 mark");
    const auto trailer = readTrailer(bytes);
    if (!trailer) return refuse("a trailer outside the file");
    BinaryObjects objects(bytes, *trailer);
    auto top = objects.object(trailer->topObject, 0);
    if (!top) return refuse(objects.failure());
    return top;
}

}  // namespace platform
