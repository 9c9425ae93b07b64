#include "net/http/HXPropertyListWriter.h"

#include <cstdio>

#include "platform/foundation/Base64.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

// XML 1.0 has no form for control characters other than tab, line feed and carriage
// return (not even as character references), and the document is declared UTF-8.
bool writableInXML(const std::string& text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return platform::TextEncoding::isValidUtf8(text);
}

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

}  // namespace

bool HXPropertyListWriter::writeValue(const platform::Json& value, std::string& out, int depth) {
    std::string indent(static_cast<size_t>(depth), '\t');
    if (value.is_object()) {
        out += indent + "<dict>\n";
        for (const auto& [key, member] : value.items()) {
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
        std::snprintf(text, sizeof text, "%.17g", value.get<double>());
        out += indent + "<real>" + text + "</real>\n";
    } else if (value.is_binary()) {
        out += indent + "<data>" + base64Data(value.get_binary()) + "</data>\n";
    } else {
        return false;
    }
    return true;
}

std::optional<std::string> HXPropertyListWriter::write(const platform::Json& value, unsigned long format) {
    if (format != kXMLFormat) return std::nullopt;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    if (!writeValue(value, out, 0)) return std::nullopt;
    return out + "</plist>\n";
}

}  // namespace pos
