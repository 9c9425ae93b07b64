// test-labels: threads
// A sale whose answer was lost owes its reversal; the phone then signs in, after an upgrade
// (the reversal kept as the release before wrote it) or after the host opened a new batch. The
// reversal that goes out after the sign-in undoes the sale it names, wherever the host booked
// it (the host's journal is the oracle); when the host still cannot match it, the reversal
// stays owed and the sign-in tells the operator that the sale may stand.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/UserDefaults.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"

using trade_test::Hooked;
using trade_test::Report;

namespace {

// The settings a phone of the previous release kept while it owed the reversal of its sale
// (trace 4, under the block its sign-in handed out: after 1, up to 1001; the sign-in's EMV
// download took 2 and 3), as that release wrote them: the owed reversal names its reader, trace
// and type, and nothing else of the sale.
constexpr const char* kPreviousReleaseHome = R"({
  "batchNO": "000001",
  "oldTraceNO": 1,
  "traceNO": 4,
  "traceEnd": 1001,
  "pendingReversals": [{"oldTrace": 4, "oldTransType": 901, "terminal": "HW0000000001"}]
})";
constexpr int32_t kPreviousReleaseTrace = 4;

enum class Home {
    PreviousRelease,  // the settings above
    WithoutBatch,     // the sale's amount, date and time kept, not its batch
    ThisRelease,      // as this release keeps it
};

struct OwedCase {
    const char* name;
    Home home;
    bool newBatch;  // the host opens a new batch before the sign-in
    bool undone;    // else: still owed, and told
};

const OwedCase kOwedCases[] = {
    {"PreviousRelease", Home::PreviousRelease, false, true},
    {"PreviousReleaseInANewBatch", Home::PreviousRelease, true, false},
    {"WithoutBatch", Home::WithoutBatch, false, true},
    {"ThisReleaseInANewBatch", Home::ThisRelease, true, true},
};

// The home as `home` left it, read again from disk as the next start reads it.
void leaveHomeAs(Home home) {
    auto& defaults = platform::UserDefaults::standard();
    if (home == Home::PreviousRelease) {
        const auto written = platform::Json::parse(kPreviousReleaseHome);
        for (const auto& [key, value] : written.items()) defaults.setValue(key, value);
    } else if (home == Home::WithoutBatch) {
        auto kept = defaults.value(pos::PendingReversal::kDefaultsKey).value();
        for (auto& entry : kept) entry.erase("oldBatch");
        defaults.setValue(pos::PendingReversal::kDefaultsKey, kept);
    }
    defaults.reload();
}

class OwedReversalAfterSignInTest : public trade_test::SignedInHostSuite,
                                    public ::testing::WithParamInterface<OwedCase> {};

TEST_P(OwedReversalAfterSignInTest, TheSaleIsUndoneOrTheOperatorIsToldItMayStand) {
    const OwedCase& c = GetParam();
    const std::string pan = sim::TestCards::normal().pan;
    const int64_t before = host->journal().netDebit(pan);
    host->tradeService().addFault(901, sim::MessageFault::Close);
    const Report lost = sale(sim::ReaderCard::stripe(), "12.34");
    ASSERT_TRUE(lost.result.needVoid);
    ASSERT_EQ(lost.result.traceNumber, kPreviousReleaseTrace) << "the fixture names this sale";
    ASSERT_EQ(host->journal().netDebit(pan) - before, 1234) << "the host booked the sale";
    leaveHomeAs(c.home);
    ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    if (c.newBatch) { ASSERT_TRUE(host->tradeService().openNewBatch(kHardwareSerial)); }

    const Report signIn = run(configured(Hooked<pos::CheckInTrade>::make()));
    ASSERT_TRUE(signIn.success) << signIn.result.resultDescription.value_or("");
    ASSERT_EQ(requestsOfType(904).size(), 1u) << "the owed reversal went out after the sign-in";
    if (c.newBatch) { EXPECT_EQ(platform::UserDefaults::standard().string("batchNO"), "000002"); }

    const auto booked = hostTrade(kPreviousReleaseTrace);
    ASSERT_TRUE(booked);
    const std::string words = signIn.result.resultDescription.value_or("");
    const std::string told = std::string(pos::AutoVOID::kOwedTypeName) +
                             " 原流水号:" + std::to_string(kPreviousReleaseTrace) + " " +
                             pos::AutoVOID::kOriginalMayStandText;
    if (c.undone) {
        EXPECT_EQ(booked->state, sim::HostJournal::TradeState::Reversed);
        EXPECT_EQ(host->journal().netDebit(pan), before);
        EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
        EXPECT_EQ(words.find(pos::AutoVOID::kOwedTypeName), std::string::npos) << words;
        EXPECT_FALSE(signIn.result.outcomeUnknown);
    } else {
        EXPECT_EQ(booked->state, sim::HostJournal::TradeState::Approved);
        EXPECT_EQ(host->journal().netDebit(pan) - before, 1234);
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u) << "still owed";
        EXPECT_NE(words.find(told), std::string::npos) << words;
        EXPECT_TRUE(signIn.result.outcomeUnknown) << "a sign-in leaving a sale that may stand is not told as a plain success";
    }
}

INSTANTIATE_TEST_SUITE_P(Homes, OwedReversalAfterSignInTest, ::testing::ValuesIn(kOwedCases),
                         [](const ::testing::TestParamInfo<OwedCase>& info) { return std::string(info.param.name); });

// The host answers the upgraded phone's reversal "not found" in its new batch, and would answer
// it so before every trade: the sale that follows goes out without it, and each sign-in sends
// it again and tells the operator that the first sale may stand.
class HeldReversalTest : public trade_test::SignedInHostSuite {};

TEST_F(HeldReversalTest, AReversalTheHostCannotMatchWaitsForTheNextSignIn) {
    const std::string pan = sim::TestCards::normal().pan;
    const int64_t before = host->journal().netDebit(pan);
    host->tradeService().addFault(901, sim::MessageFault::Close);
    ASSERT_TRUE(sale(sim::ReaderCard::stripe(), "12.34").result.needVoid);
    leaveHomeAs(Home::PreviousRelease);
    ASSERT_TRUE(host->tradeService().openNewBatch(kHardwareSerial));
    const std::string told = std::string(pos::AutoVOID::kOwedTypeName) +
                             " 原流水号:" + std::to_string(kPreviousReleaseTrace) + " " +
                             pos::AutoVOID::kOriginalMayStandText;

    for (int signIns = 1; signIns <= 2; ++signIns) {
        SCOPED_TRACE(signIns);
        const Report signIn = run(configured(Hooked<pos::CheckInTrade>::make()));
        ASSERT_TRUE(signIn.success);
        EXPECT_EQ(requestsOfType(904).size(), static_cast<size_t>(signIns)) << "sent again after each sign-in";
        EXPECT_NE(signIn.result.resultDescription.value_or("").find(told), std::string::npos);

        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto nextSale = configured(Hooked<pos::ConsumeTrade>::make());
        nextSale->amount = "1.00";
        nextSale->businessCode = "0000000001";
        const Report next = run(nextSale);
        EXPECT_TRUE(next.success) << next.result.resultDescription.value_or("");
        EXPECT_EQ(requestsOfType(904).size(), static_cast<size_t>(signIns)) << "not sent before the sale";
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u) << "still owed";
    }
    EXPECT_EQ(hostTrade(kPreviousReleaseTrace)->state, sim::HostJournal::TradeState::Approved);
    EXPECT_EQ(host->journal().netDebit(pan) - before, 1234 + 2 * 100);
}

}  // namespace
