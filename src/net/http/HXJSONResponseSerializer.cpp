#include "net/http/HXJSONResponseSerializer.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/TextEncoding.h"

namespace pos {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The string encoding a charset name stands for; 0 for a name not known here.
unsigned long encodingForCharset(const std::optional<std::string>& charset) {
    std::string name = charset ? lower(*charset) : std::string();
    if (name == "utf-8" || name == "utf8") return 4;
    if (name == "us-ascii") return 1;
    if (name == "iso-8859-1" || name == "latin1") return 5;
    if (name == "gb2312" || name == "gbk" || name == "gb18030" || name == "euc-cn") return 0x80000632;
    return 0;
}

// The body as UTF-8 text, decoded in the encoding the response names or, when it names
// none known here, in the serializer's own; nothing when it does not decode.
std::optional<std::string> decodeText(const platform::Bytes& data, const std::optional<std::string>& charset,
                                      unsigned long stringEncoding) {
    unsigned long encoding = encodingForCharset(charset);
    if (encoding == 0) encoding = stringEncoding;
    if (encoding == 0x80000632) return platform::TextEncoding::fromGB18030(data);
    if (encoding == 5 || encoding == 1) {
        std::string text;
        for (uint8_t byte : data) {
            if (byte < 0x80) text += static_cast<char>(byte);
            else {
                text += static_cast<char>(0xC0 | (byte >> 6));
                text += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        return text;
    }
    std::string text = platform::stringFromBytes(data);
    if (!platform::TextEncoding::isValidUtf8(text)) return std::nullopt;
    return text;
}

HXErrorPtr parseError() {
    auto error = std::make_shared<HXError>();
    error->domain = "NSCocoaErrorDomain";
    error->code = 3840;
    error->localizedDescription = "The data couldn't be read because it isn't in the correct format.";
    return error;
}

}  // namespace

std::shared_ptr<HXJSONResponseSerializer> HXJSONResponseSerializer::serializer() { return serializerWithReadingOptions(0); }

std::shared_ptr<HXJSONResponseSerializer> HXJSONResponseSerializer::serializerWithReadingOptions(unsigned long options) {
    auto made = std::make_shared<HXJSONResponseSerializer>();
    made->readingOptions = options;
    return made;
}

HXJSONResponseSerializer::HXJSONResponseSerializer() {
    acceptableContentTypes = std::set<std::string>{"application/json", "text/json", "text/javascript"};
}

std::any HXJSONResponseSerializer::responseObjectForResponse(const HXResponsePtr& response,
                                                             const std::optional<platform::Bytes>& data, HXErrorPtr* error) const {
    HXErrorPtr validation;
    if (!validateResponse(response, data, &validation)) {
        if (error) *error = validation;
        if (HXErrorChainContainsCode(validation)) return {};
    }
    if (!data) return {};
    auto text = decodeText(*data, response ? response->textEncodingName : std::nullopt, stringEncoding);
    if (!text || *text == " " || text->empty()) return {};

    std::optional<platform::Json> parsed = platform::parseJson(*text);
    bool fragmentRefused = parsed && !(readingOptions & AllowFragments) && !parsed->is_object() && !parsed->is_array();
    HXErrorPtr decoding = (!parsed || fragmentRefused) ? parseError() : nullptr;
    if (error) *error = HXChainUnderlyingError(decoding, validation);
    if (decoding) return {};
    return *parsed;
}

std::shared_ptr<HXHTTPResponseSerializer> HXJSONResponseSerializer::copy() const {
    return serializerWithReadingOptions(readingOptions);
}

}  // namespace pos

namespace pos {

void HXJSONResponseSerializer::encodeWithCoder(platform::Json& archive) const {
    HXHTTPResponseSerializer::encodeWithCoder(archive);
    archive["readingOptions"] = readingOptions;
}

void HXJSONResponseSerializer::initWithCoder(const platform::Json& archive) {
    HXHTTPResponseSerializer::initWithCoder(archive);
    readingOptions = archive.is_object() ? archive.value("readingOptions", 0ul) : 0ul;
}

}  // namespace pos
