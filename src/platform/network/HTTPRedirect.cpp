/*
 * Decides whether an answer is a redirect and builds the request that follows it. The constructor
 * copies the current request, resolves the new URL into the copy and checks its scheme, then
 * strips headers or the body where the new origin or the status calls for it. curl's URL API does
 * the parsing, both for resolving and for comparing origins.
 */
#include "platform/network/HTTPRedirect.h"

#include <cctype>
#include <optional>

#include <curl/curl.h>

namespace platform {

namespace {

// Scheme, host and port of an absolute URL ("http://example.test:80"); nothing when the
// text is not one.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url) {
    CURLU* parsed = curl_url();
    std::optional<Origin> origin;
    // The flag lets schemes curl does not handle parse as well, so they are turned down by
    // isWebScheme and not by a parse failure.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(parsed, CURLUPART_HOST, &host, 0);
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        origin = Origin{scheme ? scheme : "", host ? host : "", port ? port : ""};
        for (auto* text : {&origin->scheme, &origin->host}) {
            for (auto& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

bool isWebScheme(const std::optional<Origin>& origin) {
    return origin && (origin->scheme == "http" || origin->scheme == "https");
}

}  // namespace

bool HTTPRedirect::isRedirect(const HTTPURLResponse& response) {
    int status = response.statusCode;
    bool redirectStatus = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirectStatus && response.valueForHTTPHeaderField("Location");
}

bool HTTPRedirect::sameOrigin(const std::string& a, const std::string& b) { return originOf(a) == originOf(b); }

// The URL has to be resolved first, since the scheme and origin checks read next_.url. An
// unsupported target still gets a complete next_, so callers need to ask isSupported() before
// sending it.
HTTPRedirect::HTTPRedirect(const URLRequest& current, const HTTPURLResponse& response) : next_(current) {
    next_.url = resolve(current.url, response.valueForHTTPHeaderField("Location").value_or(""));
    supported_ = isWebScheme(originOf(next_.url));
    // Credentials meant for one server are not handed to another.
    if (!sameOrigin(current.url, next_.url)) dropCredentials();
    int status = response.statusCode;
    // A 307 or 308 matches neither case and repeats the method with its body.
    if (status == 303 || ((status == 301 || status == 302) && next_.httpMethod == "POST")) switchToGet();
}

std::string HTTPRedirect::resolve(const std::string& base, const std::string& location) {
    std::string resolved = location;
    CURLU* url = curl_url();
    curl_url_set(url, CURLUPART_URL, base.c_str(), 0);
    if (curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        curl_url_get(url, CURLUPART_URL, &text, 0);
        if (text) resolved = text;
        curl_free(text);
    }
    curl_url_cleanup(url);
    return resolved;
}

// Moving from http to https on the same host also lands here, because scheme and default port
// differ.
void HTTPRedirect::dropCredentials() {
    next_.headers.erase("Authorization");
    next_.headers.erase("Cookie");
}

void HTTPRedirect::switchToGet() {
    next_.httpMethod = "GET";
    next_.httpBody.reset();
    next_.httpBodyStream.reset();
    next_.headers.erase("Content-Type");
    next_.headers.erase("Content-Length");
}

}  // namespace platform
