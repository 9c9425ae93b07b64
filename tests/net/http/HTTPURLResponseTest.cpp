// The response header fields the loading system derives, including malformed ones.
#include <gtest/gtest.h>

#include "platform/network/URLResponse.h"

using platform::HTTPURLResponse;

// Feeds header pairs through deriveFromHeaders and checks the MIME type, charset and length that
// come out, one table row at a time on a fresh response.
TEST(HTTPURLResponseTest, ContentTypeAndLengthTable) {
    struct Case {
        std::string contentType;
        std::string contentLength;
        std::string mime;
        std::optional<std::string> charset;
        long long length;
    };
    const Case cases[] = {
        {"text/html;charset=UTF-8", "12", "text/html", "UTF-8", 12},
        {"Text/HTML ; Charset=\"gb2312\"", "0", "text/html", "gb2312", 0},
        {"application/json; boundary=x; charset=utf-8", "-5", "application/json", "utf-8", -1},
        {"", "abc", "", std::nullopt, -1},
        {";;;", "12abc", "", std::nullopt, -1},
        {"text/plain", " 42 ", "text/plain", std::nullopt, 42},
        {"text/plain; charset", "99999999999999999999", "text/plain", std::nullopt, -1},
        {"text/plain; charset=\"", "", "text/plain", "\"", -1},
    };
    for (const auto& c : cases) {
        HTTPURLResponse response;
        // The two header names are written in different cases, so the derivation has to find both
        // whatever their case.
        response.headers["content-type"] = c.contentType;
        // An empty length in a row means the header is absent, which must give -1 just as "abc"
        // and "12abc" do.
        if (!c.contentLength.empty()) response.headers["CONTENT-LENGTH"] = c.contentLength;
        response.deriveFromHeaders();
        EXPECT_EQ(response.mimeType, c.mime) << c.contentType;
        EXPECT_EQ(response.textEncodingName, c.charset) << c.contentType;
        EXPECT_EQ(response.expectedContentLength, c.length) << c.contentLength;
    }
}
