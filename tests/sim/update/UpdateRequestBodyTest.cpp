// The update server reads no request body past its limit: a long one is answered 413 and never
// reaches the routes, while one within the limit is served.
#include <gtest/gtest.h>

#include <string>

#include "sim/update/UpdateServer.h"
#include "tests/support/FuzzHttpExchange.h"

namespace {

std::string post(size_t bodyLength) {
    return "POST /updateconfig.xml HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
           std::to_string(bodyLength) + "\r\n\r\n" + std::string(bodyLength, 'x');
}

}  // namespace

TEST(UpdateRequestBodyTest, ABodyPastTheLimitIsRefusedUnread) {
    sim::UpdateServer server(sim::UpdateServer::defaultOptions());
    fuzzsupport::FuzzHttpExchange connection;
    server.addRoutes(connection);

    EXPECT_EQ(connection.exchange(post(1 << 10)).rfind("HTTP/1.1 200", 0), 0u);
    ASSERT_EQ(server.received().size(), 1u);

    server.clearReceived();
    EXPECT_EQ(connection.exchange(post(2 << 20)).rfind("HTTP/1.1 413", 0), 0u);
    EXPECT_TRUE(server.received().empty());
}
