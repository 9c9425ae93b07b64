// Reads arbitrary bytes as the head of an HTTP answer (status line, header lines, a blank
// line, then the body) line by line through the loader's header reader, which skips interim
// answers and derives the media type, charset and length from the headers; input that ends
// inside the header block ends it. The derived fields must be clean, and each response
// serializer must accept exactly the answers whose status and media type it lists, naming the
// right error otherwise. A redirect answer is then followed from a GET and from a POST that
// carry credentials: a followed target is always http or https, credentials never go to
// another origin, and only a 303, or a 301 or 302 after a POST, becomes a GET without body.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/http/HXHTTPResponseSerializer.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXPropertyListResponseSerializer.h"
#include "net/http/HXXMLParserResponseSerializer.h"
#include "platform/network/HTTPHeaderReader.h"
#include "platform/network/HTTPRedirect.h"

namespace {

const std::string kRequestURL = "https://member.example.test/api";

struct Answer {
    std::shared_ptr<platform::HTTPURLResponse> response;
    platform::Bytes body;
};

// Feeds the text line by line (each with its line end) until a final answer's header block
// completes; what follows is the body.
Answer answerFrom(const std::string& text) {
    platform::HTTPHeaderReader reader;
    reader.reset(kRequestURL);
    size_t at = 0;
    bool complete = false;
    while (at < text.size() && !complete) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        complete = reader.feed(text.substr(at, next - at));
        at = next;
    }
    if (!complete) complete = reader.feed("\r\n");
    Answer answer;
    if (!complete) return answer;
    answer.response = reader.response();
    answer.body.assign(text.begin() + static_cast<long>(at), text.end());
    return answer;
}

void checkDerived(const platform::HTTPURLResponse& response) {
    const std::string& type = response.mimeType;
    if (std::any_of(type.begin(), type.end(), [](unsigned char c) { return std::isupper(c) || c == ';'; })) std::abort();
    if (!type.empty() && (type.front() == ' ' || type.back() == ' ' || type.front() == '\t' || type.back() == '\t'))
        std::abort();
    if (response.expectedContentLength < -1) std::abort();
    if (response.expectedContentLength >= 0 && !response.valueForHTTPHeaderField("Content-Length")) std::abort();
    if (response.textEncodingName && !response.valueForHTTPHeaderField("Content-Type")) std::abort();
    if (platform::HTTPURLResponse::localizedStringForStatusCode(response.statusCode).empty()) std::abort();
}

void checkValidation(const pos::HXHTTPResponseSerializer& serializer, const pos::HXResponsePtr& response,
                     const platform::Bytes& body) {
    bool statusAccepted = !serializer.acceptableStatusCodes || serializer.acceptableStatusCodes->count(response->statusCode);
    bool typeAccepted = !serializer.acceptableContentTypes || serializer.acceptableContentTypes->count(response->mimeType);
    pos::HXErrorPtr error;
    bool valid = serializer.validateResponse(response, body, &error);
    if (valid != (statusAccepted && typeAccepted)) std::abort();
    if (valid) {
        if (error) std::abort();
        return;
    }
    // A refused status names itself first; a refused type of a body with content lies beneath.
    if (!statusAccepted && (!error || error->code != pos::HXErrorBadServerResponse)) std::abort();
    bool undecodable = !typeAccepted && !body.empty();
    if (pos::HXErrorChainContainsCode(error) != undecodable) std::abort();
    if (error && error->failingResponse != response) std::abort();
}

bool isWebURL(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme.size() < url.size() && (scheme == "http" || scheme == "https");
}

void checkRedirect(const platform::HTTPURLResponse& response, const std::string& method) {
    platform::URLRequest current(kRequestURL);
    current.httpMethod = method;
    current.setValue("Basic bWVtYmVyOnNlY3JldA==", "Authorization");
    current.setValue("session=1", "Cookie");
    if (method == "POST") {
        current.httpBody = platform::Bytes{'a', '=', '1'};
        current.setValue("application/x-www-form-urlencoded", "Content-Type");
    }
    platform::HTTPRedirect redirect(current, response);
    const platform::URLRequest& next = redirect.nextRequest();
    if (next.url != redirect.target()) std::abort();
    if (!redirect.isSupported()) return;
    if (!isWebURL(next.url)) std::abort();
    bool sameOrigin = platform::HTTPRedirect::sameOrigin(current.url, next.url);
    bool credentials = next.valueForHTTPHeaderField("Authorization") || next.valueForHTTPHeaderField("Cookie");
    if (credentials != sameOrigin) std::abort();
    int status = response.statusCode;
    bool toGet = status == 303 || ((status == 301 || status == 302) && method == "POST");
    if (toGet && (next.httpMethod != "GET" || next.httpBody || next.valueForHTTPHeaderField("Content-Type")))
        std::abort();
    if (!toGet && (next.httpMethod != method || next.httpBody != current.httpBody)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Answer answer = answerFrom(std::string(reinterpret_cast<const char*>(data), size));
    if (!answer.response) return 0;
    checkDerived(*answer.response);
    auto derived = *answer.response;
    answer.response->deriveFromHeaders();
    if (answer.response->mimeType != derived.mimeType || answer.response->textEncodingName != derived.textEncodingName ||
        answer.response->expectedContentLength != derived.expectedContentLength)
        std::abort();

    static const auto serializers = [] {
        std::vector<std::shared_ptr<pos::HXHTTPResponseSerializer>> made{
            pos::HXHTTPResponseSerializer::serializer(), pos::HXJSONResponseSerializer::serializer(),
            pos::HXXMLParserResponseSerializer::serializer(), pos::HXPropertyListResponseSerializer::serializer()};
        auto any = pos::HXHTTPResponseSerializer::serializer();
        any->acceptableStatusCodes.reset();
        made.push_back(any);
        return made;
    }();
    pos::HXResponsePtr response = answer.response;
    for (const auto& serializer : serializers) checkValidation(*serializer, response, answer.body);

    if (platform::HTTPRedirect::isRedirect(*answer.response)) {
        for (const char* method : {"GET", "POST"}) checkRedirect(*answer.response, method);
    }
    return 0;
}
