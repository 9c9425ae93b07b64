/*
 * Turns a property-list response into JSON-shaped values. After validation, decode() looks at the
 * bytes: a binary list is parsed and converted by jsonOf(), anything else is parsed as XML and
 * walked by value(). Both paths give dates as text and data as binary values, so callers need not
 * know which format arrived. A malformed part in the XML makes the whole decoding fail rather than
 * giving a partial result.
 */
#include "net/http/HXPropertyListResponseSerializer.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/Base64.h"
#include "core/XMLModelDocument.h"
#include "core/XMLModelElement.h"
#include "platform/foundation/BinaryPropertyList.h"

namespace pos {

namespace {

// Skips text and other non-element nodes, so the white space used for indenting does not disturb
// the counts and key/value pairing that rely on this list.
std::vector<std::shared_ptr<XMLModelNode>> elementChildren(XMLModelNode& node) {
    std::vector<std::shared_ptr<XMLModelNode>> elements;
    for (const auto& child : node.children()) {
        if (child->kind() == XMLModelNode::Element) elements.push_back(child);
    }
    return elements;
}

// Converts one element and, through recursion, what it contains. An unknown element name, or a
// failure at any level below, gives nothing for the whole tree. The plist's own child has depth 0.
std::optional<platform::Json> value(XMLModelNode& node, int depth) {
    if (depth > 64) return std::nullopt;  // nesting beyond any real answer
    std::string name = node.name().value_or("");
    std::string text = node.stringValue().value_or("");
    if (name == "string" || name == "date") return platform::Json(text);
    if (name == "true") return platform::Json(true);
    if (name == "false") return platform::Json(false);
    if (name == "integer") {
        char* end = nullptr;
        long long number = std::strtoll(text.c_str(), &end, 10);
        // The number has to reach the end of the text, so "12x" is refused. Empty text needs its
        // own test, since there strtoll stops at the terminating zero and would look like a
        // complete 0.
        if (text.empty() || *end != '\0') return std::nullopt;
        return platform::Json(number);
    }
    if (name == "real") {
        char* end = nullptr;
        double number = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') return std::nullopt;
        return platform::Json(number);
    }
    if (name == "data") {
        auto bytes = Base64::dataWithBase64EncodedString(text);
        return platform::Json::binary(bytes.value_or(platform::Bytes{}));
    }
    if (name == "array") {
        platform::Json list = platform::Json::array();
        for (const auto& child : elementChildren(node)) {
            auto element = value(*child, depth + 1);
            if (!element) return std::nullopt;
            list.push_back(*element);
        }
        return list;
    }
    if (name == "dict") {
        platform::Json map = platform::Json::object();
        auto children = elementChildren(node);
        // Keys and values alternate, so an odd count means one of them lacks its partner. The
        // children key "a", integer 1, key "b", true are read at i = 0 and i = 2 and give {"a": 1,
        // "b": true}.
        if (children.size() % 2 != 0) return std::nullopt;
        for (size_t i = 0; i < children.size(); i += 2) {
            if (children[i]->name() != "key") return std::nullopt;
            auto member = value(*children[i + 1], depth + 1);
            if (!member) return std::nullopt;
            // A repeated key keeps its last value.
            map[children[i]->stringValue().value_or("")] = *member;
        }
        return map;
    }
    return std::nullopt;
}

// A date as the XML form writes it, to the second in UTC.
std::string dateText(const platform::Date& date) {
    // Rounds down rather than toward zero, which matters before 1970: -0.5 becomes -1 and gives
    // 1969-12-31T23:59:59Z, where a plain cast would give the first second of 1970.
    const auto seconds = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    // A time whose year does not fit the tm fields gives an empty text.
    if (!gmtime_r(&seconds, &parts)) return {};
    char text[48];
    return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) ? text : "";
}

// The binary list in the shape the XML one is given: the reader bounded its depth.
platform::Json jsonOf(const platform::PropertyList& list) {
    using Type = platform::PropertyList::Type;
    // Each accessor is dereferenced under the type it belongs to, so a case must stay paired with
    // its own accessor. The dictionary case leaves the switch and is built below it.
    switch (list.type()) {
        case Type::String: return *list.string();
        case Type::Integer: return *list.integer();
        case Type::Real: return *list.real();
        case Type::Boolean: return *list.boolean();
        case Type::Date: return dateText(*list.date());
        case Type::Data: return platform::Json::binary(*list.data());
        case Type::Array: {
            platform::Json made = platform::Json::array();
            for (const auto& element : *list.array()) made.push_back(jsonOf(element));
            return made;
        }
        case Type::Dictionary: break;
    }
    platform::Json made = platform::Json::object();
    for (const auto& [key, value] : *list.dictionary()) made[key] = jsonOf(value);
    return made;
}

}  // namespace

std::shared_ptr<HXPropertyListResponseSerializer> HXPropertyListResponseSerializer::serializerWithFormat(unsigned long format,
                                                                                                         unsigned long readOptions) {
    auto made = std::make_shared<HXPropertyListResponseSerializer>();
    made->format = format;
    made->readOptions = readOptions;
    return made;
}

HXPropertyListResponseSerializer::HXPropertyListResponseSerializer() {
    acceptableContentTypes = std::set<std::string>{"application/x-plist"};
}

// The binary form is tested first because the XML parser is the fallback for all other bytes. An
// XML document must have a plist root holding exactly one element, which becomes the result.
std::optional<platform::Json> HXPropertyListResponseSerializer::decode(const platform::Bytes& data) {
    if (platform::BinaryPropertyList::isBinary(data)) {
        const auto list = platform::BinaryPropertyList::parse(data);
        if (!list) return std::nullopt;
        return jsonOf(*list);
    }
    platform::Error parseError;
    auto document = XMLModelDocument::documentWithData(data, 0, &parseError);
    if (!document) return std::nullopt;
    auto root = document->rootElement();
    if (!root || root->name() != "plist") return std::nullopt;
    auto children = elementChildren(*root);
    if (children.size() != 1) return std::nullopt;
    return value(*children.front(), 0);
}

// The result holds a platform::Json, or is empty when there is none. An empty result therefore
// differs from a decoded false or an empty list.
std::any HXPropertyListResponseSerializer::responseObjectForResponse(const HXResponsePtr& response,
                                                                     const std::optional<platform::Bytes>& data, HXErrorPtr* error) const {
    HXErrorPtr validation;
    if (!validateResponse(response, data, &validation)) {
        if (error) *error = validation;
        // Just the validation errors this check recognises stop the work. After others decoding
        // goes on, so a caller can receive both a decoded body and the validation error.
        if (HXErrorChainContainsCode(validation)) return {};
    }
    if (!data) return {};
    auto decoded = decode(*data);
    HXErrorPtr decoding;
    if (!decoded) {
        decoding = HXError::make("NSCocoaErrorDomain", 3840, "The data couldn't be read because it isn't in the correct format.");
    }
    // Written whether or not decoding worked, replacing what was stored above, so that the outcome
    // takes in both the decoding and the validation error.
    if (error) *error = HXChainUnderlyingError(decoding, validation);
    if (!decoded) return {};
    return *decoded;
}

}  // namespace pos

namespace pos {

void HXPropertyListResponseSerializer::encodeWithCoder(platform::Json& archive) const {
    HXHTTPResponseSerializer::encodeWithCoder(archive);
    archive["format"] = format;
    archive["readOptions"] = readOptions;
}

void HXPropertyListResponseSerializer::initWithCoder(const platform::Json& archive) {
    HXHTTPResponseSerializer::initWithCoder(archive);
    // value() throws on JSON that is not an object, hence the test. Missing members read as 0,
    // which does not affect decoding, since that goes by the bytes.
    format = archive.is_object() ? archive.value("format", 0ul) : 0ul;
    readOptions = archive.is_object() ? archive.value("readOptions", 0ul) : 0ul;
}

}  // namespace pos
