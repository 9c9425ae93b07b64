// The XML, property-list and image response serializers, and a compound of JSON and image.
#include <gtest/gtest.h>

#include "core/WebImageCodec.h"
#include "net/http/HXCompoundResponseSerializer.h"
#include "net/http/HXImageResponseSerializer.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXPropertyListResponseSerializer.h"
#include "net/http/HXXMLParserResponseSerializer.h"
#include "platform/graphics/Image.h"
#include "tests/support/BinaryPlistWriter.h"

using namespace pos;
using platform::Json;

namespace {

// Fills the headers directly, so deriveFromHeaders has to come last, once the content type it may
// work from is in place.
HXResponsePtr response(int status, const std::string& type) {
    auto made = std::make_shared<platform::HTTPURLResponse>();
    made->statusCode = status;
    made->headers["Content-Type"] = type;
    made->deriveFromHeaders();
    return made;
}

// Holds one value each of string, integer, real, boolean, array and data. AQI= is base64 for the
// bytes 1 and 2, and the Chinese name checks that UTF-8 survives.
const std::string kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>name</key><string>收银</string><key>count</key><integer>3</integer>"
    "<key>rate</key><real>0.5</real><key>on</key><true/><key>list</key><array><false/></array>"
    "<key>blob</key><data>AQI=</data></dict></plist>";

}  // namespace

TEST(HXOtherResponseSerializersTest, PropertyListDecoding) {
    auto serializer = HXPropertyListResponseSerializer::serializer();
    HXErrorPtr error;
    // The result is a std::any that holds a Json on success and is empty on failure, so has_value
    // must be checked before the cast, which would throw.
    std::any result = serializer->responseObjectForResponse(response(200, "application/x-plist"), platform::bytesFromString(kPlist), &error);
    ASSERT_TRUE(result.has_value());
    Json value = std::any_cast<Json>(result);
    EXPECT_EQ(value["name"], "收银");
    EXPECT_EQ(value["count"], 3);
    EXPECT_EQ(value["rate"], 0.5);
    EXPECT_EQ(value["on"], true);
    EXPECT_EQ(value["list"], Json::array({false}));
    // The cast to the plain vector limits the comparison to the bytes and leaves out the binary
    // subtype that the Json value may carry.
    EXPECT_EQ(static_cast<const std::vector<uint8_t>&>(value["blob"].get_binary()), (std::vector<uint8_t>{1, 2}));
    EXPECT_FALSE(error);
}

// The same list in the binary format decodes to the same values as the XML one; a damaged
// binary list is refused with the parse error.
TEST(HXOtherResponseSerializersTest, BinaryPropertyListsDecodeAsTheXmlOnes) {
    test::BinaryPlistWriter w;
    // The writer returns a number for each object it is given, and containers refer to their
    // members by it. The inner objects therefore have to be made before the array or dictionary
    // that lists them.
    const size_t list = w.array({w.boolean(false)});
    const std::vector<std::pair<size_t, size_t>> members = {
        {w.ascii("name"), w.utf16(u"收银")}, {w.ascii("count"), w.integer(3)}, {w.ascii("rate"), w.real(0.5)},
        {w.ascii("on"), w.boolean(true)},    {w.ascii("list"), list},         {w.ascii("blob"), w.data({1, 2})},
        {w.ascii("when"), w.date(0)},
    };
    const platform::Bytes binary = w.build(w.dictionary(members));
    // Cuts off the two closing tags, adds the date and closes the list again. The binary date 0
    // stands for the start of 2001, as binary lists count seconds from there.
    const std::string xml = kPlist.substr(0, kPlist.size() - std::string("</dict></plist>").size()) +
                            "<key>when</key><date>2001-01-01T00:00:00Z</date></dict></plist>";
    auto serializer = HXPropertyListResponseSerializer::serializer();
    HXErrorPtr error;
    const std::any fromBinary = serializer->responseObjectForResponse(response(200, "application/x-plist"), binary, &error);
    ASSERT_TRUE(fromBinary.has_value());
    EXPECT_FALSE(error);
    // Calls decode directly, without the response and its checks on status and content type.
    const auto fromXml = HXPropertyListResponseSerializer::decode(platform::bytesFromString(xml));
    ASSERT_TRUE(fromXml);
    EXPECT_EQ(std::any_cast<Json>(fromBinary), *fromXml);
    EXPECT_EQ(std::any_cast<Json>(fromBinary)["when"], "2001-01-01T00:00:00Z");

    // A binary list is read from the trailer at its very end, so losing one byte there makes the
    // whole list unreadable.
    platform::Bytes cut(binary.begin(), binary.end() - 1);
    EXPECT_FALSE(serializer->responseObjectForResponse(response(200, "application/x-plist"), cut, &error).has_value());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 3840);
}

TEST(HXOtherResponseSerializersTest, PropertyListTamperTable) {
    // Each body breaks one rule: nothing at all, a key without a value, a string in a key's place,
    // letters in a number, an empty number, an unknown element, two top values, a wrong root and
    // missing end tags. They must share one error code and give no partial result.
    const std::string cases[] = {
        "",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer></integer></plist>",
        "<plist><array><unknown/></array></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<other><string>a</string></other>",
        "<plist><dict><key>a</key><string>b</string>",
    };
    auto serializer = HXPropertyListResponseSerializer::serializer();
    for (const auto& body : cases) {
        HXErrorPtr error;
        std::any result = serializer->responseObjectForResponse(response(200, "application/x-plist"), platform::bytesFromString(body), &error);
        EXPECT_FALSE(result.has_value()) << body;
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->code, 3840) << body;
    }
    // The 200 nested arrays are properly closed, so the refusal comes from their depth and not
    // from their syntax. It keeps a small body from driving the decoder into very deep nesting.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    EXPECT_FALSE(HXPropertyListResponseSerializer::decode(platform::bytesFromString("<plist>" + deep + "</plist>")));
}

TEST(HXOtherResponseSerializersTest, XmlParserIsMadeOnTheBody) {
    auto serializer = HXXMLParserResponseSerializer::serializer();
    HXErrorPtr error;
    std::any result = serializer->responseObjectForResponse(response(200, "text/xml"), platform::bytesFromString("<a><b/></a>"), &error);
    // The serializer hands over a parser and not a document. Parsing happens when the caller calls
    // parse, so malformed XML would show up there.
    auto parser = std::any_cast<std::shared_ptr<HXXMLParser>>(result);
    platform::Error parseError;
    auto document = parser->parse(&parseError);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->rootElement()->name(), "a");
    // The body is well-formed, so it is the content type alone that gets this response refused.
    EXPECT_FALSE(serializer->responseObjectForResponse(response(200, "text/html"), platform::bytesFromString("<a/>"), &error).has_value());
    EXPECT_EQ(error->code, -1016);
}

TEST(HXOtherResponseSerializersTest, ImagesAndTheCompoundOfJsonAndImage) {
    // The codec is set through a static call, so the test installs its own functions and does not
    // count on another test having run first.
    WebImageCodec::install([](const platform::Bytes& data) { return platform::Image::fromData(data); },
                           [](const platform::Image& image) { return image.pngData(); });
    // Four bytes for each of the 2 by 3 pixels, 24 in all.
    platform::Bytes png = *platform::Image::fromPixels(2, 3, std::vector<uint8_t>(2 * 3 * 4, 0x80))->pngData();
    // JSON stands first, so the PNG response has to get past a serializer that does not take it
    // before it reaches the image one.
    auto compound = HXCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {HXJSONResponseSerializer::serializer(), HXImageResponseSerializer::serializer()});
    HXErrorPtr error;
    std::any image = compound->responseObjectForResponse(response(200, "image/png"), png, &error);
    auto decoded = std::any_cast<std::shared_ptr<platform::Image>>(image);
    EXPECT_EQ(decoded->pixelHeight(), 3);
    EXPECT_FALSE(error);
    // Neither member takes text/plain. The compound then returns the raw bytes and reports no
    // error, so callers must be ready for Bytes as well as a decoded type.
    std::any text = compound->responseObjectForResponse(response(200, "text/plain"), platform::bytesFromString("plain"), &error);
    EXPECT_EQ(std::any_cast<platform::Bytes>(text), platform::bytesFromString("plain"));
    EXPECT_FALSE(error);
    // Status and type are fine here; the bytes are what can't be decoded, and the result is empty.
    EXPECT_FALSE(HXImageResponseSerializer::serializer()
                     ->responseObjectForResponse(response(200, "image/png"), platform::bytesFromString("not png"), &error)
                     .has_value());
}

// The image comes back at the serializer's scale, its size in points the pixels over it, on
// both the inflating and the plain road.
TEST(HXOtherResponseSerializersTest, ImagesTakeTheSerializersScale) {
    WebImageCodec::install([](const platform::Bytes& data) { return platform::Image::fromData(data); },
                           [](const platform::Image& image) { return image.pngData(); });
    const platform::Bytes png = *platform::Image::fromPixels(20, 10, std::vector<uint8_t>(20 * 10 * 4, 0x80))->pngData();
    for (const bool inflates : {true, false}) {
        for (const double scale : {1.0, 2.0, 3.0}) {
            // Names the combination in a failure message, as the same checks run for six of them.
            SCOPED_TRACE(std::string(inflates ? "inflating" : "plain") + " at scale " + std::to_string(scale));
            auto serializer = HXImageResponseSerializer::serializer();
            serializer->imageScale = scale;
            serializer->automaticallyInflatesResponseImage = inflates;
            HXErrorPtr error;
            // An empty result makes this any_cast throw, so a failed decoding ends the test here
            // and not at the null check.
            const auto image = std::any_cast<std::shared_ptr<platform::Image>>(
                serializer->responseObjectForResponse(response(200, "image/png"), png, &error));
            ASSERT_TRUE(image);
            EXPECT_FALSE(error);
            EXPECT_EQ(image->scale(), scale);
            EXPECT_EQ(image->pixelWidth(), 20);
            // The pixels stay at 20 by 10 while the points shrink: at scale 2 the size is 10 by 5.
            // At scale 3 the quotient is not exact, so equality needs size() to arrive at the same
            // double.
            EXPECT_EQ(image->size().width, 20 / scale);
            EXPECT_EQ(image->size().height, 10 / scale);
        }
    }
}
