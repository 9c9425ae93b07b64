// test-labels: threads
// A test card gets the same verdict whichever way it is presented: a sale by stripe, chip and
// tap of the lost card, the expired card and the card with too little on it is declined
// (by the host, or by the card itself on a tap), and the host's journal moves nothing for it;
// the normal card pays on every road.
#include <gtest/gtest.h>

#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AbstractTrade.h"

using trade_test::Report;

namespace {

enum class Way { Stripe, Chip, Tap };

sim::ReaderCard presentedBy(Way way, const sim::TestCard& card) {
    switch (way) {
        case Way::Stripe: return sim::ReaderCard::stripe(card);
        case Way::Chip: return sim::ReaderCard::chip(card);
        case Way::Tap: break;
    }
    return sim::ReaderCard::contactless(card);
}

const char* wayName(Way way) { return way == Way::Stripe ? "stripe" : way == Way::Chip ? "chip" : "tap"; }

class CardVerdictTest : public trade_test::SignedInHostSuite {};

TEST_F(CardVerdictTest, EveryTestCardGetsTheSameVerdictByStripeChipAndTap) {
    using Codes = std::map<Way, std::string>;
    const std::string declinedByCard = pos::AbstractTrade::kCodeQpbocDeclined;
    struct Case {
        const sim::TestCard& card;
        bool pays;
        Codes codes;
    } cases[] = {
        {sim::TestCards::normal(), true, {{Way::Stripe, "00"}, {Way::Chip, "00"}, {Way::Tap, "00"}}},
        // The card cannot know it was reported lost: it asks to go online, which a tap cannot.
        {sim::TestCards::lost(), false,
         {{Way::Stripe, "41"}, {Way::Chip, "41"}, {Way::Tap, pos::AbstractTrade::kCodeQpbocOnline}}},
        {sim::TestCards::expired(), false, {{Way::Stripe, "54"}, {Way::Chip, "54"}, {Way::Tap, declinedByCard}}},
        {sim::TestCards::lowBalance(), false, {{Way::Stripe, "51"}, {Way::Chip, "51"}, {Way::Tap, declinedByCard}}},
    };
    for (const Case& c : cases) {
        for (const Way way : {Way::Stripe, Way::Chip, Way::Tap}) {
            SCOPED_TRACE(c.card.name + " by " + wayName(way));
            const int64_t before = host->journal().netDebit(c.card.pan);
            const Report report = sale(presentedBy(way, c.card), "20.00");
            // A host's decline ends the trade with its code, as an approval does.
            if (c.pays) { EXPECT_TRUE(report.success); }
            EXPECT_EQ(report.result.returnCode, c.codes.at(way));
            EXPECT_FALSE(report.result.needVoid);
            EXPECT_EQ(host->journal().netDebit(c.card.pan) - before, c.pays ? 2000 : 0);
        }
        if (!c.pays) { EXPECT_EQ(*host->cards().balance(c.card.pan), c.card.openingBalance) << c.card.name; }
    }
}

}  // namespace
