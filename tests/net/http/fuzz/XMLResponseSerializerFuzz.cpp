// Feeds arbitrary answers to the XML response serializer: the first line is the Content-Type
// header text, the rest the body. An answer refused for an undecodable type gives no parser;
// any other gives a parser over exactly the body, which then parses or names its error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/http/HXXMLParserResponseSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    auto response = std::make_shared<platform::HTTPURLResponse>();
    response->statusCode = 200 + static_cast<int>(size % 300);
    response->headers["Content-Type"] = input.substr(0, newline);
    response->deriveFromHeaders();
    platform::Bytes body;
    if (newline != std::string::npos) body = platform::bytesFromString(input.substr(newline + 1));

    static const auto serializer = pos::HXXMLParserResponseSerializer::serializer();
    pos::HXErrorPtr error;
    std::any result = serializer->responseObjectForResponse(response, body, &error);
    if (pos::HXErrorChainContainsCode(error)) {
        if (result.has_value()) std::abort();
        return 0;
    }
    auto parser = std::any_cast<std::shared_ptr<pos::HXXMLParser>>(result);
    if (!parser || parser->data != body) std::abort();
    platform::Error parseError;
    if (!parser->parse(&parseError) && parseError.domain.empty()) std::abort();
    return 0;
}
