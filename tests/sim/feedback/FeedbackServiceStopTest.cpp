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
    // The length of the stop is what is tested: the idle connection is let go after the
    // service's second, while the library's own default held it for five, the whole of the
    // app's quit bound. Nothing the test holds can tell the two apart, so the bound sits just
    // short of the five seconds a stop that waits on the client takes, and leaves a loaded
    // machine three seconds over the service's own one.
    constexpr double kShortOfTheLibraryDefaultSeconds = 4.0;
    static_assert(sim::FeedbackService::kIdleConnectionSeconds < kShortOfTheLibraryDefaultSeconds);
    EXPECT_LT(stopping.count(), kShortOfTheLibraryDefaultSeconds) << "the stop waited on the idle client";
}
