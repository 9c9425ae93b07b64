#pragma once
// The header part of an HTTP response as the loading system hands it over, and the
// responses the loading system keeps in its memory cache.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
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

// A response with its whole body, as offered to (and kept by) the cache.
struct CachedURLResponse {
    std::shared_ptr<const HTTPURLResponse> response;
    Bytes data;
};

// The process's memory cache of responses, keyed by URL. A load offers each complete
// answer to a GET (status 200, no "no-store") to its delegate before it ends; what the
// delegate returns is stored here. The oldest entries go once the capacity is passed.
class URLCache {
public:
    static URLCache& shared();
    explicit URLCache(size_t memoryCapacity = 4 * 1024 * 1024) : capacity_(memoryCapacity) {}

    // Bodies larger than this are never offered for caching.
    static constexpr size_t largestCachedBody = 256 * 1024;

    void storeCachedResponse(const CachedURLResponse& cached, const std::string& url);
    std::optional<CachedURLResponse> cachedResponseForURL(const std::string& url) const;
    void removeCachedResponseForURL(const std::string& url);
    void removeAllCachedResponses();
    size_t currentMemoryUsage() const;

private:
    mutable std::mutex mutex_;
    size_t capacity_;
    size_t usage_ = 0;
    std::list<std::pair<std::string, CachedURLResponse>> entries_;  // oldest first
};

}  // namespace platform
