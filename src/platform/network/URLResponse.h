#pragma once
// The header part of an HTTP response as the loading system hands it over.
#include <optional>
#include <string>

#include "platform/network/URLHeaderFields.h"

namespace platform {

struct HTTPURLResponse {
    std::string url;
    int statusCode = 0;
    URLHeaderFields headers;
    // From "Content-Type": the media type in lower case, and the charset parameter.
    std::string mimeType;
    std::optional<std::string> textEncodingName;
    // From "Content-Length"; -1 when unknown.
    long long expectedContentLength = -1;

    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const {
        return headerValue(headers, field);
    }
    // Fills mimeType, textEncodingName and expectedContentLength from the headers.
    void deriveFromHeaders();

    // "not found", "internal server error", ... as the platform words them.
    static std::string localizedStringForStatusCode(int statusCode);
};

}  // namespace platform
