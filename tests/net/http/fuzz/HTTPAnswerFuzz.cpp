// Reads arbitrary bytes as the head of an HTTP answer (status line, header lines, a blank
// line, then the body) the way the loading system hands it over, derives the media type,
// charset and length from the headers, and validates it with each response serializer: the
// derived fields must be clean, and a serializer must accept exactly the answers whose status
// and media type it lists, naming the right error otherwise.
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

namespace {

struct Answer {
    std::shared_ptr<platform::HTTPURLResponse> response = std::make_shared<platform::HTTPURLResponse>();
    platform::Bytes body;
};

// The status line's code and "Name: value" header lines, a repeated name joined with ", ".
Answer answerFrom(const std::string& text) {
    Answer answer;
    answer.response->url = "https://member.example.test/api";
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        if (first) {
            size_t space = line.find(' ');
            answer.response->statusCode = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
            first = false;
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        auto& field = answer.response->headers[line.substr(0, colon)];
        field = field.empty() ? value : field + ", " + value;
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Answer answer = answerFrom(std::string(reinterpret_cast<const char*>(data), size));
    answer.response->deriveFromHeaders();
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
    return 0;
}
