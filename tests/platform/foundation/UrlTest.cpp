/*
 * Checks URL as a value: text is parsed into parts, query items are split and decoded, items are
 * encoded back into a query, and references are resolved against a base. Text that breaks the
 * syntax yields no URL at all, so the tests check the optional before they read parts from a parse
 * under test. Parts come back as written, still percent-encoded; decoding happens in queryItems,
 * queryValue and percentDecode. The tables hold input beside the expected result and share no
 * state between tests.
 */
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The parts expected from one text. A plain string field is empty both when the part is missing
// and when it is blank, so the two are not told apart there.
struct ParseCase {
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(UrlTest, ParsesTheParts) {
    // The first '#' ends the query, so "#f?x=1" is all fragment, and later '?' characters belong
    // to the query. Brackets are stripped from an IPv6 host, letter case is kept, and without "//"
    // the rest is path, as in "tel:10086".
    const ParseCase cases[] = {
        {"https://host.example:8092/api/v1/login?a=1&b=2#top", "https", "", "", "host.example", 8092, "/api/v1/login",
         "a=1&b=2", "top"},
        {"http://10.0.0.5", "http", "", "", "10.0.0.5", std::nullopt, "", std::nullopt, std::nullopt},
        {"http://h/", "http", "", "", "h", std::nullopt, "/", std::nullopt, std::nullopt},
        {"http://h:/p", "http", "", "", "h", std::nullopt, "/p", std::nullopt, std::nullopt},  // empty port
        {"http://h:0/", "http", "", "", "h", 0, "/", std::nullopt, std::nullopt},
        {"http://h:65535", "http", "", "", "h", 65535, "", std::nullopt, std::nullopt},
        {"ftp://op:pa%3Ass@h:21/f", "ftp", "op", "pa%3Ass", "h", 21, "/f", std::nullopt, std::nullopt},
        {"ftp://op@h", "ftp", "op", "", "h", std::nullopt, "", std::nullopt, std::nullopt},
        {"https://[::1]:8443/x", "https", "", "", "::1", 8443, "/x", std::nullopt, std::nullopt},
        {"https://[fe80::1:2]/", "https", "", "", "fe80::1:2", std::nullopt, "/", std::nullopt, std::nullopt},
        {"partner://callback?appid=1&x-success=app%3A%2F%2F", "partner", "", "", "callback", std::nullopt, "",
         "appid=1&x-success=app%3A%2F%2F", std::nullopt},
        {"partner://?a=b", "partner", "", "", "", std::nullopt, "", "a=b", std::nullopt},
        {"mailto:op@example.com", "mailto", "", "", "", std::nullopt, "op@example.com", std::nullopt, std::nullopt},
        {"tel:10086", "tel", "", "", "", std::nullopt, "10086", std::nullopt, std::nullopt},
        {"file:///var/tmp/a.txt", "file", "", "", "", std::nullopt, "/var/tmp/a.txt", std::nullopt, std::nullopt},
        {"http://h/p?", "http", "", "", "h", std::nullopt, "/p", "", std::nullopt},
        {"http://h/p#", "http", "", "", "h", std::nullopt, "/p", std::nullopt, ""},
        {"http://h/p#f?x=1", "http", "", "", "h", std::nullopt, "/p", std::nullopt, "f?x=1"},
        {"http://h/p?q=a?b/c", "http", "", "", "h", std::nullopt, "/p", "q=a?b/c", std::nullopt},
        {"http://h/?a[0]=1&a[1]=2", "http", "", "", "h", std::nullopt, "/", "a[0]=1&a[1]=2", std::nullopt},
        {"HTTP://Host/P", "HTTP", "", "", "Host", std::nullopt, "/P", std::nullopt, std::nullopt},
        {"a+b-c.d://h", "a+b-c.d", "", "", "h", std::nullopt, "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        // Reading parts from an empty optional would be undefined, so a refused text ends the test
        // here.
        ASSERT_TRUE(url.has_value());
        // The text comes back unchanged, even the bare colon of an empty port.
        EXPECT_EQ(url->string(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(UrlTest, RejectsTextThatIsNotAUrl) {
    // Parsing refuses such text rather than repairing it. Several entries sit just past an
    // accepted one: port 65535 parses above and 65536 fails here, and "[::1]" parses while "[::1"
    // does not.
    const char* cases[] = {
        "",
        "no scheme here",
        "/relative/path",
        "?q=1",
        "1http://h/",            // scheme must start with a letter
        ":no-scheme",
        "ht tp://h/",
        "http://h/a b",          // unescaped space
        "http://h/\t",
        "http://h/\x7f",
        "http://h/中文",          // non-ASCII must be escaped
        "http://h/\"q\"",
        "http://h/{}",
        "http://h/a|b",
        "http://h/%",             // cut-off escape
        "http://h/%4",
        "http://h/%zz",
        "http://h:65536/",        // port out of range
        "http://h:99999999999999999999/",
        "http://h:-1/",
        "http://h:8o/",
        "http://h:80:80/",
        "http://[::1/",           // unclosed bracket
        "http://[::1]x/",
        "http://[nothex]/",
        "http://[]/",
        "http://h]/",
        "http://h/p[1]",          // brackets only in the host, query and fragment
        "http://h/p#a#b",
        "http://a@b@h/",
    };
    for (const char* text : cases) EXPECT_FALSE(URL::parse(text).has_value()) << text;
}

TEST(UrlTest, QueryItemsAreSplitThenDecoded) {
    // Splitting has to come first: in x-success the escaped %3D becomes '=' only after the item is
    // cut, so it cannot act as a separator. The doubled '&' adds no item, and "eq=a=b" is cut at
    // its first '=' only.
    auto url = URL::parse("partner://pay?appid=A1&amount=100&name=%E5%95%86%E6%88%B7&empty=&flag&&a+b=c+d"
                          "&x-success=app%3A%2F%2Fback%3Fr%3D1&dup=1&dup=2&bad=%E5&eq=a=b");
    ASSERT_TRUE(url.has_value());
    // Compared as a vector, so order and repeated names count too.
    const std::vector<QueryItem> expected = {
        {"appid", "A1"},  {"amount", "100"},  {"name", "商户"},       {"empty", ""},
        {"flag", std::nullopt},  {"a+b", "c+d"},  {"x-success", "app://back?r=1"},
        {"dup", "1"},     {"dup", "2"},       {"bad", "%E5"} /* not UTF-8: kept raw */,
        {"eq", "a=b"},
    };
    EXPECT_EQ(url->queryItems(), expected);
    // The first of several items with the same name wins.
    EXPECT_EQ(url->queryValue("dup"), "1");
    // A name without '=' looks the same as a missing name through queryValue; only queryItems
    // shows that it was there.
    EXPECT_EQ(url->queryValue("flag"), std::nullopt);
    EXPECT_EQ(url->queryValue("empty"), "");
    EXPECT_EQ(url->queryValue("missing"), std::nullopt);
    EXPECT_TRUE(URL::parse("http://h/")->queryItems().empty());
    EXPECT_TRUE(URL::parse("http://h/?")->queryItems().empty());
    // The fragment never leaks into the last item.
    EXPECT_EQ(URL::parse("http://h/?a=1#b=2")->queryItems(), (std::vector<QueryItem>{{"a", "1"}}));
}

TEST(UrlTest, PercentEncodeAndDecode) {
    // The extra characters are left as they are, on top of letters, digits and "-._~".
    struct Case { std::string plain; std::string extra; std::string encoded; };
    // Escapes are made per UTF-8 byte, so the emoji becomes four of them. The last entry gives its
    // length because a plain literal would end at the NUL.
    const Case cases[] = {
        {"AZaz09-._~", "", "AZaz09-._~"},
        {"a b&c=d+e#f/g?h", "", "a%20b%26c%3Dd%2Be%23f%2Fg%3Fh"},
        {"商户", "", "%E5%95%86%E6%88%B7"},
        {"😀", "", "%F0%9F%98%80"},
        {"{\"k\":\"v\"}\n", "", "%7B%22k%22%3A%22v%22%7D%0A"},
        {"a/b:c?d&e", "/:?&", "a/b:c?d&e"},
        {"100%", "", "100%25"},
        {std::string("\0\x7f", 2), "", "%00%7F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URL::percentEncode(c.plain, c.extra), c.encoded) << c.plain;
        // Decoding needs no list of extra characters, since anything that is not an escape passes
        // through unchanged.
        EXPECT_EQ(URL::percentDecode(c.encoded), c.plain) << c.encoded;
    }
    EXPECT_EQ(URL::percentDecode("%e5%95%86"), "商");  // lower-case hex
    EXPECT_EQ(URL::percentDecode("a+b"), "a+b");        // '+' is not a space here
    // One bad escape fails the whole text, and so do well-formed escapes whose bytes are not
    // UTF-8: "%E5%95" is two bytes of a three-byte character.
    for (const char* bad : {"%", "%4", "%G0", "a%2", "%%", "%E5%95", "%FF"})
        EXPECT_EQ(URL::percentDecode(bad), std::nullopt) << bad;
}

TEST(UrlTest, QueryStringEncodesEveryNameAndValue) {
    const std::vector<QueryItem> items = {
        {"appid", "A1"}, {"flag", std::nullopt}, {"empty", ""}, {"a&b", "c=d+e f#g"}, {"name", "商户"},
    };
    const std::string text = URL::queryString(items);
    // An item without a value gets no '=', while an empty value keeps it ("flag" against
    // "empty="). That keeps the two apart when the text is parsed again.
    EXPECT_EQ(text, "appid=A1&flag&empty=&a%26b=c%3Dd%2Be%20f%23g&name=%E5%95%86%E6%88%B7");
    auto url = URL::parse("http://h/?" + text);
    ASSERT_TRUE(url.has_value());
    // The '&' inside the name "a&b" survives the round trip because it was written as %26.
    EXPECT_EQ(url->queryItems(), items);
    EXPECT_EQ(URL::queryString({}), "");
}

TEST(UrlTest, ResolvesReferences) {
    // The base has a path of several segments and a query, so the cases show which of them a
    // reference replaces.
    const auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base.has_value());
    struct Case { const char* reference; const char* expected; };
    // A relative path replaces what follows the last slash of the base: "g" turns /b/c/d;p into
    // /b/c/g. "?y" keeps the path, and "#s" keeps the query as well. Surplus ".." steps stop at
    // the root, so "../../../g" gives /g, and ".." removes a whole segment with its parameters, as
    // in "g;x=1/../y".
    const Case cases[] = {
        {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},      {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},             {"//g", "http://g"},            {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"},
        {"", "http://a/b/c/d;p?q"},       {".", "http://a/b/c/"},         {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},            {"../g", "http://a/b/g"},       {"../..", "http://a/"},
        {"../../../g", "http://a/g"},     {"/./g", "http://a/g"},         {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},        {"..g", "http://a/b/c/..g"},    {"./g/.", "http://a/b/c/g/"},
        {"g/../h", "http://a/b/c/h"},     {"g;x=1/../y", "http://a/b/c/y"},
        {"https://other:1/x/../y", "https://other:1/y"},
    };
    for (const auto& c : cases) {
        auto resolved = base->resolve(c.reference);
        ASSERT_TRUE(resolved.has_value()) << c.reference;
        EXPECT_EQ(resolved->string(), c.expected) << c.reference;
    }
    // The base has no path here, so a slash has to be put between the host and the reference.
    EXPECT_EQ(URL::parse("http://h:8080")->resolve("api/x")->string(), "http://h:8080/api/x");
    EXPECT_EQ(URL::parse("http://h:8080/base/")->resolve("api?x=1")->port(), 8080);
    EXPECT_FALSE(base->resolve("g h").has_value());  // the result must itself be a URL
}

}  // namespace
}  // namespace platform
