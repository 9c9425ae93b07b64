/*
 * Turns an HTTP response body into a platform::Json value held in a std::any. The response is
 * validated first, then its bytes are decoded to text, parsed and checked against readingOptions,
 * and what went wrong on the way is chained into one error. A failed validation does not by itself
 * stop the parsing, so a caller can receive both a value and an error.
 */
#include "net/http/HXJSONResponseSerializer.h"

#include "net/http/HXQueryStringPair.h"

namespace pos {

namespace {

// The body as UTF-8 text, decoded in the encoding the response names or, when it names
// none known here, in the serializer's own; nothing when it does not decode.
std::optional<std::string> decodeText(const platform::Bytes& data, const std::optional<std::string>& charset,
                                      unsigned long stringEncoding) {
    // Zero stands for no usable charset, whether the response named none or an unknown one, and
    // selects stringEncoding.
    unsigned long encoding = charset ? HXStringEncodingForCharset(*charset) : 0;
    return HXTextFromBytes(data, encoding != 0 ? encoding : stringEncoding);
}

HXErrorPtr parseError(platform::JsonParseFailure why) {
    auto error = std::make_shared<HXError>();
    error->domain = "NSCocoaErrorDomain";
    error->code = 3840;
    error->localizedDescription =
        why == platform::JsonParseFailure::TooDeep
            ? "The data couldn't be read because its arrays and objects nest deeper than " +
                  std::to_string(platform::kJsonMaxDepth) + " levels."
            : "The data couldn't be read because it isn't in the correct format.";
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
        // Ends here for the errors HXErrorChainContainsCode matches; after other failures the body
        // is still parsed, so its contents can go back along with the validation error.
        if (HXErrorChainContainsCode(validation)) return {};
    }
    if (!data) return {};
    auto text = decodeText(*data, response ? response->textEncodingName : std::nullopt, stringEncoding);
    // A body of nothing or of exactly one space gives no value and adds no decoding error; two
    // spaces go on to the parser.
    if (!text || *text == " " || text->empty()) return {};

    // Starts as NotJson so that a refused fragment, which did parse, has a reason to report.
    auto why = platform::JsonParseFailure::NotJson;
    std::optional<platform::Json> parsed = platform::parseJson(*text, &why);
    // The body 42 parses as a bare number: with readingOptions 0 it is refused, with 4 it is
    // returned.
    bool fragmentRefused = parsed && !(readingOptions & AllowFragments) && !parsed->is_object() && !parsed->is_array();
    HXErrorPtr decoding = (!parsed || fragmentRefused) ? parseError(why) : nullptr;
    if (error) *error = HXChainUnderlyingError(decoding, validation);
    if (decoding) return {};
    return std::move(*parsed);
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
    // An archive without this key gives 0, so bare values are refused.
    readingOptions = archive.is_object() ? archive.value("readingOptions", 0ul) : 0ul;
}

}  // namespace pos
