// The checks a loop runs each time it has done its work and is about to wait: after the work
// in hand, never between two pieces of it, and no more once their handle goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;

TEST(RunLoopIdleCheck, RunsAfterTheWorkInHandAndNotOnceItsHandleIsGone) {
    auto loop = RunLoop::main();
    while (loop->runOnce(Duration::zero())) {
    }
    std::vector<std::string> order;
    auto handle = loop->addIdleCheck([&] { order.push_back("check"); });
    loop->post([&] { order.push_back("work 1"); });
    loop->post([&] { order.push_back("work 2"); });
    EXPECT_TRUE(loop->runOnce(milliseconds(50)));
    EXPECT_FALSE(loop->runOnce(milliseconds(20)));
    EXPECT_EQ(order, (std::vector<std::string>{"work 1", "work 2", "check"}));

    handle.reset();
    order.clear();
    loop->post([&] { order.push_back("work 3"); });
    EXPECT_TRUE(loop->runOnce(milliseconds(50)));
    EXPECT_FALSE(loop->runOnce(milliseconds(20)));
    EXPECT_EQ(order, (std::vector<std::string>{"work 3"}));
}
