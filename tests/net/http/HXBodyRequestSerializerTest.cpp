// The JSON and property-list request serializers: bodies for body methods, queries for
// the others, and the header rules.
#include <gtest/gtest.h>

#include <limits>

#include "net/http/HXJSONRequestSerializer.h"
#include "net/http/HXPropertyListRequestSerializer.h"
#include "net/http/HXPropertyListWriter.h"
#include "platform/foundation/BinaryPropertyList.h"

using namespace pos;
using platform::Json;

namespace {

// Runs the JSON and property-list serializers on a prepared request and checks the URL, body,
// headers and error that result. requestFor sets User-Agent and Content-Type beforehand, so a test
// can tell whether a serializer kept or replaced a header. A GET keeps its parameters in the URL,
// while POST and PUT turn them into a body. When the parameters cannot be written, the request
// comes back without a body and the error goes into the caller's out-slot.
platform::URLRequest requestFor(const std::string& method) {
    platform::URLRequest request("http://h/api");
    request.httpMethod = method;
    request.setValue("mine", "User-Agent");
    request.setValue("text/plain", "Content-Type");
    return request;
}

// The serializer() factory used elsewhere writes XML, as the tags in PropertyListBodies show, so
// tests of the binary form go through this helper.
std::shared_ptr<HXPropertyListRequestSerializer> binaryPlist() {
    return HXPropertyListRequestSerializer::serializerWithFormat(HXPropertyListWriter::kBinaryFormat, 0);
}

}  // namespace

TEST(HXBodyRequestSerializerTest, GetKeepsParametersInTheQuery) {
    Json parameters = {{"a", 1}};
    // Both pointers are converted to the base type because a braced list in a range-for needs one
    // common element type.
    for (const std::shared_ptr<HXHTTPRequestSerializer>& serializer :
         {std::shared_ptr<HXHTTPRequestSerializer>(HXJSONRequestSerializer::serializer()),
          std::shared_ptr<HXHTTPRequestSerializer>(HXPropertyListRequestSerializer::serializer())}) {
        // The null last argument means the caller wants no error reported.
        auto request = serializer->requestBySerializingRequest(requestFor("GET"), parameters, nullptr);
        EXPECT_EQ(request.url, "http://h/api?a=1");
        EXPECT_FALSE(request.httpBody);
    }
}

TEST(HXBodyRequestSerializerTest, JsonBodies) {
    auto serializer = HXJSONRequestSerializer::serializer();
    auto request = serializer->requestBySerializingRequest(requestFor("POST"), Json{{"a", 1}, {"b", "x"}}, nullptr);
    // The serializer overwrites the "text/plain" that requestFor put there, because the body is
    // now JSON.
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.valueForHTTPHeaderField("User-Agent"), "mine");  // the request's own header stays
    EXPECT_EQ(request.httpBody, platform::bytesFromString("{\"a\":1,\"b\":\"x\"}"));
    // The option stays set on this serializer, so it affects the calls below and is what the copy
    // check at the end looks for. With 1 the body gains line breaks and a two-space indent.
    serializer->writingOptions = 1;
    auto pretty = serializer->requestBySerializingRequest(requestFor("PUT"), Json{{"a", 1}}, nullptr);
    EXPECT_EQ(pretty.httpBody, platform::bytesFromString("{\n  \"a\": 1\n}"));
    // Without parameters the JSON serializer leaves the request alone: Content-Type is still
    // "text/plain" and there is no error to report. The property-list serializer behaves
    // differently.
    auto none = serializer->requestBySerializingRequest(requestFor("POST"), std::nullopt, nullptr);
    EXPECT_EQ(none.valueForHTTPHeaderField("Content-Type"), "text/plain");
    EXPECT_FALSE(none.httpBody);
    HXErrorPtr error;
    // The byte 0xFF never occurs in valid UTF-8, so this text has no JSON form and the body must
    // be missing.
    auto bad = serializer->requestBySerializingRequest(requestFor("POST"), Json{{"t", std::string("\xff")}}, &error);
    EXPECT_FALSE(bad.httpBody);
    EXPECT_TRUE(error);
    // copy() is reached through the base type here, so the cast both confirms that the copy is
    // still a JSON serializer and gives access to writingOptions.
    EXPECT_EQ(std::dynamic_pointer_cast<HXJSONRequestSerializer>(serializer->copy())->writingOptions, 1u);
}

TEST(HXBodyRequestSerializerTest, PropertyListBodies) {
    auto serializer = HXPropertyListRequestSerializer::serializer();
    auto request = serializer->requestBySerializingRequest(requestFor("POST"), Json{{"n", 2}, {"s", "a<b"}, {"l", {true}}}, nullptr);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    std::string body = platform::stringFromBytes(*request.httpBody);
    // Members of the top dictionary are indented by one tab, and the items of a nested array by
    // two, which is why the array check below expects "\n\t\t<true/>".
    EXPECT_NE(body.find("<key>n</key>\n\t<integer>2</integer>"), std::string::npos);
    EXPECT_NE(body.find("<string>a&lt;b</string>"), std::string::npos);
    EXPECT_NE(body.find("<array>\n\t\t<true/>\n\t</array>"), std::string::npos);
    HXErrorPtr error;
    // Missing parameters are an error for this serializer: it still sets its own Content-Type, but
    // gives no body and fills the error.
    auto none = serializer->requestBySerializingRequest(requestFor("POST"), std::nullopt, &error);
    EXPECT_EQ(none.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    EXPECT_FALSE(none.httpBody);
    EXPECT_TRUE(error);
    // A format passed to the factory is stored unchanged.
    EXPECT_EQ(HXPropertyListRequestSerializer::serializerWithFormat(0, 0)->format, 0u);
}

// Parameters sent in the binary format: each value at its ends reads back from the body.
TEST(HXBodyRequestSerializerTest, BinaryPropertyListBodies) {
    using platform::PropertyList;
    // The integers sit at the ends of the signed 64-bit range. "unsigned" holds
    // 9223372036854775807, the largest unsigned value that still fits a signed integer. The list
    // adds an empty dictionary and an empty array, which must not vanish.
    const Json parameters{
        {"low", std::numeric_limits<int64_t>::min()},
        {"high", std::numeric_limits<int64_t>::max()},
        {"unsigned", uint64_t(std::numeric_limits<int64_t>::max())},
        {"rate", 0.1},
        {"name", "收款 <&>"},
        {"on", true},
        {"blob", Json::binary({0x00, 0xFF})},
        {"list", Json::array({Json::object(), Json::array(), false})},
    };
    HXErrorPtr error;
    auto request = binaryPlist()->requestBySerializingRequest(requestFor("POST"), parameters, &error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(request.httpBody);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    platform::Error readError;
    const auto read = platform::BinaryPropertyList::parse(*request.httpBody, &readError);
    // An assertion rather than an expectation, since the comparison below dereferences the parsed
    // value.
    ASSERT_TRUE(read) << readError.description;
    // The format does not keep JSON's split between signed and unsigned, so "unsigned" reads back
    // as the same integer as "high". The real 0.1 must return exactly, and the blob as bytes
    // rather than text.
    EXPECT_EQ(*read, PropertyList(PropertyList::Dictionary{
                         {"low", PropertyList(std::numeric_limits<long long>::min())},
                         {"high", PropertyList(std::numeric_limits<long long>::max())},
                         {"unsigned", PropertyList(std::numeric_limits<long long>::max())},
                         {"rate", PropertyList(0.1)},
                         {"name", PropertyList("收款 <&>")},
                         {"on", PropertyList(true)},
                         {"blob", PropertyList(platform::Bytes{0x00, 0xFF})},
                         {"list", PropertyList(PropertyList::Array{PropertyList(PropertyList::Dictionary{}),
                                                                   PropertyList(PropertyList::Array{}), PropertyList(false)})},
                     }));
    // A copy that lost the format would write something other than these bytes, so equal bodies
    // show that copy() carries it over.
    EXPECT_EQ(binaryPlist()->copy()->requestBySerializingRequest(requestFor("POST"), parameters, nullptr).httpBody,
              request.httpBody);
}

// Values the writers have no form for: no body, and the writer's error in the out-slot.
TEST(HXBodyRequestSerializerTest, UnwritableValuesFailWithTheWritersError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The serializer is held by its base type so that JSON, XML and binary rows can share one
    // loop.
    struct Case {
        const char* name;
        std::shared_ptr<HXHTTPRequestSerializer> serializer;
        Json parameters;
    };
    // JSON needs a list or an object at the top, and has no form for NaN or infinity. "\xc3" opens
    // a two-byte UTF-8 sequence that never ends. The largest uint64_t, 18446744073709551615, is
    // beyond the signed limit of 9223372036854775807. The text with a NUL passes its length 3,
    // because the constructor would otherwise stop at "a".
    const Case cases[] = {
        {"JSON top-level number", HXJSONRequestSerializer::serializer(), Json(5)},
        {"JSON top-level text", HXJSONRequestSerializer::serializer(), Json("text")},
        {"JSON top-level null", HXJSONRequestSerializer::serializer(), Json(nullptr)},
        {"JSON NaN member", HXJSONRequestSerializer::serializer(), Json{{"a", nan}}},
        {"JSON infinity in a list", HXJSONRequestSerializer::serializer(), Json{{"a", Json::array({1, infinity})}}},
        {"JSON text not UTF-8", HXJSONRequestSerializer::serializer(), Json{{"t", std::string("\xff")}}},
        {"plist control character", HXPropertyListRequestSerializer::serializer(), Json{{"s", std::string("a\x01z")}}},
        {"plist control character in a key", HXPropertyListRequestSerializer::serializer(), Json{{std::string("k\x1f"), 1}}},
        {"plist text not UTF-8", HXPropertyListRequestSerializer::serializer(), Json{{"s", std::string("\xc3")}}},
        {"plist null member", HXPropertyListRequestSerializer::serializer(), Json{{"s", nullptr}}},
        {"binary plist null member", binaryPlist(), Json{{"s", nullptr}}},
        {"binary plist top-level null", binaryPlist(), Json(nullptr)},
        {"binary plist unsigned past int64", binaryPlist(), Json{{"n", std::numeric_limits<uint64_t>::max()}}},
        {"binary plist NUL in text", binaryPlist(), Json{{"s", std::string("a\0b", 3)}}},
        {"binary plist text not UTF-8", binaryPlist(), Json::array({std::string("\xc3")})},
        {"binary plist unknown format", HXPropertyListRequestSerializer::serializerWithFormat(300, 0), Json{{"n", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HXErrorPtr error;
        auto request = c.serializer->requestBySerializingRequest(requestFor("POST"), c.parameters, &error);
        EXPECT_FALSE(request.httpBody);
        // The next two lines dereference the error, so the test has to stop here when none was
        // set.
        ASSERT_TRUE(error);
        // Domain and code are the same for all rows, whichever serializer or value failed.
        EXPECT_EQ(error->domain, "NSCocoaErrorDomain");
        EXPECT_EQ(error->code, 3851);
    }
}

// What the writers can hold still goes through: a top-level list, finite reals, and the
// three control characters XML allows.
TEST(HXBodyRequestSerializerTest, WritableEdgeValuesStillMakeABody) {
    // One slot serves both calls and is checked once at the end, so an error left by either would
    // show there.
    HXErrorPtr error;
    auto list = HXJSONRequestSerializer::serializer()->requestBySerializingRequest(requestFor("POST"), Json::array({1.5, "x"}), &error);
    EXPECT_EQ(list.httpBody, platform::bytesFromString("[1.5,\"x\"]"));
    auto plist = HXPropertyListRequestSerializer::serializer()->requestBySerializingRequest(
        requestFor("POST"), Json{{"s", "a\tb\nc\rd"}}, &error);
    ASSERT_TRUE(plist.httpBody);
    // Tab, line feed and carriage return appear in the XML as raw characters, not as character
    // references.
    EXPECT_NE(platform::stringFromBytes(*plist.httpBody).find("<string>a\tb\nc\rd</string>"), std::string::npos);
    EXPECT_FALSE(error);
}
