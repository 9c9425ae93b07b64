/*
 * Writes a JSON value as property-list text or bytes. write() chooses by format: XML is appended
 * to a string by the recursive writeValue(), while the binary path first converts the value with
 * listOf() and then hands it to the platform's writer. Either path gives up on the first value it
 * cannot represent, and the caller gets nothing rather than a partial list.
 */
#include "net/http/HXPropertyListWriter.h"

#include <cstdint>
#include <cstdio>

#include "platform/foundation/Base64.h"
#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/BinaryPropertyListWriter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

// XML 1.0 has no form for control characters other than tab, line feed and carriage
// return (not even as character references), and the document is declared UTF-8.
bool writableInXML(const std::string& text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // The comparison uses the unsigned byte: where char is signed, a UTF-8 byte such as 0xC3
        // is negative and would be taken for a control character.
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return platform::TextEncoding::isValidUtf8(text);
}

// Goes through the text once, so the ampersands it adds are not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c". Quotes can stay, as the result is placed between tags and not in attributes.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string base64Data(const std::vector<uint8_t>& bytes) { return platform::Base64::encode(bytes); }

// Converts the value and its members into the platform's list type, or gives nothing as soon as
// one member has no counterpart there. The outermost value has depth 0.
std::optional<platform::PropertyList> listOf(const platform::Json& value, size_t depth) {
    using platform::PropertyList;
    // The writer bounds nesting too; this bound keeps the conversion's own recursion short.
    if (depth > platform::BinaryPropertyList::kMostDepth) return std::nullopt;
    if (value.is_object()) {
        PropertyList::Dictionary entries;
        for (const auto& [key, member] : value.items()) {
            auto entry = listOf(member, depth + 1);
            if (!entry) return std::nullopt;
            entries.emplace(key, std::move(*entry));
        }
        return PropertyList(std::move(entries));
    }
    if (value.is_array()) {
        PropertyList::Array items;
        for (const auto& element : value) {
            auto item = listOf(element, depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PropertyList(std::move(items));
    }
    if (value.is_string()) return PropertyList(value.get<std::string>());
    if (value.is_boolean()) return PropertyList(value.get<bool>());
    // The format's sixteen-byte integers could hold more, but the list reads back signed 64-bit
    // values only.
    if (value.is_number_unsigned()) {
        // Unsigned numbers are tested before the general integer case because is_number_integer()
        // is true for them too, and reading them as signed would wrap. 9223372036854775807 passes;
        // 9223372036854775808 is refused.
        const auto number = value.get<uint64_t>();
        if (number > uint64_t(INT64_MAX)) return std::nullopt;
        return PropertyList(static_cast<long long>(number));
    }
    if (value.is_number_integer()) return PropertyList(static_cast<long long>(value.get<int64_t>()));
    if (value.is_number_float()) return PropertyList(value.get<double>());
    if (value.is_binary()) return PropertyList(platform::Bytes(value.get_binary().begin(), value.get_binary().end()));
    // Null ends here, which also refuses the object or array that contains it.
    return std::nullopt;
}

}  // namespace

// Appends one value at the given tab depth. On false, out may already hold opening tags and
// earlier members, so the caller has to discard it, as write() does.
bool HXPropertyListWriter::writeValue(const platform::Json& value, std::string& out, int depth) {
    std::string indent(static_cast<size_t>(depth), '\t');
    if (value.is_object()) {
        out += indent + "<dict>\n";
        for (const auto& [key, member] : value.items()) {
            // Keys pass the same test as strings, since they too become element text.
            if (!writableInXML(key)) return false;
            out += indent + "\t<key>" + escape(key) + "</key>\n";
            if (!writeValue(member, out, depth + 1)) return false;
        }
        out += indent + "</dict>\n";
    } else if (value.is_array()) {
        out += indent + "<array>\n";
        for (const auto& element : value) {
            if (!writeValue(element, out, depth + 1)) return false;
        }
        out += indent + "</array>\n";
    } else if (value.is_string()) {
        if (!writableInXML(value.get<std::string>())) return false;
        out += indent + "<string>" + escape(value.get<std::string>()) + "</string>\n";
    } else if (value.is_boolean()) {
        out += indent + (value.get<bool>() ? "<true/>\n" : "<false/>\n");
    } else if (value.is_number_integer() || value.is_number_unsigned()) {
        out += indent + "<integer>" + value.dump() + "</integer>\n";
    } else if (value.is_number_float()) {
        char text[64];
        // Seventeen significant digits are enough to read back the same double: 0.1 is written as
        // 0.10000000000000001. The longest such text is about 24 characters, well inside the
        // buffer.
        std::snprintf(text, sizeof text, "%.17g", value.get<double>());
        out += indent + "<real>" + text + "</real>\n";
    } else if (value.is_binary()) {
        out += indent + "<data>" + base64Data(value.get_binary()) + "</data>\n";
    } else {
        return false;
    }
    return true;
}

std::optional<std::string> HXPropertyListWriter::writeBinary(const platform::Json& value) {
    const auto list = listOf(value, 0);
    if (!list) return std::nullopt;
    const auto bytes = platform::BinaryPropertyListWriter::write(*list);
    if (!bytes) return std::nullopt;
    // The string is a byte container here and can hold zero bytes, so use its size and not a C
    // string.
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> HXPropertyListWriter::write(const platform::Json& value, unsigned long format) {
    if (format == kBinaryFormat) return writeBinary(value);
    // The format is checked before any text is built. A serializer whose format was left at 0 gets
    // nothing here.
    if (format != kXMLFormat) return std::nullopt;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    // The value starts at depth 0, so it is not indented inside the plist element.
    if (!writeValue(value, out, 0)) return std::nullopt;
    return out + "</plist>\n";
}

}  // namespace pos
