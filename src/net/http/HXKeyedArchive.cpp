/*
 * Converts requests, responses, errors and serializers to and from platform::Json objects.
 * Serializers are rebuilt by matching the archive's "class" text to a concrete type, whose
 * initWithCoder then restores its members. The other decoders read members through textAt,
 * numberAt, flagAt and decodeHeaders, which answer nothing (or no headers) for a missing or
 * mistyped member, and the caller supplies the default. An error may carry a response and an
 * underlying error, so encoding and decoding errors recurse. Key names must agree between an
 * encoder and its decoder.
 */
#include "net/http/HXKeyedArchive.h"

#include <type_traits>
#include <utility>

#include "core/Base64.h"
#include "net/http/HXCompoundResponseSerializer.h"
#include "net/http/HXImageResponseSerializer.h"
#include "net/http/HXJSONRequestSerializer.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXPropertyListRequestSerializer.h"
#include "net/http/HXPropertyListResponseSerializer.h"
#include "net/http/HXXMLParserResponseSerializer.h"

namespace pos {

namespace {

// Empty text stands for a missing or non-text class; it matches no name in the functions below, so
// they return null.
std::string classOf(const platform::Json& archive) {
    auto found = archive.find("class");
    return archive.is_object() && found != archive.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// A new request serializer class needs its own branch here, or its archive comes back as null.
std::shared_ptr<HXHTTPRequestSerializer> HXRequestSerializerWithCoder(const platform::Json& archive) {
    std::string name = classOf(archive);
    std::shared_ptr<HXHTTPRequestSerializer> made;
    if (name == "HXHTTPRequestSerializer") made = std::make_shared<HXHTTPRequestSerializer>();
    else if (name == "HXJSONRequestSerializer") made = std::make_shared<HXJSONRequestSerializer>();
    else if (name == "HXPropertyListRequestSerializer") made = std::make_shared<HXPropertyListRequestSerializer>();
    // initWithCoder is virtual, so this call through the base pointer restores the concrete type's
    // own members as well.
    if (made) made->initWithCoder(archive);
    return made;
}

// Works like HXRequestSerializerWithCoder over the response classes; the name of a request
// serializer matches nothing here and gives null.
std::shared_ptr<HXHTTPResponseSerializer> HXResponseSerializerWithCoder(const platform::Json& archive) {
    std::string name = classOf(archive);
    std::shared_ptr<HXHTTPResponseSerializer> made;
    if (name == "HXHTTPResponseSerializer") made = std::make_shared<HXHTTPResponseSerializer>();
    else if (name == "HXJSONResponseSerializer") made = std::make_shared<HXJSONResponseSerializer>();
    else if (name == "HXPropertyListResponseSerializer") made = std::make_shared<HXPropertyListResponseSerializer>();
    else if (name == "HXImageResponseSerializer") made = std::make_shared<HXImageResponseSerializer>();
    else if (name == "HXXMLParserResponseSerializer") made = std::make_shared<HXXMLParserResponseSerializer>();
    else if (name == "HXCompoundResponseSerializer") made = std::make_shared<HXCompoundResponseSerializer>();
    if (made) made->initWithCoder(archive);
    return made;
}

namespace {

std::optional<std::string> textAt(const platform::Json& archive, const char* key) {
    if (!archive.is_object()) return std::nullopt;
    auto found = archive.find(key);
    if (found == archive.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Reads a number as T, or nothing when it is missing, not a number or, for whole-number types, not
// whole or out of range. For int, 404 gives 404, while 404.5 and 4294967296 give nothing; for
// unsigned, -1 gives nothing.
template <typename T>
std::optional<T> numberAt(const platform::Json& archive, const char* key) {
    if (!archive.is_object()) return std::nullopt;
    auto found = archive.find(key);
    if (found == archive.end() || !found->is_number()) return std::nullopt;
    if constexpr (std::is_integral_v<T>) {
        // Only a whole number that fits is taken: a fraction or a huge value is damage.
        if (found->is_number_unsigned()) {
            // Unsigned values are read at full width first, since one above the long long range
            // would not survive the signed read below.
            auto value = found->get<unsigned long long>();
            if (!std::in_range<T>(value)) return std::nullopt;
            return static_cast<T>(value);
        }
        if (!found->is_number_integer()) return std::nullopt;
        auto value = found->get<long long>();
        if (!std::in_range<T>(value)) return std::nullopt;
        return static_cast<T>(value);
    } else {
        // A whole number is accepted for a floating type too, so a timeout stored as 60 reads as
        // 60.0.
        return found->get<T>();
    }
}

std::optional<bool> flagAt(const platform::Json& archive, const char* key) {
    if (!archive.is_object()) return std::nullopt;
    auto found = archive.find(key);
    if (found == archive.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

platform::Json encodeHeaders(const platform::URLHeaderFields& headers) {
    platform::Json fields = platform::Json::object();
    for (const auto& [name, value] : headers) fields[name] = value;
    return fields;
}

// Takes the headers whose value is text and skips the others, so one damaged field does not lose
// the rest.
platform::URLHeaderFields decodeHeaders(const platform::Json& archive, const char* key) {
    platform::URLHeaderFields headers;
    if (!archive.is_object() || !archive.contains(key) || !archive[key].is_object()) return headers;
    for (const auto& [name, value] : archive[key].items()) {
        if (value.is_string()) headers[name] = value.get<std::string>();
    }
    return headers;
}

// Errors chain onto earlier ones; a damaged archive with a chain deeper than any error
// this library makes is cut there instead of recursing without bound.
constexpr int kDeepestErrorChain = 16;

// Depth counts from 0 at the outermost error and 16 is still accepted, so a chain keeps at most 17
// errors; the next one becomes a null underlying.
HXErrorPtr decodeError(const platform::Json& archive, int depth) {
    if (!archive.is_object() || depth > kDeepestErrorChain) return nullptr;
    auto error = std::make_shared<HXError>();
    error->domain = textAt(archive, "domain").value_or("");
    error->code = numberAt<long>(archive, "code").value_or(0);
    error->localizedDescription = textAt(archive, "localizedDescription").value_or("");
    error->failureReason = textAt(archive, "failureReason").value_or("");
    error->failingURL = textAt(archive, "failingURL").value_or("");
    if (archive.contains("failingResponse")) error->failingResponse = HXDecodeResponse(archive["failingResponse"]);
    if (archive.contains("underlying")) error->underlying = decodeError(archive["underlying"], depth + 1);
    return error;
}

}  // namespace

// Bytes travel as Base64 text, for example the three bytes of "abc" as "YWJj"; no bytes become
// empty text.
platform::Json HXEncodeBytes(const platform::Bytes& bytes) {
    return bytes.empty() ? std::string() : Base64::base64EncodedString(bytes).value_or("");
}

std::optional<platform::Bytes> HXDecodeBytes(const platform::Json& archive) {
    if (!archive.is_string()) return std::nullopt;
    const auto& text = archive.get_ref<const std::string&>();
    // Empty text is a body that is present but empty, distinct from the nullopt given for a value
    // that is not text.
    if (text.empty()) return platform::Bytes{};
    return Base64::dataWithBase64EncodedString(text);
}

platform::Json HXEncodeRequest(const platform::URLRequest& request) {
    platform::Json archive = {
        {"url", request.url},
        {"httpMethod", request.httpMethod},
        {"headers", encodeHeaders(request.headers)},
        {"timeoutInterval", request.timeoutInterval},
        {"cachePolicy", request.cachePolicy},
        {"allowsCellularAccess", request.allowsCellularAccess},
        {"httpShouldHandleCookies", request.httpShouldHandleCookies},
        {"httpShouldUsePipelining", request.httpShouldUsePipelining},
        {"networkServiceType", request.networkServiceType},
    };
    // The key is written only when a body is set, so that no body and an empty body stay different
    // after decoding.
    if (request.httpBody) archive["httpBody"] = HXEncodeBytes(*request.httpBody);
    return archive;
}

// Gives a request for any archive, even one that is not an object: then the URL is empty, the
// method GET and the timeout 60 seconds.
platform::URLRequest HXDecodeRequest(const platform::Json& archive) {
    platform::URLRequest request;
    request.url = textAt(archive, "url").value_or("");
    request.httpMethod = textAt(archive, "httpMethod").value_or("GET");
    request.headers = decodeHeaders(archive, "headers");
    if (archive.is_object() && archive.contains("httpBody")) request.httpBody = HXDecodeBytes(archive["httpBody"]);
    request.timeoutInterval = numberAt<double>(archive, "timeoutInterval").value_or(60.0);
    request.cachePolicy = numberAt<unsigned>(archive, "cachePolicy").value_or(platform::URLRequest::UseProtocolCachePolicy);
    request.allowsCellularAccess = flagAt(archive, "allowsCellularAccess").value_or(true);
    request.httpShouldHandleCookies = flagAt(archive, "httpShouldHandleCookies").value_or(true);
    request.httpShouldUsePipelining = flagAt(archive, "httpShouldUsePipelining").value_or(false);
    request.networkServiceType = numberAt<unsigned>(archive, "networkServiceType").value_or(0);
    return request;
}

platform::Json HXEncodeResponse(const platform::HTTPURLResponse& response) {
    return {{"url", response.url}, {"statusCode", response.statusCode}, {"headers", encodeHeaders(response.headers)}};
}

// Null only when the archive is not an object; an empty object gives a response with status 0 and
// no headers.
std::shared_ptr<const platform::HTTPURLResponse> HXDecodeResponse(const platform::Json& archive) {
    if (!archive.is_object()) return nullptr;
    auto response = std::make_shared<platform::HTTPURLResponse>();
    response->url = textAt(archive, "url").value_or("");
    response->statusCode = numberAt<int>(archive, "statusCode").value_or(0);
    response->headers = decodeHeaders(archive, "headers");
    // Must come after the headers are set, since it works from them.
    response->deriveFromHeaders();
    return response;
}

// Writes the whole underlying chain; HXDecodeError reads back at most its first 17 errors.
platform::Json HXEncodeError(const HXError& error) {
    platform::Json archive = {
        {"domain", error.domain},
        {"code", error.code},
        {"localizedDescription", error.localizedDescription},
        {"failureReason", error.failureReason},
        {"failingURL", error.failingURL},
    };
    if (error.failingResponse) archive["failingResponse"] = HXEncodeResponse(*error.failingResponse);
    if (error.underlying) archive["underlying"] = HXEncodeError(*error.underlying);
    return archive;
}

HXErrorPtr HXDecodeError(const platform::Json& archive) { return decodeError(archive, 0); }

}  // namespace pos
