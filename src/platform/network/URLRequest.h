#pragma once
// A URL request: target, method, header fields, body (bytes or a stream) and the
// properties the loading system honours (time-out, cache policy, cellular access...).
#include <cstdint>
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

    // The largest answer body a load takes unless its caller sets its own.
    static constexpr int64_t kDefaultMaximumBodyLength = 16 * 1024 * 1024;

    double timeoutInterval = 60.0;  // seconds without progress before the load fails
    // Seconds the whole load may take, redirects included, however steadily bytes arrive.
    double deadlineInterval = 300.0;
    // The largest body an answer may have, in bytes: a longer one, announced or arriving,
    // fails the load before its bytes are kept. Set it to what the answer carries.
    int64_t maximumBodyLength = kDefaultMaximumBodyLength;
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
