// Void and refund from the trade records: a manager check the member system refuses or
// does not answer shows its text and starts nothing. Kept in a process of their own: alerts
// raised from the check's answer and the refund dialog's alerts in one process leave the
// alert windows in a reference cycle at exit.
#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/TextField.h"
#include "tests/ui/trade/support/TradsFixture.h"
#include "ui/trade/TradsRecordCell.h"
#include "trade/engine/VOIDTrade.h"
#include "ui/trade/TradsVoidRefund.h"

using pos::TradsVoidRefund;
using platform::Json;

namespace {

class TradsVoidRefundRefusalTest : public test::TradsFixture {
protected:
    void SetUp() override {
        TradsFixture::SetUp();
        showLoaded();
        flow().setTradeStarter([this](const TradsVoidRefund::Order& order) { orders.push_back(order); });
    }
    TradsVoidRefund& flow() { return screen->voidRefund(); }
    const pos::TraceRecord& bigSale() {
        const auto& record = screen->datas()[1];
        EXPECT_EQ(record.amount, "999999.99");
        return record;
    }
    size_t managerChecks() const {
        size_t count = 0;
        for (const auto& r : server->received()) count += r.path == "/tally/tallyVerifyManger.service";
        return count;
    }
    void voidWith(const std::string& password) {
        flow().openVoid(bigSale());
        flow().voidPassword()->setText(password);
        flow().doQueuedAlertOk();
    }
    // Waits for the manager check's answer to be taken: an order or an alert.
    bool waitForOutcome(size_t ordersBefore, const char* alert = nullptr) {
        return waitFor([&] { return orders.size() > ordersBefore || (alert && alertShows(alert)); });
    }

    std::vector<TradsVoidRefund::Order> orders;
};

}  // namespace

TEST_F(TradsVoidRefundRefusalTest, ARefusedCheckShowsTheMemberSystemsTextAndStartsNothing) {
    voidWith("000000");
    ASSERT_TRUE(waitForOutcome(0, "密码错误"));
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(pos::GlobleData::sharedInstance()->mpassword(), std::nullopt);
}

TEST_F(TradsVoidRefundRefusalTest, AnUnansweredCheckShowsTheNetworkTextAndStartsNothing) {
    server->setScript(sim::MemberServer::Script::RefuseConnection);
    voidWith("888888");
    ASSERT_TRUE(waitForOutcome(0, TradsVoidRefund::kNetworkFailedText));
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(pos::GlobleData::sharedInstance()->mpassword(), std::nullopt);
}

