// Feeds arbitrary answers to the property-list response serializer: the first line is the
// Content-Type header text, the rest the body. The result is the decoded body exactly when
// the answer is not refused for its type and the body decodes; otherwise there is none and
// the error says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/http/HXPropertyListResponseSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    auto response = std::make_shared<platform::HTTPURLResponse>();
    response->statusCode = 200 + static_cast<int>(size % 300);
    response->headers["Content-Type"] = input.substr(0, newline);
    response->deriveFromHeaders();
    platform::Bytes body;
    if (newline != std::string::npos) body = platform::bytesFromString(input.substr(newline + 1));

    static const auto serializer = pos::HXPropertyListResponseSerializer::serializer();
    pos::HXErrorPtr error;
    std::any result = serializer->responseObjectForResponse(response, body, &error);
    if (pos::HXErrorChainContainsCode(error)) {
        if (result.has_value()) std::abort();
        return 0;
    }
    auto decoded = pos::HXPropertyListResponseSerializer::decode(body);
    if (decoded.has_value() != result.has_value()) std::abort();
    // Compared as text: a "nan" real is not equal to itself.
    if (decoded && std::any_cast<platform::Json>(result).dump() != decoded->dump()) std::abort();
    if (!decoded && !error) std::abort();
    return 0;
}
