// Feeds arbitrary answers to the response serializers: the first line is the
// Content-Type and Content-Length header text, the rest the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http/HXCompoundResponseSerializer.h"
#include "net/http/HXJSONResponseSerializer.h"

// Both results and errors are thrown away, so an input only counts as a finding when the code it
// reaches crashes, throws or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string header = input.substr(0, newline);
    // Without a newline the whole input is the header and the body stays empty.
    std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    auto response = std::make_shared<platform::HTTPURLResponse>();
    // The status follows from the input's length and covers 200 to 599: 450 bytes give 250.
    response->statusCode = 200 + static_cast<int>(size % 400);
    response->headers["Content-Type"] = header;
    response->headers["Content-Length"] = header;
    response->deriveFromHeaders();

    static auto json = [] {
        auto made = pos::HXJSONResponseSerializer::serializerWithReadingOptions(4);
        // Narrowed to one type, so a JSON body labelled application/json is refused here while the
        // compound's default JSON serializer may take it.
        made->acceptableContentTypes = std::set<std::string>{"text/html"};
        return made;
    }();
    static auto compound = pos::HXCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {pos::HXJSONResponseSerializer::serializer()});
    pos::HXErrorPtr error;
    json->responseObjectForResponse(response, platform::bytesFromString(body), &error);
    error.reset();
    compound->responseObjectForResponse(response, platform::bytesFromString(body), &error);
    return 0;
}
