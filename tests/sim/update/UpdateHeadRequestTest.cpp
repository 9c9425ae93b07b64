// A HEAD request is answered as the same GET would be, without the body: the status and the
// body's length, nothing after the header. It is recorded as a HEAD, apart from the GETs.
#include <gtest/gtest.h>

#include <string>

#include "sim/update/UpdateDocumentWriter.h"
#include "sim/update/UpdateServer.h"
#include "tests/support/FuzzHttpExchange.h"

namespace {

std::string head(const std::string& path) { return "HEAD " + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"; }

std::string afterHeader(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? answer : answer.substr(end + 4);
}

}  // namespace

TEST(UpdateHeadRequestTest, HeadIsAnsweredLikeGetWithoutTheBodyAndRecordedAsHead) {
    sim::UpdateServer server(sim::UpdateServer::defaultOptions());
    fuzzsupport::FuzzHttpExchange connection;
    server.addRoutes(connection);
    const auto& firmware = server.options().firmware.front();
    const struct {
        std::string path;
        size_t length;
    } cases[] = {
        {"/updateconfig.xml", server.document().size()},
        {sim::UpdateDocumentWriter::firmwarePath(firmware), server.package(firmware).size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.clearReceived();
        const std::string answer = connection.exchange(head(c.path));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(c.length) + "\r\n"), std::string::npos) << answer;
        EXPECT_EQ(afterHeader(answer), "");
        ASSERT_EQ(server.received().size(), 1u);
        EXPECT_EQ(server.received()[0].method, "HEAD");
        EXPECT_EQ(server.received()[0].path, c.path);
    }
}
