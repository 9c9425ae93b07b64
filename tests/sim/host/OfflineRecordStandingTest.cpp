// The upload of a record a card approved offline (920) moves money only for a card in good
// standing within its balance; otherwise the answer says why and the journal moves nothing.
#include <gtest/gtest.h>

#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "sim/support/TestCards.h"
#include "support/CardRequests.h"

namespace {

using platform::Json;
using sim::HostCode;
using sim::TestCard;
using sim::TestCards;
using simtest::CardRequests;

class OfflineRecordStandingTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
    }

    std::string upload(const TestCard& card, int64_t trace, int64_t cents) {
        const Json record = CardRequests::trade(
            {{"pan", card.pan}, {"EMVCardNo", "001"}, {"EMVTC", "9f2608aabbccddee00" + std::to_string(10 + trace)}},
            920, trace, cents);
        return requests.send(record).value_or(Json::object()).value("return_code", "");
    }

    sim::PaymentHost host;
    CardRequests requests{host};
};

TEST_F(OfflineRecordStandingTest, OnlyACardInGoodStandingWithinItsBalanceIsDebited) {
    struct Case {
        const TestCard& card;
        int64_t cents;
        const char* code;
    } cases[] = {
        {TestCards::lost(), 2000, HostCode::kLostCard},
        {TestCards::expired(), 2000, HostCode::kExpiredCard},
        {TestCards::lowBalance(), 2000, HostCode::kInsufficientFunds},
        {TestCards::lowBalance(), 1000, HostCode::kApproved},
        {TestCards::normal(), 2000, HostCode::kApproved},
    };
    int64_t trace = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card.name + " " + std::to_string(c.cents));
        const int64_t before = host.journal().netDebit(c.card.pan);
        const std::string code = upload(c.card, trace++, c.cents);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(host.journal().netDebit(c.card.pan) - before, code == HostCode::kApproved ? c.cents : 0);
    }
    // The 10.00 card is empty now: the next record finds no balance left.
    EXPECT_EQ(upload(TestCards::lowBalance(), trace++, 1), HostCode::kInsufficientFunds);
    EXPECT_EQ(*host.cards().balance(TestCards::lowBalance().pan), 0);
}

// A record booked once is answered like the first when it comes again, even after its own
// debit used up the card's balance.
TEST_F(OfflineRecordStandingTest, ARepeatOfARecordThatEmptiedTheCardIsAnsweredLikeTheFirst) {
    const Json record = CardRequests::trade(
        {{"pan", TestCards::lowBalance().pan}, {"EMVCardNo", "001"}, {"EMVTC", "9f2608aabbccddeeff0099"}}, 920, 7,
        1000);
    EXPECT_EQ(requests.send(record)->value("return_code", ""), HostCode::kApproved);
    Json repeat = record;
    repeat["trace"] = 8;
    EXPECT_EQ(requests.send(repeat)->value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(TestCards::lowBalance().pan), 1000);
}

}  // namespace
