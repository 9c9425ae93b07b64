// The kill matrix for an app store that cannot keep what a sale leaves behind: a full
// preferences folder, or a defaults file that cannot be read when the app starts, with a
// reversal still owed from before. The payment host runs as its own program and dies once it
// has booked the sale; the app dies with it, losing all it held in memory, and both start
// again. The host's journal, the money oracle, shows the sale never sent or reversed.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/UserDefaults.h"
#include "sim/host/HostJournal.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "tests/trade/engine/support/HostKillSuite.h"
#include "tests/trade/engine/support/Offline.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/PendingReversal.h"

namespace {

using trade_test::Report;

class AppStoreKillTest : public trade_test::HostKillSuite {
protected:
    // The app killed at the host's booking starts again with what its store had on disk.
    static void appRestarted() { platform::UserDefaults::standard().reload(); }

    static void expectRefusedUnsent(const Report& refused) {
        EXPECT_FALSE(refused.success);
        EXPECT_FALSE(refused.result.needVoid);
        EXPECT_EQ(refused.result.returnCode, std::string(pos::AbstractTrade::kCodeNotKept));
        EXPECT_NE(refused.result.resultDescription.value_or("").find("交易未发送"), std::string::npos)
            << refused.result.resultDescription.value_or("");
    }

    // After the recovery run the card carries only the sales the app reported approved.
    void expectNetDebitAfterRecovery(int64_t cents) {
        const auto host = recover();
        sim::HostJournal oracle(journal);
        ASSERT_TRUE(oracle.isOpen());
        EXPECT_EQ(oracle.netDebit(kKilledCardPan), cents);
    }
};

TEST_F(AppStoreKillTest, SaleOnAFullPreferencesFolderIsNeverSent) {
    Report refused;
    {
        auto host = startHostDyingAt(901, "after-booking", 2);
        signIn();
        // Its trace comes from a block of numbers kept on disk: the next sale's needs no write.
        ASSERT_EQ(sale(100).result.returnCode, "00");
        // The limit holds this process alone: the host is a program of its own.
        test::FileSizeLimit full(0);
        ASSERT_TRUE(full.active());
        refused = sale(1234);
    }
    appRestarted();  // with space again
    expectRefusedUnsent(refused);
    expectNetDebitAfterRecovery(100);
}

TEST_F(AppStoreKillTest, SaleAfterAStartWithTheDefaultsUnreadableIsNeverSentAndTheOwedReversalStays) {
    {
        auto host = startHostDyingAt(901, "after-booking", 2);
        signIn();
        ASSERT_EQ(sale(100).result.returnCode, "00");
        const Report lost = sale(2000);  // booked; the answer died with the host
        ASSERT_TRUE(lost.result.needVoid) << lost.result.returnCode.value_or("");
        EXPECT_TRUE(host->killed());
        ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    }
    Report refused;
    {
        trade_test::DefaultsUnreadableAtStart unreadable;
        ASSERT_TRUE(unreadable.active());
        EXPECT_EQ(pos::PendingReversal::entries(), std::nullopt) << "an unread store taken for one owing nothing";
        auto host = startHostDyingAt(901, "after-booking", 1);
        // The sign-in cannot keep what it owes either, and says so.
        const Report notWhole = run(configured(trade_test::Offline<pos::CheckInTrade>::make()));
        EXPECT_EQ(notWhole.result.returnCode, std::string(pos::CheckInTrade::kCodeNotKeptAtSignIn));
        refused = sale(1234);
    }
    appRestarted();  // the file reads again
    expectRefusedUnsent(refused);
    expectNetDebitAfterRecovery(100);
}

}  // namespace
