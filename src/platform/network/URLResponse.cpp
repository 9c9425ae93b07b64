/*
 * Compares header names, derives a response's type, encoding and length from its header fields,
 * words status codes, and keeps answers in a memory cache bounded by body bytes. The cache
 * operations take one mutex and keep the usage total equal to the body sizes held, so an entry and
 * its size must change under the same lock. Storing drops the URL's former entry first, which
 * leaves one entry per URL and lets searches stop at the first match.
 */
#include "platform/network/URLResponse.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace platform {

// Names differing only in case are equivalent here, since neither sorts before the other, so
// "content-type" finds a field stored as "Content-Type".
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    // Blank text must leave here: substr would throw if given npos as its start.
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

// Clears the earlier results first, so a header that is absent leaves no stale value. For
// `Text/HTML; charset="UTF-8"` the type becomes text/html and the encoding UTF-8, its case kept.
// If charset is repeated, the last one wins.
void HTTPURLResponse::deriveFromHeaders() {
    mimeType.clear();
    textEncodingName.reset();
    if (auto type = valueForHTTPHeaderField("Content-Type")) {
        size_t semicolon = type->find(';');
        mimeType = lower(trim(type->substr(0, semicolon)));
        while (semicolon != std::string::npos) {
            size_t next = type->find(';', semicolon + 1);
            std::string parameter = trim(type->substr(semicolon + 1, next == std::string::npos ? std::string::npos : next - semicolon - 1));
            size_t equals = parameter.find('=');
            if (equals != std::string::npos && lower(trim(parameter.substr(0, equals))) == "charset") {
                std::string value = trim(parameter.substr(equals + 1));
                // The length test keeps a lone quote mark from counting as both ends of a pair.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                textEncodingName = value;
            }
            semicolon = next;
        }
    }
    expectedContentLength = -1;
    // Only a plain decimal number that fits counts; anything else leaves the length unknown.
    if (auto length = valueForHTTPHeaderField("Content-Length")) {
        std::string digits = trim(*length);
        // Eighteen nines are still below the 64-bit limit, so stoll cannot overflow and throw.
        bool plain = !digits.empty() && digits.size() <= 18 &&
                     std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
        if (plain) expectedContentLength = std::stoll(digits);
    }
}

std::string HTTPURLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
    case 200: return "no error";
    case 201: return "created";
    case 204: return "no content";
    case 206: return "partial content";
    case 301: return "moved permanently";
    case 302: return "found";
    case 304: return "not modified";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 500: return "internal server error";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    default: break;
    }
    // The ranges are tested in ascending order, each relying on those before it: 418 falls through
    // to "client error".
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode < 300) return "success";
    if (statusCode < 400) return "redirected";
    if (statusCode < 500) return "client error";
    return "server error";
}

URLCache& URLCache::shared() {
    static URLCache cache;
    return cache;
}

void URLCache::storeCachedResponse(const CachedURLResponse& cached, const std::string& url) {
    if (!cached.response || url.empty()) return;
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->first != url) continue;
        usage_ -= entry->second.data.size();
        entries_.erase(entry);
        // The erased iterator is no longer valid, so the loop must not advance it.
        break;
    }
    // A body larger than the whole cache is not kept, though the URL's former entry is already
    // gone.
    if (cached.data.size() > capacity_) return;
    entries_.emplace_back(url, cached);
    usage_ += cached.data.size();
    // Evicts in order of storing; lookups do not renew an entry. With a capacity of 100, adding 40
    // to bodies of 60 and 30 makes 130, so the 60 goes and 70 remain.
    while (usage_ > capacity_ && !entries_.empty()) {
        usage_ -= entries_.front().second.data.size();
        entries_.pop_front();
    }
}

std::optional<CachedURLResponse> URLCache::cachedResponseForURL(const std::string& url) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, cached] : entries_) {
        // The copy is made while the lock is held, so later eviction cannot invalidate it.
        if (key == url) return cached;
    }
    return std::nullopt;
}

void URLCache::removeCachedResponseForURL(const std::string& url) {
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->first != url) continue;
        usage_ -= entry->second.data.size();
        entries_.erase(entry);
        return;
    }
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    usage_ = 0;
}

size_t URLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

}  // namespace platform
