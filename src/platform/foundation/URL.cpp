/*
 * Parses absolute URLs into parts, resolves references against them, and encodes and decodes
 * escapes and query strings. Parsing screens the characters and escapes of the whole text, lets
 * split cut it up without judging it, then checks the parts. Resolving splits the stored text
 * again, builds a target and sends the composed text back through parse, so its result meets the
 * same rules. Parsed parts are stored still percent-encoded; queryItems decodes names and values
 * when asked.
 */
#include "platform/foundation/URL.h"

#include <charconv>
#include <string_view>

#include "platform/foundation/TextEncoding.h"

namespace platform {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that isHex accepts. Setting bit 0x20 makes a letter lower case, so 'B' and
// 'b' both give 11.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Characters that may stand unescaped in a URL's text: the unreserved and reserved sets,
// '%' (checked separately) and '[' ']' (hosts, and query names such as "a[0]").
bool isUrlCharacter(char c) {
    if (isUnreserved(c)) return true;
    return std::string_view("!$&'()*+,;=:/?#@[]%").find(c) != std::string_view::npos;
}

bool hasValidEscapes(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Both digits must lie inside the text: "%4" at the end is refused, "%41" passes.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        i += 2;
    }
    return true;
}

// The five parts of a URL reference, split the way RFC 3986 appendix B does.
struct Reference {
    std::optional<std::string> scheme, authority, query, fragment;
    std::string path;
};

// Never fails; judging the parts is left to the caller. Whatever the cuts leave over is the path.
Reference split(std::string_view text) {
    Reference ref;
    const size_t schemeEnd = text.find_first_of(":/?#");
    // The colon must come before any other delimiter, so "a/b:c" has no scheme and is all path.
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && text[schemeEnd] == ':') {
        ref.scheme = std::string(text.substr(0, schemeEnd));
        text.remove_prefix(schemeEnd + 1);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const size_t end = std::min(text.find_first_of("/?#"), text.size());
        ref.authority = std::string(text.substr(0, end));
        text.remove_prefix(end);
    }
    // The fragment is cut off before the query is sought, because a '?' after '#' belongs to the
    // fragment: "a#b?c" has the fragment "b?c" and no query.
    if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
        ref.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const size_t question = text.find('?'); question != std::string_view::npos) {
        ref.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    ref.path = std::string(text);
    return ref;
}

std::string compose(const Reference& ref) {
    std::string out;
    if (ref.scheme) out += *ref.scheme + ":";
    if (ref.authority) out += "//" + *ref.authority;
    out += ref.path;
    if (ref.query) out += "?" + *ref.query;
    if (ref.fragment) out += "#" + *ref.fragment;
    return out;
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool validIPv6(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!isHex(c) && c != ':' && c != '.') return false;
    return host.find(':') != std::string_view::npos;
}

bool validRegName(std::string_view host) {
    for (char c : host)
        if (c == '[' || c == ']' || c == '@' || c == ':') return false;
    return true;
}

// RFC 3986 5.2.4: removes "." and ".." segments from a path.
std::string removeDotSegments(std::string input) {
    // Segments move from input to output one at a time, and ".." takes the last one back. For
    // "/a/b/../c" the output grows to "/a/b", shrinks to "/a" and ends as "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            // Three characters are dropped but the following slash is kept, so "/../c" leaves "/c"
            // to go on with.
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            const size_t slash = output.rfind('/');
            // With no segment left to take back the output stays empty, so "/../a" gives "/a" and
            // cannot climb above the root.
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // A leading slash belongs to its segment, so the search for the next one starts behind
            // it; otherwise the length would be zero and the loop would not advance.
            const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            const size_t length = next == std::string::npos ? input.size() : next;
            output += input.substr(0, length);
            input.erase(0, length);
        }
    }
    return output;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    // Spaces, control characters and raw non-ASCII bytes end here; they must arrive
    // percent-encoded.
    for (char c : text)
        if (!isUrlCharacter(c)) return std::nullopt;
    if (!hasValidEscapes(text)) return std::nullopt;

    const Reference ref = split(text);
    if (!ref.scheme || !validScheme(*ref.scheme)) return std::nullopt;
    // split cuts at the first '#', so a second one shows up inside the fragment.
    if (ref.fragment && ref.fragment->find('#') != std::string::npos) return std::nullopt;

    URL url;
    url.text_ = std::string(text);
    url.scheme_ = *ref.scheme;
    url.path_ = ref.path;
    url.query_ = ref.query;
    url.fragment_ = ref.fragment;
    // Brackets belong to the host only.
    auto bracketFree = [](const std::string& part) { return part.find_first_of("[]") == std::string::npos; };
    // The path alone is tested here; query and fragment may hold brackets, as in "?a[0]=1".
    if (!bracketFree(url.path_)) return std::nullopt;

    // Without "//", as in "mailto:a@b", nothing here runs, and the text after the scheme is path,
    // not user and host.
    if (ref.authority) {
        std::string_view authority = *ref.authority;
        // The last '@' ends the user information, so an earlier one lands inside it and is
        // refused: "a@b@h" does not parse.
        if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userInfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            if (userInfo.find_first_of("[]@") != std::string_view::npos) return std::nullopt;
            // The first colon divides user from password, so the password may contain more. With
            // no colon, the whole text is the user and the password stays unset.
            const size_t colon = userInfo.find(':');
            url.user_ = std::string(userInfo.substr(0, colon));
            if (colon != std::string_view::npos) url.password_ = std::string(userInfo.substr(colon + 1));
        }
        std::string_view portText;
        bool hasPort = false;
        // An IPv6 host has colons of its own, so the port is looked for only behind the closing
        // bracket. The host is stored without its brackets.
        if (!authority.empty() && authority.front() == '[') {
            const size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            const std::string_view inside = authority.substr(1, close - 1);
            if (!validIPv6(inside)) return std::nullopt;
            url.host_ = std::string(inside);
            std::string_view rest = authority.substr(close + 1);
            if (!rest.empty()) {
                if (rest.front() != ':') return std::nullopt;
                hasPort = true;
                portText = rest.substr(1);
            }
        } else {
            const size_t colon = authority.rfind(':');
            if (colon != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(colon + 1);
                authority = authority.substr(0, colon);
            }
            if (!validRegName(authority)) return std::nullopt;
            url.host_ = std::string(authority);
        }
        // A colon with nothing behind it is accepted and leaves the port unset.
        if (hasPort && !portText.empty()) {
            int port = 0;
            // std::from_chars would take a minus sign, so only digits are let through to it. It
            // reports a number too large for int as an error; 65536 is caught by the range test.
            for (char c : portText)
                if (!isDigit(c)) return std::nullopt;
            auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            if (error != std::errc() || end != portText.data() + portText.size() || port > 65535)
                return std::nullopt;
            url.port_ = port;
        }
    }
    return url;
}

// Keeps the order and any duplicates, and skips empty pairs: "a=1&&b" gives "a" with the value "1"
// and "b" with no value. A '+' stays a plus sign.
std::vector<QueryItem> URL::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_) return items;
    std::string_view rest = *query_;
    auto decoded = [](std::string_view part) {
        // A part whose escapes do not decode to valid UTF-8 is returned as written instead of
        // being lost.
        auto text = percentDecode(part);
        return text ? *text : std::string(part);
    };
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        // Cutting comes before decoding, so an escaped "%26" or "%3D" stays data. Only the first
        // '=' divides: "a=b=c" has the value "b=c".
        const size_t equals = pair.find('=');
        QueryItem item;
        item.name = decoded(pair.substr(0, equals));
        if (equals != std::string_view::npos) item.value = decoded(pair.substr(equals + 1));
        items.push_back(std::move(item));
    }
    return items;
}

// The first item of that name decides. std::nullopt means either that no item has the name or that
// the first one has no '='; "a=" gives an empty string.
std::optional<std::string> URL::queryValue(std::string_view name) const {
    for (auto& item : queryItems())
        if (item.name == name) return item.value;
    return std::nullopt;
}

std::optional<URL> URL::resolve(std::string_view reference) const {
    const Reference base = split(text_);
    Reference ref = split(reference);
    Reference target;
    if (ref.scheme) {
        target = ref;
        target.path = removeDotSegments(ref.path);
    } else {
        target.scheme = base.scheme;
        if (ref.authority) {
            target.authority = ref.authority;
            target.path = removeDotSegments(ref.path);
            target.query = ref.query;
        } else {
            target.authority = base.authority;
            if (ref.path.empty()) {
                target.path = base.path;
                target.query = ref.query ? ref.query : base.query;
            } else {
                if (ref.path.front() == '/') {
                    target.path = removeDotSegments(ref.path);
                } else {
                    std::string merged;
                    if (base.authority && base.path.empty()) {
                        merged = "/" + ref.path;
                    } else {
                        // The base's last segment is replaced: everything up to and including its
                        // last slash stays.
                        const size_t slash = base.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + ref.path;
                    }
                    target.path = removeDotSegments(merged);
                }
                target.query = ref.query;
            }
        }
    }
    // The base's fragment is never inherited, even by an empty reference.
    target.fragment = ref.fragment;
    // A reference with a character parse refuses, such as a space, gives std::nullopt here.
    return parse(compose(target));
}

std::string URL::percentEncode(std::string_view text, std::string_view extraAllowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c) || extraAllowed.find(c) != std::string_view::npos) {
            out += c;
        } else {
            // Made unsigned first, since a negative char would shift to a negative index. Encoding
            // goes byte by byte, so U+00E9 becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> URL::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    // Checked on the finished text because one character may span several escapes: "%C3%A9" is
    // valid, "%C3" alone is not.
    if (!TextEncoding::isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string URL::queryString(const std::vector<QueryItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += '&';
        out += encodeQueryValue(item.name);
        // An empty value writes "a=" and a missing one just "a", the distinction queryItems reads
        // back.
        if (item.value) out += "=" + encodeQueryValue(*item.value);
    }
    return out;
}

}  // namespace platform
