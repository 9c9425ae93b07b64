// The host moves a terminal to a new batch at the first sign-in of a later day than the one its
// batch was opened on, or when a test asks, and journals the batch with its day, so that a
// restarted host goes on in it and moves on at the next day.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "platform/foundation/Clock.h"
#include "sim/host/TerminalTable.h"
#include "tests/sim/host/support/JournalHostSuite.h"

namespace {

using platform::Json;

class HostBatchChangeTest : public simtest::JournalHostSuite {
protected:
    HostBatchChangeTest() : JournalHostSuite("host-batch-change") {}

    void TearDown() override {
        platform::Clock::setWallOffset({});
        JournalHostSuite::TearDown();
    }

    static void daysLater(int days) { platform::Clock::setWallOffset(std::chrono::hours(24 * days)); }

    // The batch a sign-in hands out.
    std::string signedInBatch() {
        const Json reply = signIn();
        EXPECT_EQ(reply.value("return_code", ""), "00");
        return reply.value("lBatchNo", "(none)");
    }
};

TEST_F(HostBatchChangeTest, TheFirstSignInOfALaterDayOrATestsAskOpensTheNextBatch) {
    EXPECT_EQ(signedInBatch(), "000001");
    EXPECT_EQ(signedInBatch(), "000001") << "the same day";
    daysLater(1);
    EXPECT_EQ(signedInBatch(), "000002") << "the first sign-in of the next day";
    EXPECT_EQ(signedInBatch(), "000002") << "a later sign-in that day";
    ASSERT_TRUE(host->tradeService().openNewBatch(kSerial));
    EXPECT_EQ(signedInBatch(), "000003") << "asked for";
    EXPECT_FALSE(host->tradeService().openNewBatch("HW-NO-SUCH-READER"));
}

TEST_F(HostBatchChangeTest, TheBatchAfterTheLastIsTheFirstAgain) {
    const std::pair<const char*, const char*> cases[] = {
        {"000001", "000002"}, {"099999", "100000"}, {"999998", "999999"}, {"999999", "000001"}, {"", "000001"},
        {"12a", "000001"},
    };
    for (const auto& [batch, next] : cases) EXPECT_EQ(sim::TerminalTable::nextBatch(batch), next) << batch;

    EXPECT_EQ(signedInBatch(), "000001");
    ASSERT_TRUE(host->terminals().update(kSerial, [](sim::Terminal& terminal) { terminal.batch = "999999"; }));
    ASSERT_TRUE(host->tradeService().openNewBatch(kSerial));
    EXPECT_EQ(signedInBatch(), "000001");
}

TEST_F(HostBatchChangeTest, ARestartedHostGoesOnInTheBatchAndMovesOnAtTheNextDay) {
    daysLater(1);
    EXPECT_EQ(signedInBatch(), "000001");
    ASSERT_TRUE(host->tradeService().openNewBatch(kSerial));
    startHost();
    EXPECT_EQ(host->terminals().byHardwareSerial(kSerial)->batch, "000002");
    // The day the batch was opened came back with it: the next day's first sign-in moves on.
    daysLater(2);
    EXPECT_EQ(signedInBatch(), "000003");
    startHost();
    EXPECT_EQ(signedInBatch(), "000003") << "the same day, after a restart";
}

}  // namespace
