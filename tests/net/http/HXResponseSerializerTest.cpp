// Response validation and JSON decoding: status codes, content types, charsets, bare
// values, empty bodies and the error chain; the compound serializer.
#include <gtest/gtest.h>

#include "net/http/HXCompoundResponseSerializer.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "platform/foundation/TextEncoding.h"

using namespace pos;
using platform::Json;

namespace {

// Builds the response the tests feed to the serializers. An empty content type leaves the header
// out altogether rather than sending it blank. deriveFromHeaders comes last because it works from
// the headers, so a header added after it would not be taken into account.
HXResponsePtr hXResponseSerializerResponse(int status, const std::string& contentType) {
    auto made = std::make_shared<platform::HTTPURLResponse>();
    made->url = "http://127.0.0.1/x";
    made->statusCode = status;
    if (!contentType.empty()) made->headers["Content-Type"] = contentType;
    made->deriveFromHeaders();
    return made;
}

}  // namespace

// Checks the result and the error separately, because one call may give both, either or neither. A
// 500 whose body is valid JSON yields the decoded object together with error -1011, while a single
// space yields no object and no error.
TEST(HXResponseSerializerTest, JsonDecodingTable) {
    struct Case {
        const char* name;
        int status;
        std::string type;
        std::string body;
        // Row "bare number allowed" passes 4 and gets Json(1) from the body "1". The same body
        // with 0 gives error 3840, so this value decides whether a top-level value that is neither
        // object nor array is accepted.
        unsigned long options;
        std::optional<Json> object;  // nothing: no result
        std::optional<long> errorCode;
        // Code of the error chained beneath the outer one. Nothing means that the outer error must
        // stand alone, which is checked as strictly as a code would be.
        std::optional<long> underlyingCode;
    };
    // The later failure ends up outermost. A 404 with text/plain gives -1011 for the status with
    // -1016 for the type beneath it, and a 503 with the body "{" gives 3840 from the parser with
    // -1011 beneath. The type counts only when there are bytes: application/json is refused with a
    // body but passes without error when the body is empty.
    const Case cases[] = {
        {"json labelled html", 200, "text/html", "{\"a\":1}", 4, Json{{"a", 1}}, std::nullopt, std::nullopt},
        {"json type refused", 200, "application/json", "{\"a\":1}", 4, std::nullopt, -1016, std::nullopt},
        {"server error still decoded", 500, "text/html", "{\"a\":1}", 4, Json{{"a", 1}}, -1011, std::nullopt},
        {"404 with wrong type", 404, "text/plain", "oops", 4, std::nullopt, -1011, -1016},
        {"single space", 200, "text/html", " ", 4, std::nullopt, std::nullopt, std::nullopt},
        {"empty body", 200, "text/html", "", 4, std::nullopt, std::nullopt, std::nullopt},
        {"wrong type, empty body", 200, "application/json", "", 4, std::nullopt, std::nullopt, std::nullopt},
        {"bare number allowed", 200, "text/html", "1", 4, Json(1), std::nullopt, std::nullopt},
        {"bare number refused", 200, "text/html", "1", 0, std::nullopt, 3840, std::nullopt},
        {"not json", 200, "text/html", "<html>", 4, std::nullopt, 3840, std::nullopt},
        {"null kept", 200, "text/html", "{\"a\":null}", 4, Json{{"a", nullptr}}, std::nullopt, std::nullopt},
        {"parse error over status error", 503, "text/html", "{", 4, std::nullopt, 3840, -1011},
    };
    for (const auto& c : cases) {
        auto serializer = HXJSONResponseSerializer::serializerWithReadingOptions(c.options);
        // Replaces the default set, so text/html becomes acceptable and application/json becomes
        // the refused type. That shows the set is consulted, not a built-in idea of what JSON is
        // labelled.
        serializer->acceptableContentTypes = std::set<std::string>{"text/html"};
        // Fresh for every row: a success is recognised by the pointer still being null, so an
        // error left from the row before would fail the next one.
        HXErrorPtr error;
        std::any result = serializer->responseObjectForResponse(hXResponseSerializerResponse(c.status, c.type), platform::bytesFromString(c.body), &error);
        if (c.object) {
            // Must stop here when there is no result, since any_cast on an empty std::any throws.
            // An ASSERT returns from the whole test, so the remaining rows are not run after it
            // fails.
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(std::any_cast<Json>(result), *c.object) << c.name;
        } else {
            EXPECT_FALSE(result.has_value()) << c.name;
        }
        // Presence has to agree in both directions before the code is compared. Otherwise the next
        // block would dereference an empty optional when an unexpected error turns up.
        ASSERT_EQ(error != nullptr, c.errorCode.has_value()) << c.name;
        if (error) {
            EXPECT_EQ(error->code, *c.errorCode) << c.name;
            ASSERT_EQ(error->underlying != nullptr, c.underlyingCode.has_value()) << c.name;
            if (error->underlying) {
                EXPECT_EQ(error->underlying->code, *c.underlyingCode) << c.name;
            }
        }
    }
}

// A member answer of nested arrays: within the parser's bound it is handed out (and copied
// on the way); past it, however deep, it is refused with an error that says why.
TEST(HXResponseSerializerTest, NestingDepthTable) {
    const int bound = platform::kJsonMaxDepth;
    // Both sides of the limit are tried, the bound itself still being accepted. The depth of
    // 200000 shows that refusal does not depend on being just one level over.
    const std::pair<int, bool> cases[] = {{bound - 1, true}, {bound, true}, {bound + 1, false}, {200000, false}};
    auto serializer = HXJSONResponseSerializer::serializerWithReadingOptions(HXJSONResponseSerializer::AllowFragments);
    serializer->acceptableContentTypes = std::set<std::string>{"text/html"};
    for (const auto& [depth, accepted] : cases) {
        SCOPED_TRACE(depth);
        // Opens and closes the same number of arrays, so the text is well formed at every depth; a
        // depth of 3 gives "[[[]]]". Depth is therefore the one reason for refusing it.
        const std::string body = std::string(depth, '[') + std::string(depth, ']');
        HXErrorPtr error;
        std::any result = serializer->responseObjectForResponse(hXResponseSerializerResponse(200, "text/html"),
                                                                platform::bytesFromString(body), &error);
        EXPECT_EQ(result.has_value(), accepted);
        if (accepted) {
            EXPECT_FALSE(error);
            EXPECT_TRUE(std::any_cast<Json>(result).is_array());
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, 3840);
        // The text quotes the bound and not the depth met, so bound + 1 and 200000 must produce
        // the same message.
        EXPECT_EQ(error->localizedDescription, "The data couldn't be read because its arrays and objects nest deeper than " +
                                                   std::to_string(bound) + " levels.");
    }
}

// The default serializer accepts neither the status 404 nor text/plain, so one call fails both
// checks. The status error is the outer one and carries the failing URL and response; the type
// error sits beneath it.
TEST(HXResponseSerializerTest, ValidationMessagesNameTheTypeAndTheStatus) {
    auto serializer = HXJSONResponseSerializer::serializer();
    HXErrorPtr error;
    serializer->responseObjectForResponse(hXResponseSerializerResponse(404, "text/plain"), platform::bytesFromString("x"), &error);
    ASSERT_TRUE(error && error->underlying);
    EXPECT_EQ(error->localizedDescription, "Request failed: not found (404)");
    EXPECT_EQ(error->underlying->localizedDescription, "Request failed: unacceptable content-type: text/plain");
    EXPECT_EQ(error->failingURL, "http://127.0.0.1/x");
    EXPECT_EQ(error->failingResponse->statusCode, 404);
}

TEST(HXResponseSerializerTest, CharsetOfTheResponseDecidesTheDecoding) {
    auto serializer = HXJSONResponseSerializer::serializer();
    // The GB 18030 bytes of the Chinese text are not valid UTF-8. Decoding with the wrong set
    // therefore fails outright instead of giving garbled text, which is what lets the later steps
    // tell the encodings apart.
    platform::Bytes gb = platform::TextEncoding::toGB18030("{\"msg\":\"登录成功\"}");
    HXErrorPtr error;
    std::any result = serializer->responseObjectForResponse(hXResponseSerializerResponse(200, "application/json; charset=GB2312"), gb, &error);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::any_cast<Json>(result)["msg"], "登录成功");
    // An unknown charset falls back to UTF-8, where these bytes are not text.
    error.reset();
    result = serializer->responseObjectForResponse(hXResponseSerializerResponse(200, "application/json; charset=x-unknown"), gb, &error);
    EXPECT_FALSE(result.has_value());
    // ...the serializer's own encoding, that is: one set to GB 18030 reads the same bytes,
    // named by no charset or by an unknown one, while a named charset still wins.
    serializer->stringEncoding = 0x80000632;
    for (const char* type : {"application/json", "application/json; charset=x-unknown"}) {
        error.reset();
        result = serializer->responseObjectForResponse(hXResponseSerializerResponse(200, type), gb, &error);
        ASSERT_TRUE(result.has_value()) << type;
        EXPECT_EQ(std::any_cast<Json>(result)["msg"], "登录成功");
        EXPECT_FALSE(error);
    }
    error.reset();
    result = serializer->responseObjectForResponse(hXResponseSerializerResponse(200, "application/json; charset=utf-8"), gb, &error);
    EXPECT_FALSE(result.has_value());
}

// A result from the base serializer is no sign of success: a 500 hands back the raw bytes and sets
// the error as well, so a caller has to look at the error.
TEST(HXResponseSerializerTest, BaseSerializerReturnsTheBytesWhateverTheVerdict) {
    auto serializer = HXHTTPResponseSerializer::serializer();
    HXErrorPtr error;
    std::any result = serializer->responseObjectForResponse(hXResponseSerializerResponse(500, "text/plain"), platform::bytesFromString("raw"), &error);
    EXPECT_EQ(std::any_cast<platform::Bytes>(result), platform::bytesFromString("raw"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1011);
    // Not an HTTP hXResponseSerializerResponse: accepted as it is.
    error.reset();
    EXPECT_TRUE(serializer->validateResponse(nullptr, std::nullopt, &error));
}

// The compound asks its JSON member first. For "[1]" as application/json the member answers with
// the array; for text/plain it refuses, and the caller gets the untouched bytes.
TEST(HXResponseSerializerTest, CompoundKeepsTheFirstResultElseTheBytes) {
    auto compound = HXCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {HXJSONResponseSerializer::serializer()});
    HXErrorPtr error;
    std::any json = compound->responseObjectForResponse(hXResponseSerializerResponse(200, "application/json"), platform::bytesFromString("[1]"), &error);
    EXPECT_EQ(std::any_cast<Json>(json), Json::array({1}));
    EXPECT_FALSE(error);
    // The same error variable is passed without a reset, the first call having left it null. It
    // must stay null here too: a member's refusal is not reported when the bytes are handed out
    // instead.
    std::any bytes = compound->responseObjectForResponse(hXResponseSerializerResponse(200, "text/plain"), platform::bytesFromString("hello"), &error);
    EXPECT_EQ(std::any_cast<platform::Bytes>(bytes), platform::bytesFromString("hello"));
    EXPECT_FALSE(error);
}

TEST(HXResponseSerializerTest, CopiesKeepOnlyTheSubclassSettings) {
    auto serializer = HXJSONResponseSerializer::serializerWithReadingOptions(4);
    serializer->acceptableContentTypes = std::set<std::string>{"text/html"};
    // The copy comes back through a more general type, so the cast also proves that the copy is
    // still a JSON serializer. It keeps the reading options of 4 but has the class's default
    // content types, not the text/html set on the original.
    auto copy = std::dynamic_pointer_cast<HXJSONResponseSerializer>(serializer->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->readingOptions, 4u);
    EXPECT_EQ(copy->acceptableContentTypes, (std::set<std::string>{"application/json", "text/json", "text/javascript"}));
}
