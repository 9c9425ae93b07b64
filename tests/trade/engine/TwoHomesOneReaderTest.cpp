// test-labels: threads
// Two phones signed in to one reader: each takes its traces from a block its own sign-in handed
// out, so their sales interleaved never share a trace, a lost answer's reversal undoes only the
// sale it names (the host's journal is the money oracle), and a phone whose block is used up
// signs in again before it sends anything.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/TradeFields.h"

using trade_test::Hooked;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kTwoHomesPan = sim::TestCards::normal().pan;

// What a phone's home keeps for its trades: the keys are swapped in and out of the one store
// this process has, so that two trade engines take turns on one reader as two phones would.
class PhoneHome {
public:
    void enter() const {
        auto& defaults = platform::UserDefaults::standard();
        for (const char* key : kKeys) {
            if (const auto held = kept_.find(key); held != kept_.end()) {
                defaults.setValue(key, held->second);
            } else {
                defaults.remove(key);
            }
        }
    }
    void leave() {
        const auto& defaults = platform::UserDefaults::standard();
        kept_.clear();
        for (const char* key : kKeys)
            if (const auto value = defaults.value(key)) kept_[key] = *value;
    }

private:
    static constexpr const char* kKeys[] = {"traceNO",       "oldTraceNO",    "batchNO",
                                            "merchant_id",   "terminal_id",   "merchant_name",
                                            pos::TradeFields::kTraceEndKey, pos::PendingReversal::kDefaultsKey};
    std::map<std::string, platform::Json> kept_;
};

class TwoHomesOneReaderTest : public trade_test::SignedInHostSuite {
protected:
    // The suite signed the first phone in; the second signs in to the same reader after it.
    void SetUp() override {
        SignedInHostSuite::SetUp();
        if (HasFatalFailure()) return;
        first.leave();
        second.enter();
        ASSERT_TRUE(run(configured(Offline<pos::CheckInTrade>::make())).success);
        second.leave();
    }

    // A stripe sale on `home`, starting as a screen starts it (an owed reversal goes first).
    Report saleOn(PhoneHome& home, const std::string& yuan) {
        home.enter();
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Hooked<pos::ConsumeTrade>::make());
        trade->amount = yuan;
        trade->businessCode = "0000000001";
        const Report report = run(trade);
        home.leave();
        return report;
    }

    // A balance query on `home`: the next host trade, which sends the reversal the home owes.
    Report balanceOn(PhoneHome& home) {
        home.enter();
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Hooked<pos::BalanceTrade>::make());
        trade->amount = "000000000000";
        trade->businessCode = "0000000001";
        const Report report = run(trade);
        home.leave();
        return report;
    }

    PhoneHome first;
    PhoneHome second;
};

TEST_F(TwoHomesOneReaderTest, InterleavedSalesWithALostAnswerLeaveEveryApprovedSaleBooked) {
    const int64_t before = host->journal().netDebit(kTwoHomesPan);
    const Report firstSale = saleOn(first, "12.34");
    ASSERT_TRUE(firstSale.success);
    ASSERT_EQ(firstSale.result.returnCode, "00");

    // The host answers the second phone's sale, and the answer is lost on its way.
    host->tradeService().addFault(901, sim::MessageFault::Close);
    const Report lost = saleOn(second, "12.34");
    EXPECT_FALSE(lost.success);
    EXPECT_NE(lost.result.traceNumber, firstSale.result.traceNumber) << "two phones sent one trace";

    // Its reversal goes out before the second phone's next trade.
    EXPECT_TRUE(balanceOn(second).success);
    second.enter();
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty()) << "the reversal is answered";
    second.leave();
    const Report laterSale = saleOn(first, "10.00");
    ASSERT_EQ(laterSale.result.returnCode, "00");

    EXPECT_EQ(host->journal().netDebit(kTwoHomesPan) - before, 1234 + 1000)
        << "the card carries exactly the sales its phones were told were approved";
    const auto firstBooked = hostTrade(firstSale.result.traceNumber);
    ASSERT_TRUE(firstBooked);
    EXPECT_EQ(firstBooked->state, sim::HostJournal::TradeState::Approved);
}

TEST_F(TwoHomesOneReaderTest, APhoneWhoseTracesAreUsedUpSignsInAgainBeforeItSends) {
    first.enter();
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger("traceNO", defaults.integer(pos::TradeFields::kTraceEndKey));
    first.leave();
    const size_t requestsBefore = requestsOfType(901).size();

    const Report refused = saleOn(first, "1.00");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.result.returnCode, pos::AbstractTrade::kCodeSignInAgain);
    EXPECT_EQ(requestsOfType(901).size(), requestsBefore) << "no trace past the block leaves the phone";

    first.enter();
    ASSERT_TRUE(run(configured(Offline<pos::CheckInTrade>::make())).success);
    first.leave();
    const Report sold = saleOn(first, "1.00");
    EXPECT_EQ(sold.result.returnCode, "00");
    second.enter();
    const int64_t secondBlockEnd = defaults.integer(pos::TradeFields::kTraceEndKey);
    second.leave();
    EXPECT_GT(sold.result.traceNumber, secondBlockEnd) << "the new block lies past every block handed out";
}

// A chip sale needs two traces, its own and its certificate's: with one left in the block it
// is refused before anything leaves, and with two its certificate reaches the host.
TEST_F(TwoHomesOneReaderTest, AChipSaleLeavesOnlyWithATraceLeftForItsCertificate) {
    auto& defaults = platform::UserDefaults::standard();
    for (const int64_t left : {1, 2}) {
        SCOPED_TRACE(left);
        first.enter();
        const int64_t end = defaults.integer(pos::TradeFields::kTraceEndKey);
        defaults.setInteger("traceNO", end - left);
        handler->presentCard(sim::ReaderCard::chip());
        handler->typePin("123456");
        auto trade = configured(Hooked<pos::ConsumeTrade>::make());
        trade->amount = "12.34";
        trade->businessCode = "0000000001";
        const size_t salesBefore = requestsOfType(901).size();
        const Report report = run(trade);
        first.leave();
        handler->removeCard();
        if (left == 1) {
            EXPECT_EQ(report.result.returnCode, pos::AbstractTrade::kCodeSignInAgain);
            EXPECT_EQ(requestsOfType(901).size(), salesBefore) << "nothing left the phone";
            continue;
        }
        ASSERT_EQ(report.result.returnCode, "00");
        const auto booked = hostTrade(end - left + 1);
        ASSERT_TRUE(booked);
        EXPECT_FALSE(booked->tc.empty()) << "the chip's certificate is at the host";
    }
}

// A phone whose settings date from before trace blocks owes the reversal of a sale the host
// never saw, kept as such a phone kept it (reader, trace and type alone). The second phone's
// block starts at the highest trace the host has seen, so its first sale takes that very
// trace: the old reversal, sent after the first phone's sign-in, neither undoes that sale
// (booked before it) nor refuses it (booked after it), and stays owed.
class TwoHomesOwedReversalTest : public TwoHomesOneReaderTest, public ::testing::WithParamInterface<bool> {
protected:
    // The first phone's settings as a release before blocks left them; the trace owed.
    int32_t firstOwesAReversalFromBeforeBlocks() {
        auto& defaults = platform::UserDefaults::standard();
        second.enter();
        const int32_t owedTrace = static_cast<int32_t>(defaults.integer("traceNO")) + 1;
        second.leave();
        first.enter();
        defaults.remove(pos::TradeFields::kTraceEndKey);
        defaults.setInteger("traceNO", owedTrace);
        defaults.setValue(
            pos::PendingReversal::kDefaultsKey,
            platform::Json::array({{{"terminal", kHardwareSerial}, {"oldTrace", owedTrace}, {"oldTransType", 901}}}));
        first.leave();
        return owedTrace;
    }

    // Named by trace alone, the reversal's "not found" does not show its trade unbooked: it
    // stays owed, and the sign-in tells the operator that its trade may stand.
    void firstSignsIn() {
        first.enter();
        const Report signIn = run(configured(Hooked<pos::CheckInTrade>::make()));
        ASSERT_TRUE(signIn.success);
        EXPECT_EQ(requestsOfType(904).size(), 1u) << "the owed reversal went out after the sign-in";
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u) << "the reversal stays owed";
        EXPECT_NE(signIn.result.resultDescription.value_or("").find(pos::AutoVOID::kOriginalMayStandText),
                  std::string::npos)
            << signIn.result.resultDescription.value_or("");
        first.leave();
    }
};

TEST_P(TwoHomesOwedReversalTest, AReversalKeptBeforeBlocksLeavesTheOtherPhonesSaleBooked) {
    const bool saleFirst = GetParam();
    const int32_t owedTrace = firstOwesAReversalFromBeforeBlocks();
    const int64_t before = host->journal().netDebit(kTwoHomesPan);

    if (!saleFirst) firstSignsIn();
    const Report othersSale = saleOn(second, "12.34");
    EXPECT_EQ(othersSale.result.returnCode, "00");
    ASSERT_EQ(othersSale.result.traceNumber, owedTrace) << "the second phone's sale takes the owed trace";
    if (saleFirst) firstSignsIn();
    EXPECT_EQ(saleOn(first, "12.00").result.returnCode, "00");

    const auto booked = hostTrade(owedTrace);
    ASSERT_TRUE(booked);
    EXPECT_EQ(booked->state, sim::HostJournal::TradeState::Approved) << "the other phone's sale stands";
    EXPECT_EQ(host->journal().netDebit(kTwoHomesPan) - before, 1234 + 1200);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoHomesOwedReversalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SaleBeforeReversal" : "ReversalBeforeSale");
                         });

// A phone whose store went back sends a trace the host has booked: the "94" it gets moved nothing,
// and the chip's declined card data does not go up as that other trade's certificate.
TEST_F(TwoHomesOneReaderTest, AChipSaleRefusedAsADuplicateTraceUploadsNoCertificate) {
    const Report booked = saleOn(first, "12.34");
    ASSERT_EQ(booked.result.returnCode, "00");
    const auto bookedBefore = hostTrade(booked.result.traceNumber);
    ASSERT_TRUE(bookedBefore);
    const size_t uploadsBefore = requestsOfType(907).size();

    second.enter();
    platform::UserDefaults::standard().setInteger("traceNO", booked.result.traceNumber - 1);
    handler->presentCard(sim::ReaderCard::chip());
    handler->typePin("123456");
    auto trade = configured(Hooked<pos::ConsumeTrade>::make());
    trade->amount = "12.34";
    trade->businessCode = "0000000001";
    const Report refused = run(trade);
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty()) << "a refused sale owes no reversal";
    second.leave();

    EXPECT_EQ(refused.result.returnCode, pos::ConsumeTrade::kHostDuplicateTrace);
    EXPECT_EQ(requestsOfType(907).size(), uploadsBefore) << "no certificate upload for the refused sale";
    const auto bookedAfter = hostTrade(booked.result.traceNumber);
    ASSERT_TRUE(bookedAfter);
    EXPECT_EQ(bookedAfter->tc, bookedBefore->tc);
    EXPECT_EQ(bookedAfter->state, sim::HostJournal::TradeState::Approved);
}

}  // namespace
