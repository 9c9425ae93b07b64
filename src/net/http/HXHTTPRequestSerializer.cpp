/*
 * Builds URL requests from a method, a URL and JSON parameters. requestWithMethod() copies the
 * serializer's settings into a request and passes it to requestBySerializingRequest(), which adds
 * default headers and puts the encoded parameters into the URL or the body. The multipart path
 * starts from the same request without parameters and turns them into form parts instead. Default
 * headers are worked out once at construction and can then be changed through the setters. A
 * multipart body stream can also be written to a file in the background.
 */
#include "net/http/HXHTTPRequestSerializer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/utsname.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "net/http/HXQueryStringPair.h"
#include "net/http/HXStreamingMultipartFormData.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/network/ByteOutputStream.h"

namespace pos {

namespace {

std::string upper(std::string text) {
    // The cast to unsigned char is required: std::toupper has undefined behaviour for negative
    // values, which bytes above 0x7F are where char is signed.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isASCII(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Works in three steps: other scripts are written in Latin letters, accents are dropped, and
// whatever is still not ASCII is removed, so "é" becomes "e". If ICU cannot create the
// transliterator the text is returned as it came.
std::string transliterateToASCII(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        "Any-Latin; Latin-ASCII; [:^ASCII:] Remove", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !transliterator) return text;
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(text);
    transliterator->transliterate(value);
    std::string out;
    value.toUTF8String(out);
    return out;
}

std::string base64Text(const std::string& text) { return platform::Base64::encode(text); }

std::string executableName() {
    std::error_code code;
    // The link /proc/self/exe is provided by Linux. The error_code form does not throw for a
    // filesystem error, so a failed read ends in the fixed name.
    auto path = std::filesystem::read_symlink("/proc/self/exe", code);
    return code ? std::string("Morvanta") : path.filename().string();
}

std::string systemVersion() {
    utsname names{};
    if (uname(&names) != 0) return "0";
    return names.release;
}

}  // namespace

// LANGUAGE is a colon-separated list and is tried first; LANG is used only if that gave nothing,
// and the fixed pair only if both did. "de_DE.UTF-8:fr" gives "de-DE" and "fr".
std::vector<std::string> HXHTTPRequestSerializer::preferredLanguages() {
    std::vector<std::string> languages;
    auto addFrom = [&languages](const char* value, char separator) {
        if (!value || !*value) return;
        std::string text = value;
        size_t start = 0;
        // The test is <= because a trailing separator leaves start equal to size(); substr()
        // accepts that position and gives an empty entry, which is skipped.
        while (start <= text.size()) {
            size_t end = text.find(separator, start);
            std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The charset suffix is cut before the check below, so "C.UTF-8" is dropped just like
            // "C".
            entry = entry.substr(0, entry.find('.'));
            for (auto& c : entry) if (c == '_') c = '-';
            if (!entry.empty() && entry != "C" && entry != "POSIX") languages.push_back(entry);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    };
    addFrom(std::getenv("LANGUAGE"), ':');
    if (languages.empty()) addFrom(std::getenv("LANG"), ':');
    if (languages.empty()) languages = {"zh-Hans", "en"};
    return languages;
}

// The weight falls by 0.1 per language, and the list stops after the entry that reaches 0.5, so at
// most six languages are sent. "de-DE" and "fr" give "de-DE;q=1, fr;q=0.9"; the %0.1g format keeps
// one significant digit. An empty list gives an empty value.
std::string HXHTTPRequestSerializer::acceptLanguageValue(const std::vector<std::string>& preferredLanguages) {
    std::string value;
    for (size_t i = 0; i < preferredLanguages.size(); ++i) {
        float q = 1.0f + static_cast<float>(i) * -0.1f;
        char entry[256];
        std::snprintf(entry, sizeof entry, "%s;q=%0.1g", preferredLanguages[i].c_str(), static_cast<double>(q));
        if (!value.empty()) value += ", ";
        value += entry;
        if (q <= 0.5f) break;
    }
    return value;
}

std::string HXHTTPRequestSerializer::userAgentValue(const std::string& name, const std::string& version,
                                                    const std::string& model, const std::string& systemVersion, double scale) {
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%0.2f", scale);
    std::string value = name + "/" + version + " (" + model + "; iOS " + systemVersion + "; Scale/" + scaleText + ")";
    // ICU is used only when the value holds a non-ASCII character, so ordinary names are sent
    // unchanged. A scale of 2.0 appears as "Scale/2.00".
    return isASCII(value) ? value : transliterateToASCII(value);
}

std::shared_ptr<HXHTTPRequestSerializer> HXHTTPRequestSerializer::serializer() {
    return std::make_shared<HXHTTPRequestSerializer>();
}

// The environment is read here and not again, so a language change reaches only serializers made
// afterwards.
HXHTTPRequestSerializer::HXHTTPRequestSerializer() {
    headers_["Accept-Language"] = acceptLanguageValue(preferredLanguages());
    headers_["User-Agent"] = userAgentValue(executableName(), "1.0", "iPhone", systemVersion(), 2.0);
}

// No value removes the field from the defaults, so later requests go out without it unless they
// set it themselves.
void HXHTTPRequestSerializer::setValue(const std::optional<std::string>& value, const std::string& field) {
    if (value) headers_[field] = *value;
    else headers_.erase(field);
}

void HXHTTPRequestSerializer::setAuthorizationHeaderFieldWithUsername(const std::string& username, const std::string& password) {
    // Basic authentication encodes "user:password" in Base64, for example "a:b" as "YTpi". The
    // receiver splits at the first colon, so the username must not contain one.
    setValue("Basic " + base64Text(username + ":" + password), "Authorization");
}

void HXHTTPRequestSerializer::setAuthorizationHeaderFieldWithToken(const std::string& token) {
    // Uses the same field as the Basic form, so whichever setter ran last decides the header.
    setValue("Token token=\"" + token + "\"", "Authorization");
}

void HXHTTPRequestSerializer::clearAuthorizationHeader() { headers_.erase("Authorization"); }

void HXHTTPRequestSerializer::setQueryStringSerializationWithStyle(unsigned style) {
    style_ = style;
    // Dropping the callback is what makes the style take effect, because
    // requestBySerializingRequest() prefers a callback when one is set. Passing an empty callback
    // to the other setter also returns to the style.
    queryStringSerialization_ = nullptr;
}

void HXHTTPRequestSerializer::setQueryStringSerializationWithBlock(QueryStringSerialization block) {
    queryStringSerialization_ = std::move(block);
}

platform::URLRequest HXHTTPRequestSerializer::requestWithMethod(const std::string& method, const std::string& URLString,
                                                                const std::optional<platform::Json>& parameters,
                                                                HXErrorPtr* error) const {
    platform::URLRequest request;
    // Text that does not parse leaves the request's URL unset, yet a request is still returned.
    // Callers have to expect a request without a URL.
    if (platform::URL::parse(URLString)) request.url = URLString;
    request.httpMethod = method;
    request.allowsCellularAccess = allowsCellularAccess;
    request.cachePolicy = cachePolicy;
    request.httpShouldHandleCookies = HTTPShouldHandleCookies;
    request.httpShouldUsePipelining = HTTPShouldUsePipelining;
    request.networkServiceType = networkServiceType;
    request.timeoutInterval = timeoutInterval;
    request.deadlineInterval = deadlineInterval;
    request.maximumBodyLength = maximumBodyLength;
    return requestBySerializingRequest(request, parameters, error);
}

void HXHTTPRequestSerializer::applyDefaultHeaders(platform::URLRequest& request, const platform::URLRequest& original) const {
    for (const auto& [field, value] : headers_) {
        // A header already on the original request wins over the serializer's default for that
        // field.
        if (!original.valueForHTTPHeaderField(field)) request.setValue(value, field);
    }
}

platform::URLRequest HXHTTPRequestSerializer::requestBySerializingRequest(const platform::URLRequest& original,
                                                                          const std::optional<platform::Json>& parameters,
                                                                          HXErrorPtr* error) const {
    platform::URLRequest request = original;
    // Done before the parameters are looked at, so requests without parameters, including the
    // start of a multipart request, get the default headers too.
    applyDefaultHeaders(request, original);
    if (!parameters) return request;

    std::optional<std::string> query;
    if (queryStringSerialization_) query = queryStringSerialization_(original, *parameters, error);
    else if (style_ == 0) query = HXQueryStringFromParameters(*parameters, stringEncoding);
    // Without a query text (an unknown style, or a callback that gave none) the request
    // stays as it is.
    if (!query) return request;

    // The method is put in upper case for the lookup, so "get" and "GET" are treated alike; the
    // request keeps the spelling it was given.
    if (HTTPMethodsEncodingParametersInURI.count(upper(request.httpMethod))) {
        if (!request.url.empty()) {
            // A URL that already has a query is extended: "/list?a=1" with "b=2" becomes
            // "/list?a=1&b=2".
            bool hasQuery = request.url.find('?') != std::string::npos;
            request.url += (hasQuery ? "&" : "?") + *query;
        }
    } else {
        request.setValue("application/x-www-form-urlencoded; charset=" + HXIANACharsetName(stringEncoding), "Content-Type");
        auto body = HXBytesInEncoding(*query, stringEncoding);
        request.httpBody = body ? *body : platform::bytesFromString(*query);
    }
    return request;
}

platform::URLRequest HXHTTPRequestSerializer::multipartFormRequestWithMethod(const std::string& method, const std::string& URLString,
                                                                             const std::optional<platform::Json>& parameters,
                                                                             const ConstructingBody& block, HXErrorPtr* error) const {
    // The parameters are held back here; passed on, they would be encoded as a query or form body
    // as well as becoming parts.
    platform::URLRequest request = requestWithMethod(method, URLString, std::nullopt, error);
    HXStreamingMultipartFormData formData(request, 4);
    if (parameters) {
        for (const auto& pair : HXFlattenedQueryPairs(std::nullopt, *parameters)) {
            platform::Bytes data;
            // Binary values go in as raw bytes and other values as encoded text. A null or absent
            // value still makes a part, with the field name and no data.
            if (pair.value && pair.value->is_binary()) {
                data.assign(pair.value->get_binary().begin(), pair.value->get_binary().end());
            } else if (pair.value && !pair.value->is_null()) {
                // A value the serializer's encoding cannot represent makes no part.
                auto encoded = HXBytesInEncoding(HXTextForm(*pair.value), stringEncoding);
                if (!encoded) continue;
                data = std::move(*encoded);
            }
            formData.appendPartWithFormData(data, pair.field);
        }
    }
    // Runs after the parameters, so the caller's parts follow them in the body.
    if (block) block(formData);
    return formData.requestByFinalizingMultipartFormData();
}

// Returns at once, while the copy runs on a global queue, so the file is complete only when
// completion reports no error. The job reads the original request's own stream, so that request
// must not be sent as well. Without a body stream nothing is written and completion is not called.
platform::URLRequest HXHTTPRequestSerializer::requestWithMultipartFormRequest(const platform::URLRequest& original,
                                                                              const std::string& filePath,
                                                                              std::function<void(HXErrorPtr)> completion) const {
    platform::URLRequest request = original;
    if (!original.httpBodyStream) return request;
    auto input = original.httpBodyStream;
    auto output = platform::ByteOutputStream::toFile(filePath, false);
    platform::DispatchQueue::global()->async([input, output, completion] {
        input->open();
        output->open();
        HXErrorPtr failure;
        uint8_t buffer[1024];
        while (input->hasBytesAvailable() && output->hasSpaceAvailable()) {
            long got = input->read(buffer, sizeof buffer);
            if (input->streamError() || got < 0) {
                failure = input->streamError() ? HXError::fromPlatform(*input->streamError())
                                               : HXError::make("NSPOSIXErrorDomain", 5, "The body stream could not be read.");
                break;
            }
            if (got == 0) break;
            // A write that takes only part of the chunk is continued, never dropped.
            long written = 0;
            // If 600 of 1024 bytes are taken, the next round writes the remaining 424 from offset
            // 600. A result of zero or less counts as failure, which also keeps the loop from
            // spinning without progress.
            while (written < got) {
                long put = output->write(buffer + written, static_cast<size_t>(got - written));
                if (put <= 0 || output->streamError()) {
                    failure = output->streamError() ? HXError::fromPlatform(*output->streamError())
                                                    : HXError::make("NSPOSIXErrorDomain", 5, "The file could not be written.");
                    break;
                }
                written += put;
            }
            // The break above leaves just the inner loop, so the failure has to be tested again to
            // stop reading.
            if (failure) break;
        }
        // A file that could not be opened (or a body that could not be opened) ends the
        // copy before anything is read: that is a failure, not an empty copy.
        if (!failure && output->streamError()) failure = HXError::fromPlatform(*output->streamError());
        if (!failure && input->streamError()) failure = HXError::fromPlatform(*input->streamError());
        // Both streams are closed before completion is posted, so the callback can open the file
        // straight away.
        output->close();
        input->close();
        if (completion) platform::DispatchQueue::main()->async([completion, failure] { completion(failure); });
    });
    // Clears the stream in the returned copy alone; the background job holds its own reference to
    // it.
    request.httpBodyStream.reset();
    return request;
}

std::shared_ptr<HXHTTPRequestSerializer> HXHTTPRequestSerializer::copy() const {
    auto copied = std::make_shared<HXHTTPRequestSerializer>();
    // Assigning the whole set replaces the defaults the constructor just made, so a header removed
    // here stays removed in the copy.
    copied->headers_ = headers_;
    copied->style_ = style_;
    copied->queryStringSerialization_ = queryStringSerialization_;
    return copied;
}

}  // namespace pos

namespace pos {

// The query callback cannot be archived, so a decoded serializer encodes parameters by its style.
void HXHTTPRequestSerializer::encodeWithCoder(platform::Json& archive) const {
    archive["class"] = className();
    platform::Json headers = platform::Json::object();
    for (const auto& [field, value] : headers_) headers[field] = value;
    archive["mutableHTTPRequestHeaders"] = headers;
    archive["queryStringSerializationStyle"] = style_;
}

void HXHTTPRequestSerializer::initWithCoder(const platform::Json& archive) {
    if (!archive.is_object()) return;
    auto headers = archive.find("mutableHTTPRequestHeaders");
    if (headers != archive.end() && headers->is_object()) {
        // Cleared only when the archive holds a header object; otherwise the constructor's
        // defaults remain. Clearing keeps removed defaults from coming back, and values that are
        // not strings are skipped.
        headers_.clear();
        for (const auto& [field, value] : headers->items()) {
            if (value.is_string()) headers_[field] = value.get<std::string>();
        }
    }
    // An archive without a style falls back to 0, the built-in query encoding.
    style_ = archive.value("queryStringSerializationStyle", 0u);
}

}  // namespace pos
