/*
 * Turns property lists into XML text or bytes and back. parse() hands binary input to
 * BinaryPropertyList and lets libxml2 build a tree from the rest, which Reader walks recursively
 * into nested values; Writer makes the reverse walk for serialize(). A failure anywhere below the
 * root gives up the whole parse, and the reason travels back through Reader to the caller's Error.
 * The file functions only add reading and writing bytes around these two. libxml2's trees,
 * contexts and buffers are owned and freed by hand here, so the order of the freeing calls
 * matters.
 */
#include "platform/foundation/PropertyList.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {

// No network fetches while parsing, and CDATA sections arrive as ordinary text nodes.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// Takes the place of libxml2's default report on stderr; parse() learns of a failure from the null
// document instead.
void ignoreError(void*, xmlErrorPtr) {}

// libxml2's first-use set-up is not safe to race: do it once, whichever thread comes first.
void ensureParserInitialised() {
    // The comma expression exists to run the call inside a static's initialiser, which C++ runs
    // once while other threads wait for it.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
}

bool named(xmlNodePtr node, const char* name) {
    return xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

// Joins the text of the node and all its descendants. libxml2 hands over an allocated copy, so it
// is freed here once the string has its own.
std::string textOf(xmlNodePtr node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// For " \t42\n" the first kept index is 2 and the last 3, so two characters from index 2 remain.
// All-blank text gives an empty string, which the number readers refuse.
std::string trimmed(const std::string& text) {
    const char* blank = " \t\r\n";
    const size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// Element children only: text between elements (layout) and comments do not count.
std::vector<xmlNodePtr> elementChildren(xmlNodePtr node) {
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) children.push_back(child);
    }
    return children;
}

// Writes whole seconds in UTC, dropping the fraction. Rounding down rather than towards zero keeps
// times before 1970 in their own second: -0.5 becomes 23:59:59 on 31 December 1969, not midnight.
std::string formatDate(const Date& date) {
    const time_t seconds = time_t(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<Date> parseDate(const std::string& text) {
    std::tm parts{};
    int consumed = 0;
    // %n stores how far the scan got without counting as a conversion, hence six and not seven.
    // For "2024-01-02T03:04:05.5Z" it stores 19, leaving ".5Z": the fraction takes ".5" and
    // exactly "Z" must remain.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6)
        return std::nullopt;
    double fraction = 0;
    const char* rest = text.c_str() + consumed;
    if (*rest == '.') {
        char* end = nullptr;
        fraction = std::strtod(rest, &end);
        rest = end;
    }
    if (std::strcmp(rest, "Z") != 0) return std::nullopt;
    // Checked while the month still counts from 1. Second 60 admits a leap second, which timegm
    // carries into the next minute.
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 60)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0, so January 2024 becomes year 124, month 0.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return Date(double(timegm(&parts)) + fraction);
}

// Builds a value from an element, calling itself through value() for what containers hold. An
// empty result means failure, and each container passes it straight up, so one bad leaf discards
// the whole list.
class Reader {
public:
    std::optional<PropertyList> value(xmlNodePtr node) {
        if (named(node, "dict")) return dictionary(node);
        if (named(node, "array")) return array(node);
        if (named(node, "string")) return PropertyList(textOf(node));
        if (named(node, "integer")) return integer(node);
        if (named(node, "real")) return real(node);
        if (named(node, "true")) return PropertyList(true);
        if (named(node, "false")) return PropertyList(false);
        if (named(node, "date")) return date(node);
        if (named(node, "data")) return data(node);
        return fail("unknown element <" + std::string(reinterpret_cast<const char*>(node->name)) + ">");
    }

    // Meaningful only after value() has returned nothing.
    std::string reason;

private:
    std::optional<PropertyList> fail(std::string why) {
        // The first reason stays, so the message describes the innermost fault.
        if (reason.empty()) reason = std::move(why);
        return std::nullopt;
    }

    std::optional<PropertyList> dictionary(xmlNodePtr node) {
        PropertyList::Dictionary entries;
        const auto children = elementChildren(node);
        // Keys and values alternate, so an even count is what makes reading children[i + 1] below
        // stay in range.
        if (children.size() % 2 != 0) return fail("a key without a value");
        for (size_t i = 0; i < children.size(); i += 2) {
            if (!named(children[i], "key")) return fail("a value without a key");
            auto entry = value(children[i + 1]);
            if (!entry) return std::nullopt;
            // A repeated key keeps its last value. Key text is taken untrimmed, as string values
            // are, so blanks in it count.
            entries[textOf(children[i])] = std::move(*entry);
        }
        return PropertyList(std::move(entries));
    }

    std::optional<PropertyList> array(xmlNodePtr node) {
        PropertyList::Array items;
        for (xmlNodePtr child : elementChildren(node)) {
            auto item = value(child);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PropertyList(std::move(items));
    }

    std::optional<PropertyList> integer(xmlNodePtr node) {
        const std::string text = trimmed(textOf(node));
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
        // refuse a good number.
        errno = 0;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        // Empty text needs its own test, since its end pointer also stands on the terminator.
        // "12x" stops at the x and is refused.
        if (text.empty() || *end != '\0' || errno == ERANGE) return fail("bad integer \"" + text + "\"");
        return PropertyList(value);
    }

    std::optional<PropertyList> real(xmlNodePtr node) {
        const std::string text = trimmed(textOf(node));
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') return fail("bad real \"" + text + "\"");
        return PropertyList(value);
    }

    std::optional<PropertyList> date(xmlNodePtr node) {
        const std::string text = trimmed(textOf(node));
        auto value = parseDate(text);
        if (!value) return fail("bad date \"" + text + "\"");
        return PropertyList(*value);
    }

    std::optional<PropertyList> data(xmlNodePtr node) {
        auto bytes = Base64::decodeStrict(textOf(node));
        if (!bytes) return fail("bad Base64 data");
        return PropertyList(std::move(*bytes));
    }
};

// Emits elements into a text writer it borrows: serialize() creates and frees it. start() and
// end() are public because serialize() wraps the value in the plist element, and every start needs
// its end.
class Writer {
public:
    explicit Writer(xmlTextWriterPtr writer) : writer_(writer) {}

    void value(const PropertyList& item) {
        switch (item.type()) {
            case PropertyList::Type::Dictionary:
                start("dict");
                // The map iterates in key order, so equal dictionaries give the same text.
                for (const auto& [key, entry] : *item.dictionary()) {
                    element("key", key);
                    value(entry);
                }
                end();
                break;
            case PropertyList::Type::Array:
                start("array");
                for (const auto& entry : *item.array()) value(entry);
                end();
                break;
            case PropertyList::Type::String: element("string", *item.string()); break;
            case PropertyList::Type::Integer: element("integer", std::to_string(*item.integer())); break;
            case PropertyList::Type::Real: {
                char text[40];
                // Seventeen significant digits are enough to read back the identical double.
                std::snprintf(text, sizeof text, "%.17g", *item.real());
                element("real", text);
                break;
            }
            case PropertyList::Type::Boolean:
                // The element's name carries the value; it has no content.
                start(*item.boolean() ? "true" : "false");
                end();
                break;
            case PropertyList::Type::Date: element("date", formatDate(*item.date())); break;
            case PropertyList::Type::Data: element("data", Base64::encode(*item.data())); break;
        }
    }

    void start(const char* name) { xmlTextWriterStartElement(writer_, reinterpret_cast<const xmlChar*>(name)); }
    void end() { xmlTextWriterEndElement(writer_); }

private:
    void element(const char* name, const std::string& text) {
        // The library escapes characters such as & and < in the text.
        xmlTextWriterWriteElement(writer_, reinterpret_cast<const xmlChar*>(name),
                                  reinterpret_cast<const xmlChar*>(text.c_str()));
    }

    xmlTextWriterPtr writer_;
};

}  // namespace

// The pointer leads into this value's own map, so it lasts only as long as that entry does.
const PropertyList* PropertyList::find(const std::string& key) const {
    if (type_ != Type::Dictionary) return nullptr;
    auto found = dictionary_.find(key);
    return found == dictionary_.end() ? nullptr : &found->second;
}

bool PropertyList::operator==(const PropertyList& other) const {
    // No conversion between types: integer 1 and real 1.0 are unequal. Containers compare their
    // elements through this same operator.
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Dictionary: return dictionary_ == other.dictionary_;
        case Type::Array: return array_ == other.array_;
        case Type::String: return string_ == other.string_;
        case Type::Integer: return integer_ == other.integer_;
        case Type::Real: return real_ == other.real_;
        case Type::Boolean: return boolean_ == other.boolean_;
        case Type::Date: return date_ == other.date_;
        case Type::Data: return data_ == other.data_;
    }
    return false;
}

std::optional<PropertyList> PropertyList::parse(const Bytes& xml, Error* error) {
    auto fail = [&](const std::string& why) -> std::optional<PropertyList> {
        if (error) *error = Error{kErrorDomain, -1, why, {}};
        return std::nullopt;
    };
    if (BinaryPropertyList::isBinary(xml)) return BinaryPropertyList::parse(xml, error);
    // The upper limit is there because libxml2 takes the length as an int.
    if (xml.empty() || xml.size() > size_t(INT_MAX)) return fail("not a property list");
    ensureParserInitialised();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return fail("out of memory");
    // Set on this context alone, so other users of libxml2 keep their own handlers.
    context->sax->serror = &ignoreError;
    xmlDocPtr doc = xmlCtxtReadMemory(context, reinterpret_cast<const char*>(xml.data()), int(xml.size()), nullptr,
                                      nullptr, kParseOptions);
    // The document does not depend on the context and is freed separately below.
    xmlFreeParserCtxt(context);
    if (!doc) return fail("not well-formed XML");

    std::optional<PropertyList> result;
    // Stands when the root is not a plist or does not hold exactly one element; otherwise Reader's
    // reason replaces it.
    std::string reason = "not a property list";
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root && named(root, "plist")) {
        const auto children = elementChildren(root);
        if (children.size() == 1) {
            Reader reader;
            result = reader.value(children[0]);
            if (!result) reason = reader.reason;
        }
    }
    // Safe to free by now, because Reader copied all text into the result and the reason.
    xmlFreeDoc(doc);
    if (!result) return fail(reason);
    return result;
}

Bytes PropertyList::serialize() const {
    ensureParserInitialised();
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlTextWriterPtr textWriter = xmlNewTextWriterMemory(buffer, 0);
    xmlTextWriterSetIndent(textWriter, 1);
    xmlTextWriterSetIndentString(textWriter, reinterpret_cast<const xmlChar*>("\t"));
    xmlTextWriterStartDocument(textWriter, "1.0", "UTF-8", nullptr);
    Writer writer(textWriter);
    writer.start("plist");
    // Attributes must follow the start tag directly, before any child is written.
    xmlTextWriterWriteAttribute(textWriter, reinterpret_cast<const xmlChar*>("version"),
                                reinterpret_cast<const xmlChar*>("1.0"));
    writer.value(*this);
    writer.end();
    xmlTextWriterEndDocument(textWriter);
    // Freeing the writer flushes what it still holds into the buffer, so this comes before the
    // content is read. The buffer stays ours to free.
    xmlFreeTextWriter(textWriter);
    const auto* content = xmlBufferContent(buffer);
    Bytes bytes(content, content + xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return bytes;
}

std::optional<PropertyList> PropertyList::readFromFile(const std::filesystem::path& path, Error* error) {
    auto bytes = readFileBytes(path);
    if (!bytes) {
        if (error) *error = Error{kErrorDomain, -1, "cannot read " + path.string(), {}};
        return std::nullopt;
    }
    return parse(*bytes, error);
}

bool PropertyList::writeToFile(const std::filesystem::path& path, bool atomically) const {
    // A missing folder is the caller's mistake: it is not made here.
    std::error_code failure;
    // A bare name such as "a.plist" has no parent path, so the current folder is checked. With the
    // error code passed, a failed check answers false rather than throwing.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (!std::filesystem::is_directory(folder, failure)) return false;
    // Both forms go through a private temporary that is renamed over the file: what the app
    // keeps is readable by its owner only, and a reader never sees half a list.
    (void)atomically;
    return Paths::writePrivateFile(path, serialize());
}

}  // namespace platform
