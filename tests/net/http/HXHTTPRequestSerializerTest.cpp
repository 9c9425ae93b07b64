// Request serialization: query and form encoding, escaping, default headers, multipart
// requests and copies.
#include <fstream>
#include <gtest/gtest.h>

#include "net/http/HXHTTPRequestSerializer.h"
#include "net/http/HXMultipartBodyStream.h"
#include "net/http/HXQueryStringPair.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

using namespace pos;
using platform::Json;

namespace {

// Drives the request serializer from parameters to the finished URL, form body or multipart
// stream, and checks headers, encodings and copies on the way. readAll opens a stream and drains
// it in pieces of up to 256 bytes, so multipart bodies can be compared as text. A stream is used
// up by reading, so a test that needs its content twice copies it first. The last two tests write
// a stream to a file and run the main run loop until the completion handler reports.
std::string readAll(platform::ByteInputStream& stream) {
    std::string out;
    uint8_t buffer[256];
    stream.open();
    while (true) {
        // A count of zero or below ends the loop, so only positive counts reach the cast to
        // size_t.
        long got = stream.read(buffer, sizeof buffer);
        if (got <= 0) break;
        out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
    return out;
}

}  // namespace

TEST(HXHTTPRequestSerializerTest, NestedParametersFlattenInKeyOrder) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    Json parameters = {{"b", 2}, {"a", {1, 2}}, {"c", {{"y", "x y"}, {"x", nullptr}}}};
    auto request = serializer->requestWithMethod("GET", "http://127.0.0.1/list", parameters);
    // Keys are sorted at each level, so "a" precedes "b" and "x" precedes "y", though the literal
    // lists them otherwise. List items keep their order and share the name "a[]". The null under
    // "x" leaves a bare "c[x]" without an equals sign.
    EXPECT_EQ(request.url, "http://127.0.0.1/list?a[]=1&a[]=2&b=2&c[x]&c[y]=x%20y");
    EXPECT_FALSE(request.httpBody);
}

TEST(HXHTTPRequestSerializerTest, PairEscapingTable) {
    struct Case {
        std::string field;
        // A missing value and a JSON null are separate inputs, but both produce the field name
        // alone.
        std::optional<Json> value;
        std::string expected;
    };
    // Brackets and the dot stay readable in a field name, while a space in it is escaped. In
    // values, "-._~" passes through and the reserved characters are escaped. The boolean true is
    // written as 1.
    const Case cases[] = {
        {"name", Json("a&b+c#d=e"), "name=a%26b%2Bc%23d%3De"},
        {"path", Json("/x?y:z;@!$()',*"), "path=%2Fx%3Fy%3Az%3B%40%21%24%28%29%27%2C%2A"},
        {"k[sub].v", Json("-._~"), "k[sub].v=-._~"},
        {"k[]", Json(true), "k[]=1"},
        {"n", Json(12), "n=12"},
        {"f", Json(1.5), "f=1.5"},
        {"t", Json("中"), "t=%E4%B8%AD"},
        {"bare", Json(nullptr), "bare"},
        {"none", std::nullopt, "none"},
        {"a b", Json("x\ny"), "a%20b=x%0Ay"},
    };
    for (const auto& c : cases) {
        // Encoding 4 is the one that the charset table further down pairs with utf-8.
        EXPECT_EQ(HXQueryStringPair(c.field, c.value).URLEncodedStringValueWithEncoding(4), c.expected) << c.field;
    }
}

TEST(HXHTTPRequestSerializerTest, MethodDecidesBetweenQueryAndBody) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    Json parameters = {{"q", "1"}};
    // A URL that already has a query is extended with "&"; otherwise the query starts with "?".
    EXPECT_EQ(serializer->requestWithMethod("GET", "http://h/p?x=0", parameters).url, "http://h/p?x=0&q=1");
    // The method is matched without regard to case, so "get" also puts its parameters in the URL.
    EXPECT_EQ(serializer->requestWithMethod("get", "http://h/p", parameters).url, "http://h/p?q=1");
    EXPECT_EQ(serializer->requestWithMethod("DELETE", "http://h/p", parameters).url, "http://h/p?q=1");
    // An empty object still counts as parameters: the "?" is added with nothing after it. The POST
    // at the end of this test likewise gets an empty body.
    EXPECT_EQ(serializer->requestWithMethod("GET", "http://h/p", Json::object()).url, "http://h/p?");

    platform::URLRequest original("http://h/p");
    original.httpMethod = "POST";
    original.setValue("text/plain", "Content-Type");
    auto post = serializer->requestBySerializingRequest(original, parameters, nullptr);
    EXPECT_EQ(post.url, "http://h/p");
    EXPECT_EQ(post.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(post.httpBody, platform::bytesFromString("q=1"));
    auto empty = serializer->requestWithMethod("POST", "http://h/p", Json::object());
    // This requires a body that is present with no bytes, since an absent optional does not equal
    // an empty vector.
    EXPECT_EQ(empty.httpBody, platform::Bytes{});
}

TEST(HXHTTPRequestSerializerTest, StringEncodingDecidesEscapesCharsetAndBody) {
    // The query, the form body and the charset it declares all follow the serializer's
    // encoding; a server decoding "é" as ISO Latin 1 must receive one byte, not two.
    struct Case {
        unsigned long encoding;
        std::string charset;
        std::string query;
    };
    // The character "é" is C3 A9 in UTF-8, A8 A6 in GB 18030 and the single byte E9 in ISO Latin
    // 1. Escaping therefore has to work on the encoded bytes, not on the original UTF-8.
    const Case cases[] = {
        {4, "utf-8", "t=%C3%A9%E4%B8%AD"},
        {0x80000632, "gb18030", "t=%A8%A6%D6%D0"},
        {5, "iso-8859-1", "t=%E9"},
    };
    for (const auto& c : cases) {
        auto serializer = HXHTTPRequestSerializer::serializer();
        serializer->stringEncoding = c.encoding;
        // ISO Latin 1 has no "中", so that row sends "é" alone.
        Json parameters = {{"t", c.encoding == 5 ? "é" : "é中"}};
        EXPECT_EQ(serializer->requestWithMethod("GET", "http://h/p", parameters).url, "http://h/p?" + c.query) << c.charset;
        auto post = serializer->requestWithMethod("POST", "http://h/p", parameters);
        EXPECT_EQ(post.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded; charset=" + c.charset);
        // The form body is the same text as the query, without the leading "?".
        EXPECT_EQ(post.httpBody, platform::bytesFromString(c.query)) << c.charset;
    }
    // A GB 18030 form of four bytes holds ASCII digits; they are escaped with the rest.
    EXPECT_EQ(HXQueryStringPair("k", Json("€")).URLEncodedStringValueWithEncoding(0x80000632), "k=%A2%E3");
    // The four bytes are 94 39 FC 36. Taken alone, 39 and 36 are the digits "9" and "6", yet the
    // result must read "%39" and "%36".
    EXPECT_EQ(HXQueryStringPair("k", Json("😀")).URLEncodedStringValueWithEncoding(0x80000632), "k=%94%39%FC%36");
}

TEST(HXHTTPRequestSerializerTest, MultipartValuesUseTheStringEncoding) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    serializer->stringEncoding = 5;
    Json parameters = {{"latin", "é"}, {"wide", "中"}};
    auto request = serializer->multipartFormRequestWithMethod("POST", "http://h/up", parameters, nullptr);
    ASSERT_TRUE(request.httpBodyStream);
    std::string body = readAll(*request.httpBodyStream);
    // Multipart values are written as raw bytes in the chosen encoding, without percent escapes,
    // so "é" is the one byte E9.
    EXPECT_NE(body.find("name=\"latin\"\r\n\r\n\xE9\r\n"), std::string::npos);
    // A value the encoding cannot represent makes no part.
    EXPECT_EQ(body.find("name=\"wide\""), std::string::npos);
}

TEST(HXHTTPRequestSerializerTest, DefaultHeadersNeverReplaceTheRequestsOwn) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    serializer->setValue("custom", "X-Default");
    // The request and the serializer both define X-Default, with different values, to show which
    // one wins.
    platform::URLRequest original("http://h/p");
    original.setValue("mine", "X-Default");
    auto request = serializer->requestBySerializingRequest(original, std::nullopt, nullptr);
    EXPECT_EQ(request.valueForHTTPHeaderField("X-Default"), "mine");
    // Nothing in the test sets these two headers, so they come from the defaults of a new
    // serializer.
    EXPECT_TRUE(request.valueForHTTPHeaderField("User-Agent"));
    EXPECT_TRUE(request.valueForHTTPHeaderField("Accept-Language"));
    EXPECT_FALSE(request.httpBody);
    // Passing no value removes a default header, and later requests go out without it.
    serializer->setValue(std::nullopt, "User-Agent");
    EXPECT_FALSE(serializer->requestWithMethod("GET", "http://h/", std::nullopt).valueForHTTPHeaderField("User-Agent"));
}

TEST(HXHTTPRequestSerializerTest, AcceptLanguageStopsAtTheSixthLanguage) {
    EXPECT_EQ(HXHTTPRequestSerializer::acceptLanguageValue({"zh-Hans", "en"}), "zh-Hans;q=1, en;q=0.9");
    // The weight falls by 0.1 per language from 1, so the sixth gets 0.5. The list ends there and
    // "g" and "h" are dropped.
    EXPECT_EQ(HXHTTPRequestSerializer::acceptLanguageValue({"a", "b", "c", "d", "e", "f", "g", "h"}),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
}

TEST(HXHTTPRequestSerializerTest, UserAgentIsTransliteratedToASCII) {
    // The scale is printed with two decimals, so 2 becomes "2.00".
    EXPECT_EQ(HXHTTPRequestSerializer::userAgentValue("Pos", "1.2", "iPhone", "8.1", 2), "Pos/1.2 (iPhone; iOS 8.1; Scale/2.00)");
    std::string agent = HXHTTPRequestSerializer::userAgentValue("Café收银", "1", "iPhone", "8", 1);
    // Read as unsigned char, because a signed char would make bytes from 0x80 upwards negative and
    // let them pass the check.
    for (unsigned char c : agent) EXPECT_LT(c, 0x80);
    // rfind with position 0 can match only at the start, so this is a prefix test: "é" has become
    // a plain "e".
    EXPECT_EQ(agent.rfind("Cafe", 0), 0u);
}

TEST(HXHTTPRequestSerializerTest, AuthorizationHeaders) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    // Basic credentials are the Base64 form of "user:"; the colon stays even when the password is
    // empty.
    serializer->setAuthorizationHeaderFieldWithUsername("user", "");
    EXPECT_EQ(headerValue(serializer->HTTPRequestHeaders(), "Authorization"), "Basic dXNlcjo=");
    // Both schemes use the same header field, so the token replaces the Basic value instead of
    // joining it.
    serializer->setAuthorizationHeaderFieldWithToken("abc");
    EXPECT_EQ(headerValue(serializer->HTTPRequestHeaders(), "Authorization"), "Token token=\"abc\"");
    serializer->clearAuthorizationHeader();
    EXPECT_FALSE(headerValue(serializer->HTTPRequestHeaders(), "Authorization"));
}

TEST(HXHTTPRequestSerializerTest, MultipartPartsAreNamedLikeQueryFields) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    Json parameters = {{"a", {{"b", "1"}}}, {"list", {"x"}}, {"none", nullptr}};
    bool called = false;
    // The block has already run when the call returns, so the flag can be checked without waiting.
    auto request = serializer->multipartFormRequestWithMethod("POST", "http://h/up", parameters,
                                                               [&called](HXMultipartFormData&) { called = true; });
    EXPECT_TRUE(called);
    ASSERT_TRUE(request.httpBodyStream);
    std::string body = readAll(*request.httpBodyStream);
    EXPECT_NE(body.find("name=\"a[b]\"\r\n\r\n1\r\n"), std::string::npos);
    EXPECT_NE(body.find("name=\"list[]\"\r\n\r\nx\r\n"), std::string::npos);
    // A null still makes a part, with an empty body, where a query would show only the bare name.
    EXPECT_NE(body.find("name=\"none\"\r\n\r\n\r\n"), std::string::npos);
}

TEST(HXHTTPRequestSerializerTest, CopyKeepsHeadersAndStyleButNotTheTimeout) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    serializer->timeoutInterval = 5;
    serializer->setValue("v", "X-Kept");
    // The block's text replaces the normal query encoding. The copy is later given {"a": 1} and
    // must still produce "custom=1".
    serializer->setQueryStringSerializationWithBlock([](const platform::URLRequest&, const Json&, HXErrorPtr*) {
        return std::optional<std::string>("custom=1");
    });
    auto copy = serializer->copy();
    // The copy has 60 although the original was set to 5.
    EXPECT_EQ(copy->timeoutInterval, 60);
    EXPECT_EQ(headerValue(copy->HTTPRequestHeaders(), "X-Kept"), "v");
    EXPECT_EQ(copy->requestWithMethod("GET", "http://h/", Json{{"a", 1}}).url, "http://h/?custom=1");
}

TEST(HXHTTPRequestSerializerTest, StreamIsCopiedIntoAFileAndDropped) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    auto request = serializer->multipartFormRequestWithMethod(
        "POST", "http://h/up", Json{{"k", "v"}},
        [](HXMultipartFormData& form) { form.appendPartWithFileData(platform::Bytes(3000, 'z'), "f", "f.bin", "x/y"); });
    // Copied before the request is handed on, because writing the file consumes the original
    // stream and the comparison at the end needs the same content.
    auto expected = std::static_pointer_cast<HXMultipartBodyStream>(request.httpBodyStream)->copy();
    auto file = platform::Paths::tmp() / "body.bin";
    bool done = false;
    HXErrorPtr failure;
    auto stripped = serializer->requestWithMultipartFormRequest(request, file.string(), [&](HXErrorPtr error) {
        failure = error;
        done = true;
    });
    // The returned request has lost its stream at once, before the completion handler has been
    // waited for.
    EXPECT_FALSE(stripped.httpBodyStream);
    // The handler reports through the main run loop, so the test must run it; the file is read
    // only after that.
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return done; }, platform::seconds(10)));
    EXPECT_FALSE(failure);
    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, readAll(*expected));
}

TEST(HXHTTPRequestSerializerTest, AFileThatCannotBeOpenedFailsTheStreamCopy) {
    auto serializer = HXHTTPRequestSerializer::serializer();
    auto request = serializer->multipartFormRequestWithMethod("POST", "http://h/up", Json{{"k", "v"}}, nullptr);
    // The parent folder does not exist, so opening the file for writing fails.
    auto file = platform::Paths::tmp() / "no-such-folder" / "body.bin";
    bool done = false;
    HXErrorPtr failure;
    serializer->requestWithMultipartFormRequest(request, file.string(), [&](HXErrorPtr error) {
        failure = error;
        done = true;
    });
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return done; }, platform::seconds(10)));
    // The completion handler must run on failure too, and with an error set, because the next line
    // dereferences it.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->localizedDescription, "The file could not be opened for writing.");
}
