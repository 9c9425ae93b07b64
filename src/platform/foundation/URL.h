#pragma once
// URLs: parsing into parts, query items, percent-encoding and -decoding.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // "a" has no value, "a=" an empty one
    bool operator==(const QueryItem&) const = default;
};

class URL {
public:
    // Absolute URLs ("https://host:8092/path?query#fragment") and scheme-only ones
    // ("partner://callback?...", "tel:10086"); std::nullopt for text that is not a URL:
    // spaces, control and non-ASCII characters, quotes, braces, '|' and malformed escapes
    // must be percent-encoded first. The host is given without the brackets of an IPv6
    // address; an empty port ("h:/") counts as none.
    static std::optional<URL> parse(std::string_view text);

    const std::string& string() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }       // raw, without '?'
    const std::optional<std::string>& fragment() const { return fragment_; }  // raw, without '#'

    // Query items with names and values percent-decoded ('+' is kept as '+'; a part that
    // does not decode is kept as written). Empty pieces ("a=1&&b=2") are skipped.
    std::vector<QueryItem> queryItems() const;
    std::optional<std::string> queryValue(std::string_view name) const;

    // A new URL with this one's path replaced or a relative reference resolved.
    std::optional<URL> resolve(std::string_view reference) const;

    // Percent-encodes every byte outside the unreserved set (ALPHA DIGIT - . _ ~) and
    // outside extraAllowed.
    static std::string percentEncode(std::string_view text, std::string_view extraAllowed = "");
    // Encoding for one query name or value: also encodes & = + # and space.
    static std::string encodeQueryValue(std::string_view text) { return percentEncode(text); }
    // std::nullopt on a malformed escape or when the decoded bytes are not UTF-8.
    static std::optional<std::string> percentDecode(std::string_view text);
    static std::string queryString(const std::vector<QueryItem>& items);

private:
    std::string text_, scheme_, user_, password_, host_, path_;
    std::optional<int> port_;
    std::optional<std::string> query_, fragment_;
};

}  // namespace platform
