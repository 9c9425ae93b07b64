#pragma once
// Where a redirect answer leads: its "Location" resolved against the URL that was asked for,
// whether the loader may go there (http and https only), and the request to send there.
#include <string>

#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"

namespace platform {

class HTTPRedirect {
public:
    // A 301, 302, 303, 307 or 308 answer that names a "Location".
    [[nodiscard]] static bool isRedirect(const HTTPURLResponse& response);
    // Same scheme, host and port (default ports filled in, letter case ignored); two texts
    // that are not absolute URLs count as the same.
    [[nodiscard]] static bool sameOrigin(const std::string& a, const std::string& b);

    // The redirect `response` gave to `current`.
    HTTPRedirect(const URLRequest& current, const HTTPURLResponse& response);

    // The "Location" resolved against the current URL; the text itself when it does not resolve.
    const std::string& target() const { return next_.url; }
    // False for a target that is not an http or https URL: such a redirect fails as unsupported.
    [[nodiscard]] bool isSupported() const { return supported_; }
    // The request to send to the target. Authorization and Cookie stay behind when the target
    // is another origin; a 303, and a 301 or 302 answering a POST, turn into a GET without body.
    const URLRequest& nextRequest() const { return next_; }

private:
    static std::string resolve(const std::string& base, const std::string& location);
    void dropCredentials();
    void switchToGet();

    URLRequest next_;
    bool supported_ = false;
};

}  // namespace platform
