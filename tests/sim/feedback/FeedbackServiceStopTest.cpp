// The service's stop does not wait on a client that keeps its connection open between
// requests (as the app's URL loading does): the app's quit stops its peers within its bound.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include "sim/feedback/FeedbackService.h"

TEST(FeedbackServiceStopTest, AConnectionKeptOpenByTheClientDoesNotHoldTheStop) {
    sim::FeedbackService service;
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());
    client.set_keep_alive(true);
    const auto answer = client.Get(std::string(sim::FeedbackService::kAdvicePath) + "?text=ok");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    ASSERT_EQ(service.received().size(), 1u) << "the connection is open and idle";

    const auto before = std::chrono::steady_clock::now();
    service.stop();
    const std::chrono::duration<double> stopping = std::chrono::steady_clock::now() - before;
    // The idle connection is let go after its second; the library's own default held it for
    // five seconds, the whole of the app's quit bound. Half that bound leaves a loaded machine
    // its slack.
    constexpr double kHalfTheQuitBoundSeconds = 2.5;
    EXPECT_LT(stopping.count(), kHalfTheQuitBoundSeconds) << "the stop waited on the idle client";
}
