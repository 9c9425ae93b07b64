// The payer card read of the transfers holds the reader as every road does: refused, the reader
// never asked, while another road holds it or when no trade could start after the sign-in; held
// through its card wait; a swiped card gives it back once read, a chip card keeps it, its flow
// open for the trade's PIN, until the trade takes the hold over, another card is read or the
// payer's road is left; each end comes once.
// test-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/GlobleData.h"
#include "core/TradeError.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/ReaderRoad.h"

using sim::ReaderCard;

namespace {

constexpr uint8_t kPayerHoldEmvIns = 0x81;
constexpr uint8_t kPayerHoldEmvEnd = 0x15;

class TransferPayerHoldTest : public service_test::ServiceSuite {
protected:
    size_t chipFlowEnds() const { return handler->commandsOf(kPayerHoldEmvIns, kPayerHoldEmvEnd).size(); }
    // What every other road (a partner's call, an upload, a card read) tries first.
    static bool anotherRoadTakesTheReader() { return pos::ReaderHold::take().has_value(); }
    static bool readerFree() { return pos::GlobleData::sharedInstance()->isIDLE(); }
    // The payer read of `trade` started, up to its wait for the card.
    void startPayerReadUpToTheCardWait(const std::shared_ptr<pos::PrivateTransferTrade>& trade) {
        auto waiting = std::make_shared<std::atomic<bool>>(false);
        trade->onTradeProgress = [waiting](const std::string& text) {
            if (text == "请刷/插转出卡") *waiting = true;
        };
        trade->requestTransferOutCard();
        ASSERT_TRUE(trade_test::runUntil([&] { return waiting->load(); }, 60)) << "no card wait";
    }
};

// One refusal: set up by `begin`, undone when the returned guard ends.
struct PayerRefusal {
    const char* name;
    std::function<std::shared_ptr<void>()> begin;
    std::string text;
    bool readerFreeAfter;
};

std::shared_ptr<void> readerHeldByAnotherRoad() {
    auto hold = pos::ReaderHold::take();
    EXPECT_TRUE(hold);
    return std::make_shared<std::optional<pos::ReaderHold>>(std::move(hold));
}

std::shared_ptr<void> signedOut() {
    pos::GlobleData::sharedInstance()->setSignedIn(false);
    return std::shared_ptr<void>(nullptr, [](void*) { pos::GlobleData::sharedInstance()->setSignedIn(true); });
}

std::shared_ptr<void> payerTradeNotesHeld() {
    platform::UserDefaults::standard().setString(platform::UserDefaults::kSetAsideKey, "defaults.json.damaged-1");
    return std::shared_ptr<void>(
        nullptr, [](void*) { platform::UserDefaults::standard().remove(platform::UserDefaults::kSetAsideKey); });
}

}  // namespace

TEST_F(TransferPayerHoldTest, ARefusedPayerReadIsToldWhyAndTheReaderHearsNothing) {
    const PayerRefusal refusals[] = {
        {"another road holds the reader", readerHeldByAnotherRoad, pos::ReaderRoad::kBusyText, false},
        {"signed out", signedOut, pos::TradeError::getTradeErrorDesc(pos::AbstractTrade::kCodeSignInAgain), true},
        {"trade notes held", payerTradeNotesHeld,
         pos::TradeError::getTradeErrorDesc(pos::AbstractTrade::kCodeNotesLost), true},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        auto trade = privateTransfer("1.00");
        handler->presentCard(ReaderCard::stripe());  // a read let through would find a card at once
        const int commands = handler->commandCount();
        {
            const auto undo = refusal.begin();
            EXPECT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "failed " + refusal.text);
            EXPECT_EQ(handler->commandCount(), commands) << "the reader was asked";
            EXPECT_EQ(readerFree(), refusal.readerFreeAfter);
        }
        EXPECT_FALSE(trade->handOverReaderHold());
        EXPECT_TRUE(readerFree());
    }
}

TEST_F(TransferPayerHoldTest, DuringThePayerCardWaitAnotherRoadIsRefusedAndTheReadGoesOn) {
    auto payer = privateTransfer("1.00");
    const size_t answers = form->count();
    startPayerReadUpToTheCardWait(payer);
    ASSERT_FALSE(anotherRoadTakesTheReader()) << "the reader was free during the payer's card wait";
    auto payeeRead = privateTransfer("1.00");
    EXPECT_EQ(cardRead([&] { payeeRead->requestTransferInCard(); }),
              std::string("failed ") + pos::ReaderRoad::kBusyText);

    handler->presentCard(ReaderCard::stripe());
    ASSERT_TRUE(trade_test::runUntil([&] { return form->count() > answers + 1; }, 120)) << "the payer read stopped";
    EXPECT_EQ(form->at(answers + 1), "ok " + kPayer);
    EXPECT_TRUE(readerFree()) << "the swiped card's read kept the reader";
}

TEST_F(TransferPayerHoldTest, AChipPayerCardKeepsTheReaderUntilItsRoadIsLeftOnce) {
    auto trade = privateTransfer("25.50");
    handler->presentCard(ReaderCard::chip());
    ASSERT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
    EXPECT_FALSE(anotherRoadTakesTheReader()) << "another road could talk into the chip's open flow";
    EXPECT_EQ(chipFlowEnds(), 0u);

    trade->leavePayerRoad();
    EXPECT_TRUE(trade_test::runUntil([&] { return chipFlowEnds() == 1; }, 60)) << "the chip's flow was left open";
    EXPECT_TRUE(readerFree());
    EXPECT_FALSE(trade->pan.has_value());
    EXPECT_EQ(trade->cardType, pos::AbstractTrade::kCardTypeStripe);
    EXPECT_FALSE(trade->handOverReaderHold()) << "a launch after the road was left took over a hold";

    auto nextRoad = pos::ReaderHold::take();
    ASSERT_TRUE(nextRoad);
    trade->leavePayerRoad();
    const bool stillHeld = pos::ReaderHold::isHeld();
    nextRoad.reset();
    EXPECT_TRUE(stillHeld) << "leaving again gave the next road's reader back";
    EXPECT_EQ(chipFlowEnds(), 1u);
}

TEST_F(TransferPayerHoldTest, ReadingAnotherCardEndsTheChipFlowLeftOpen) {
    auto trade = privateTransfer("25.50");
    handler->presentCard(ReaderCard::chip());
    ASSERT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
    handler->presentCard(ReaderCard::stripe());
    EXPECT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
    EXPECT_EQ(chipFlowEnds(), 1u);
    EXPECT_EQ(trade->cardType, pos::AbstractTrade::kCardTypeStripe);
    EXPECT_TRUE(readerFree());
    EXPECT_FALSE(trade->handOverReaderHold());
}

// The form went while its chip read was under way: nobody will launch the trade, so the flow
// the read opens is ended at the read's end and the reader given back then, not before.
TEST_F(TransferPayerHoldTest, AChipReadLeftWhileUnderWayEndsItsFlowAtItsEnd) {
    auto trade = privateTransfer("25.50");
    startPayerReadUpToTheCardWait(trade);
    trade->leavePayerRoad();
    EXPECT_FALSE(anotherRoadTakesTheReader()) << "the read under way lost its reader";
    handler->presentCard(ReaderCard::chip());
    EXPECT_TRUE(trade_test::runUntil([&] { return chipFlowEnds() == 1; }, 120)) << "the chip's flow was left open";
    EXPECT_TRUE(trade_test::runUntil(readerFree, 60));
    EXPECT_FALSE(trade->handOverReaderHold());
}
