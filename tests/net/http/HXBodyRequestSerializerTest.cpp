// The JSON and property-list request serializers: bodies for body methods, queries for
// the others, and the header rules.
#include <gtest/gtest.h>

#include "net/http/HXJSONRequestSerializer.h"
#include "net/http/HXPropertyListRequestSerializer.h"

using namespace pos;
using platform::Json;

namespace {

platform::URLRequest requestFor(const std::string& method) {
    platform::URLRequest request("http://h/api");
    request.httpMethod = method;
    request.setValue("mine", "User-Agent");
    request.setValue("text/plain", "Content-Type");
    return request;
}

}  // namespace

TEST(HXBodyRequestSerializerTest, GetKeepsParametersInTheQuery) {
    Json parameters = {{"a", 1}};
    for (const std::shared_ptr<HXHTTPRequestSerializer>& serializer :
         {std::shared_ptr<HXHTTPRequestSerializer>(HXJSONRequestSerializer::serializer()),
          std::shared_ptr<HXHTTPRequestSerializer>(HXPropertyListRequestSerializer::serializer())}) {
        auto request = serializer->requestBySerializingRequest(requestFor("GET"), parameters, nullptr);
        EXPECT_EQ(request.url, "http://h/api?a=1");
        EXPECT_FALSE(request.httpBody);
    }
}

TEST(HXBodyRequestSerializerTest, JsonBodies) {
    auto serializer = HXJSONRequestSerializer::serializer();
    auto request = serializer->requestBySerializingRequest(requestFor("POST"), Json{{"a", 1}, {"b", "x"}}, nullptr);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.valueForHTTPHeaderField("User-Agent"), "mine");  // the request's own header stays
    EXPECT_EQ(request.httpBody, platform::bytesFromString("{\"a\":1,\"b\":\"x\"}"));
    serializer->writingOptions = 1;
    auto pretty = serializer->requestBySerializingRequest(requestFor("PUT"), Json{{"a", 1}}, nullptr);
    EXPECT_EQ(pretty.httpBody, platform::bytesFromString("{\n  \"a\": 1\n}"));
    auto none = serializer->requestBySerializingRequest(requestFor("POST"), std::nullopt, nullptr);
    EXPECT_EQ(none.valueForHTTPHeaderField("Content-Type"), "text/plain");
    EXPECT_FALSE(none.httpBody);
    HXErrorPtr error;
    auto bad = serializer->requestBySerializingRequest(requestFor("POST"), Json{{"t", std::string("\xff")}}, &error);
    EXPECT_FALSE(bad.httpBody);
    EXPECT_TRUE(error);
    EXPECT_EQ(std::dynamic_pointer_cast<HXJSONRequestSerializer>(serializer->copy())->writingOptions, 1u);
}

TEST(HXBodyRequestSerializerTest, PropertyListBodies) {
    auto serializer = HXPropertyListRequestSerializer::serializer();
    auto request = serializer->requestBySerializingRequest(requestFor("POST"), Json{{"n", 2}, {"s", "a<b"}, {"l", {true}}}, nullptr);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    std::string body = platform::stringFromBytes(*request.httpBody);
    EXPECT_NE(body.find("<key>n</key>\n\t<integer>2</integer>"), std::string::npos);
    EXPECT_NE(body.find("<string>a&lt;b</string>"), std::string::npos);
    EXPECT_NE(body.find("<array>\n\t\t<true/>\n\t</array>"), std::string::npos);
    HXErrorPtr error;
    auto none = serializer->requestBySerializingRequest(requestFor("POST"), std::nullopt, &error);
    EXPECT_EQ(none.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    EXPECT_FALSE(none.httpBody);
    EXPECT_TRUE(error);
    EXPECT_EQ(HXPropertyListRequestSerializer::serializerWithFormat(0, 0)->format, 0u);
}
