// Serializers and the operation manager survive a keyed archive with their settings.
#include <gtest/gtest.h>

#include "net/http/HXCompoundResponseSerializer.h"
#include "net/http/HXHTTPRequestOperationManager.h"
#include "net/http/HXImageResponseSerializer.h"
#include "net/http/HXJSONRequestSerializer.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXKeyedArchive.h"
#include "net/http/HXPropertyListResponseSerializer.h"

using namespace pos;
using platform::Json;

// The archive is a plain Json object that encodeWithCoder fills in place.
// HXResponseSerializerWithCoder picks the class and hands back a base pointer, so the dynamic cast
// also checks the type: it gives null if another class came back.
TEST(HXKeyedArchiveTest, ResponseSerializersKeepTheirSettings) {
    auto json = HXJSONResponseSerializer::serializerWithReadingOptions(4);
    json->acceptableContentTypes = std::set<std::string>{"text/html"};
    // Clears the holder itself instead of storing an empty set, so the archive has to carry the
    // difference between no set and a set.
    json->acceptableStatusCodes.reset();
    Json archive = Json::object();
    json->encodeWithCoder(archive);
    auto decoded = std::dynamic_pointer_cast<HXJSONResponseSerializer>(HXResponseSerializerWithCoder(archive));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->readingOptions, 4u);
    EXPECT_EQ(decoded->acceptableContentTypes, (std::set<std::string>{"text/html"}));
    EXPECT_FALSE(decoded->acceptableStatusCodes);  // absent stays absent

    auto image = HXImageResponseSerializer::serializer();
    image->imageScale = 3.3;
    image->automaticallyInflatesResponseImage = false;
    auto plist = HXPropertyListResponseSerializer::serializerWithFormat(100, 2);
    // The order of this list matters, because the decoded members are read back by index: image at
    // 0, property list at 1.
    auto compound = HXCompoundResponseSerializer::compoundSerializerWithResponseSerializers({image, plist});
    Json compoundArchive = Json::object();
    compound->encodeWithCoder(compoundArchive);
    auto back = std::dynamic_pointer_cast<HXCompoundResponseSerializer>(HXResponseSerializerWithCoder(compoundArchive));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->responseSerializers.size(), 2u);
    auto backImage = std::dynamic_pointer_cast<HXImageResponseSerializer>(back->responseSerializers[0]);
    // 3.3 has no exact binary form, so the comparison is made in float and a scale that passed
    // through single precision still matches.
    EXPECT_FLOAT_EQ(static_cast<float>(backImage->imageScale), 3.3f);
    EXPECT_FALSE(backImage->automaticallyInflatesResponseImage);
    EXPECT_EQ(std::dynamic_pointer_cast<HXPropertyListResponseSerializer>(back->responseSerializers[1])->readOptions, 2u);

    // Both an unknown class name and a value that is no object give a null result, so callers test
    // the pointer and need no exception handling.
    EXPECT_FALSE(HXResponseSerializerWithCoder(Json{{"class", "Unknown"}}));
    EXPECT_FALSE(HXResponseSerializerWithCoder(Json("not an archive")));
}

TEST(HXKeyedArchiveTest, ManagerKeepsBaseURLAndSerializers) {
    HXHTTPRequestOperationManager manager(std::string("http://127.0.0.1:8092/tally"));
    auto request = HXJSONRequestSerializer::serializerWithWritingOptions(1);
    request->setValue("kept", "X-Archived");
    // Set to something other than 60, so that the value checked after decoding can't be this one
    // carried over.
    request->timeoutInterval = 5;
    manager.requestSerializer = request;
    manager.responseSerializer = HXHTTPResponseSerializer::serializer();
    auto decoded = HXHTTPRequestOperationManager::initWithCoder(manager.encodeWithCoder());
    // The base URL was given without a closing slash and comes back with one.
    EXPECT_EQ(decoded->baseURL(), "http://127.0.0.1:8092/tally/");
    auto decodedRequest = std::dynamic_pointer_cast<HXJSONRequestSerializer>(decoded->requestSerializer);
    ASSERT_TRUE(decodedRequest);
    EXPECT_EQ(decodedRequest->writingOptions, 1u);
    EXPECT_EQ(headerValue(decodedRequest->HTTPRequestHeaders(), "X-Archived"), "kept");
    EXPECT_EQ(decodedRequest->timeoutInterval, 60);  // not archived: the default again
    EXPECT_STREQ(decoded->responseSerializer->className(), "HXHTTPResponseSerializer");
}
