// The hold on trades that follows damaged settings ends only with a sign-in whose trace is on
// disk: a sign-in that cannot write its trace leaves every later trade refused, and says so.
#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

class NotesHoldReleaseTest : public trade_test::SignedInHostSuite {
protected:
    void TearDown() override {
        platform::UserDefaults::standard().remove(platform::UserDefaults::kSetAsideKey);
        SignedInHostSuite::TearDown();
    }

    Report signIn() { return run(configured(Offline<pos::CheckInTrade>::make())); }
};

TEST_F(NotesHoldReleaseTest, ASignInWhoseTraceCannotBeWrittenKeepsLaterTradesRefused) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(platform::UserDefaults::kSetAsideKey, "defaults.json.damaged-1");

    Report unwritten;
    {
        // The settings take no write while the sign-in runs, as on a full disk.
        test::FileSizeLimit full(0);
        ASSERT_TRUE(full.active());
        unwritten = signIn();
    }
    EXPECT_FALSE(unwritten.success);
    EXPECT_EQ(unwritten.result.returnCode, std::string(pos::CheckInTrade::kCodeNotKeptAtSignIn));
    EXPECT_TRUE(defaults.has(platform::UserDefaults::kSetAsideKey)) << "the hold was let go";

    const size_t salesBefore = requestsOfType(pos::ConsumeTrade::kTradeType).size();
    const Report refused = sale(sim::ReaderCard::stripe(), "1.00");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.result.returnCode, std::string(pos::AbstractTrade::kCodeNotesLost));
    EXPECT_EQ(requestsOfType(pos::ConsumeTrade::kTradeType).size(), salesBefore) << "a sale reached the host";

    // With room again, a sign-in sets the trace and trades go on.
    ASSERT_TRUE(signIn().success);
    EXPECT_FALSE(defaults.has(platform::UserDefaults::kSetAsideKey));
    EXPECT_EQ(sale(sim::ReaderCard::stripe(), "1.00").result.returnCode, "00");
}

// A sign-in whose answer hands out no trace cannot let go of the hold, so its own EMV download
// is refused: what it then tells must not send the operator to a sign-in as if none had run.
TEST_F(NotesHoldReleaseTest, ASignInThatSetsNoTraceDoesNotSayToSignInFirst) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(platform::UserDefaults::kSetAsideKey, "defaults.json.damaged-1");
    defaults.setValue(pos::CheckInTrade::kDownloadOwedKey, platform::Json::array({kHardwareSerial}));
    host->tradeService().setSignInScript(sim::SignInScript::WithoutTraceAndBatch);

    const Report traceless = signIn();
    host->tradeService().setSignInScript(sim::SignInScript::Normal);
    defaults.remove(pos::CheckInTrade::kDownloadOwedKey);
    EXPECT_FALSE(traceless.success);
    EXPECT_EQ(traceless.result.returnCode, std::string(pos::AbstractTrade::kCodeNotesLost));
    EXPECT_EQ(traceless.result.resultDescription.value_or("").find("请先签到"), std::string::npos)
        << traceless.result.resultDescription.value_or("");
    EXPECT_TRUE(defaults.has(platform::UserDefaults::kSetAsideKey)) << "the hold was let go without a trace";
}

}  // namespace
