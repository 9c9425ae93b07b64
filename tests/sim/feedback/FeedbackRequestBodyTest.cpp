// The feedback service reads no request body past its limit: a long one is answered 413 before
// it is read, while feedback, which comes in the query, is kept.
#include <gtest/gtest.h>

#include <string>

#include "sim/feedback/FeedbackService.h"
#include "tests/support/FuzzHttpExchange.h"

namespace {

std::string request(const std::string& method, size_t bodyLength) {
    return method + " " + sim::FeedbackService::kAdvicePath + "?text=ok HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
           std::to_string(bodyLength) + "\r\n\r\n" + std::string(bodyLength, 'x');
}

}  // namespace

TEST(FeedbackRequestBodyTest, ABodyPastTheLimitIsRefusedUnread) {
    sim::FeedbackService service;
    fuzzsupport::FuzzHttpExchange connection;
    service.addRoutes(connection);

    EXPECT_EQ(connection.exchange(request("GET", 0)).rfind("HTTP/1.1 200", 0), 0u);
    ASSERT_EQ(service.received().size(), 1u);
    EXPECT_EQ(service.received()[0].query.at("text"), "ok");

    EXPECT_EQ(connection.exchange(request("POST", 2 << 20)).rfind("HTTP/1.1 413", 0), 0u);
    EXPECT_EQ(service.received().size(), 1u);
}
