#pragma once
// A URL request: target, method, header fields, body (bytes or a stream) and the
// properties the loading system honours (time-out, cache policy, cellular access...).
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/network/URLHeaderFields.h"

namespace platform {

class ByteInputStream;

struct URLRequest {
    enum CachePolicy : unsigned { UseProtocolCachePolicy = 0, ReloadIgnoringLocalCacheData = 1 };

    URLRequest() = default;
    explicit URLRequest(std::string urlText, double timeout = 60.0) : url(std::move(urlText)), timeoutInterval(timeout) {}

    // The absolute URL text; empty when the request has no URL.
    std::string url;
    std::string httpMethod = "GET";
    URLHeaderFields headers;
    std::optional<Bytes> httpBody;
    std::shared_ptr<ByteInputStream> httpBodyStream;

    double timeoutInterval = 60.0;  // seconds without progress before the load fails
    unsigned cachePolicy = UseProtocolCachePolicy;
    bool allowsCellularAccess = true;
    bool httpShouldHandleCookies = true;
    bool httpShouldUsePipelining = false;
    unsigned networkServiceType = 0;

    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const {
        return headerValue(headers, field);
    }
    // No value removes the field.
    void setValue(const std::optional<std::string>& value, const std::string& field) {
        if (value) headers[field] = *value; else headers.erase(field);
    }
};

}  // namespace platform
