// The host moves a terminal to a new batch at the first sign-in of a later day than the one its
// batch was opened on, or when a test asks, and journals the batch with its day, so that a
// restarted host goes on in it and moves on at the next day.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/PaymentHost.h"
#include "support/HostClient.h"
#include "tests/support/FreshTestFolder.h"

namespace {

using platform::Json;

const std::string kBatchSerial = "HW0000000001";

class HostBatchChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::freshTestFolder("host-batch-change");
        startHost();
    }
    void TearDown() override {
        platform::Clock::setWallOffset({});
        host.reset();
        std::filesystem::remove_all(folder);
    }

    // A host on the test's journal file, as a fresh run of the program starts it.
    void startHost() {
        host.reset();
        host = std::make_unique<sim::PaymentHost>((folder / "journal.db").string());
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
    }

    static void daysLater(int days) { platform::Clock::setWallOffset(std::chrono::hours(24 * days)); }

    // The batch a sign-in hands out.
    std::string signedInBatch() {
        simtest::HostClient client(host->trade().port());
        const Json fields = {{"trans_type", 900}, {"trace", 0}, {"psam_no", kBatchSerial}};
        EXPECT_TRUE(client.send(platform::TextEncoding::toGB18030(platform::dumpJson(fields, 4))));
        const auto body = client.answer();
        if (!body || body->size() <= sim::TradeService::kMacLength) return "(no answer)";
        const platform::Bytes text(body->begin(), body->end() - static_cast<long>(sim::TradeService::kMacLength));
        const Json reply = simtest::phoneReads(text).value_or(Json::object());
        EXPECT_EQ(reply.value("return_code", ""), "00");
        return reply.value("lBatchNo", "(none)");
    }

    std::filesystem::path folder;
    std::unique_ptr<sim::PaymentHost> host;
};

TEST_F(HostBatchChangeTest, TheFirstSignInOfALaterDayOrATestsAskOpensTheNextBatch) {
    EXPECT_EQ(signedInBatch(), "000001");
    EXPECT_EQ(signedInBatch(), "000001") << "the same day";
    daysLater(1);
    EXPECT_EQ(signedInBatch(), "000002") << "the first sign-in of the next day";
    EXPECT_EQ(signedInBatch(), "000002") << "a later sign-in that day";
    ASSERT_TRUE(host->tradeService().openNewBatch(kBatchSerial));
    EXPECT_EQ(signedInBatch(), "000003") << "asked for";
    EXPECT_FALSE(host->tradeService().openNewBatch("HW-NO-SUCH-READER"));
}

TEST_F(HostBatchChangeTest, ARestartedHostGoesOnInTheBatchAndMovesOnAtTheNextDay) {
    daysLater(1);
    EXPECT_EQ(signedInBatch(), "000001");
    ASSERT_TRUE(host->tradeService().openNewBatch(kBatchSerial));
    startHost();
    EXPECT_EQ(host->terminals().byHardwareSerial(kBatchSerial)->batch, "000002");
    // The day the batch was opened came back with it: the next day's first sign-in moves on.
    daysLater(2);
    EXPECT_EQ(signedInBatch(), "000003");
    startHost();
    EXPECT_EQ(signedInBatch(), "000003") << "the same day, after a restart";
}

}  // namespace
