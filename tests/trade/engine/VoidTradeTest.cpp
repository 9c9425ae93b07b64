// test-labels: threads
// The void against the emulated reader and the payment host: a stripe and a chip sale voided
// by trace and reference number, the journal's verdict on the sale and the card, the void
// slip, and when a void asks for its own reversal.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/VOIDTrade.h"
#include "trade/engine/VoidSlip.h"

using trade_test::Offline;
using trade_test::Report;
using TradeState = sim::HostJournal::TradeState;

namespace {

// Both the stripe and the chip card are checked against this one number in the host's journal, so
// its net debit is the sum over all sales and voids of a test.
const std::string kVoidTradePan = sim::TestCards::normal().pan;
// Six leading digits, nine stars and the last four make up the 19 digits. It is written out by
// hand, so a change of the test card's number has to be repeated here.
const std::string kMaskedPan = "622202*********0128";

class VoidTradeTest : public trade_test::SignedInHostSuite {
protected:
    // The card and the PIN are set up before the run because the trade asks the reader for them
    // while run is waiting for its end. The sale is named by the trace and the reference number
    // taken from its own report, so the sale must have been answered first.
    Report voidOf(const Report& sold, sim::ReaderCard card, const std::string& yuan) {
        handler->presentCard(card);
        handler->typePin("123456");
        auto trade = configured(Offline<pos::VOIDTrade>::make());
        trade->amount = yuan;
        trade->oldTrace = sold.result.traceNumber;
        trade->oldRetriRefNum = sold.result.retriRefNumber;
        trade->businessCode = "0000000001";
        return run(trade);
    }
    // Trace and type both come from the failed trade's report, so reversing a void names the void
    // (902) and not the sale beneath it. No card or PIN is set up for it.
    Report reversalOf(const Report& failed) {
        auto trade = configured(Offline<pos::AutoVOID>::make());
        trade->oldTrace = failed.result.traceNumber;
        trade->oldTransactionType = failed.result.transactionType;
        trade->businessCode = "0000000001";
        return run(trade);
    }
    // Gives the texts of the newest slip only, and an empty list when nothing has been printed.
    std::vector<std::string> lastSlipTexts() const {
        std::vector<std::string> texts;
        const auto slips = handler->printedSlips();
        if (!slips.empty())
            for (const auto& line : slips.back()) texts.push_back(line.text);
        return texts;
    }
    // Compares whole lines, so "RMB 12.30" has to be a line of its own; a longer line that
    // contains it doesn't count.
    static bool holds(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// The slip is built directly from a reply and a request, without host or reader. Lines are checked
// by position, so a line added near the top moves the indexes of those after it.
TEST(VoidSlipTest, SignatureFeatureCodeAndAmountLines) {
    const platform::Json reply = {{"merchant_name", "测试商户"}, {"merchant_id", "898100012340001"},
                                  {"terminal_id", "10000001"},   {"pan", kVoidTradePan},
                                  {"bank_name", "测试银行"},     {"acq_bank_id", "48020000"},
                                  {"trans_name", "消费撤销"},    {"host_date", "20140506"},
                                  {"host_time", "123456"},       {"expire_date", "2812"},
                                  {"lBatchNo", "000001"},        {"RetriRefNum", "000000000042"},
                                  {"amount", "000099999999"}};
    const platform::Json request = {{"trace", 42}};
    const auto textsOf = [](const std::vector<pos::KLC_PrintLineStu>& lines) {
        std::vector<std::string> texts;
        for (const auto& line : lines) texts.push_back(line.text.value_or(""));
        return texts;
    };

    const auto signed_ = pos::VoidSlip::lines(reply, request, platform::Bytes{0xAB, 0x01}, std::string("1a2b3c4d"));
    const auto texts = textsOf(signed_);
    ASSERT_EQ(texts.size(), 31u);
    EXPECT_EQ(texts[10], kMaskedPan);
    // Date and time arrive as two bare digit strings, 20140506 and 123456, and are joined into one
    // line. In the same way the expiry 2812 becomes 28/12, year first.
    EXPECT_EQ(texts[16], "2014/05/06 12:34:56");
    EXPECT_EQ(texts[18], "28/12");
    EXPECT_EQ(texts[20], "000001        000042");
    // The reply's amount is in hundredths, padded to 12 digits: 000099999999 loses its zeros and
    // gets a point before the last two digits.
    EXPECT_EQ(texts[24], "RMB 999999.99");
    // The signature line is marked by its type and carries the signature bytes as hexadecimal
    // text. The feature code follows on a line of its own, in upper case.
    EXPECT_EQ(signed_[26].type, 2);
    EXPECT_EQ(texts[26], "ab01");
    EXPECT_EQ(texts[27], "1A2B3C4D");
    EXPECT_EQ(texts[28], "本人确认以上交易，同意将其记入本卡账户");

    // No signature: five lines to sign by hand; no feature code: nothing before the text.
    const auto unsigned_ = textsOf(pos::VoidSlip::lines(reply, request, std::nullopt, std::nullopt));
    // The signature and feature code lines go and five blank ones come, so 31 - 2 + 5 = 34, and
    // the consent text moves from index 28 to 31.
    ASSERT_EQ(unsigned_.size(), 34u);
    for (size_t i = 26; i < 31; ++i) EXPECT_EQ(unsigned_[i], " ");
    EXPECT_EQ(unsigned_[31], "本人确认以上交易，同意将其记入本卡账户");
}

TEST_F(VoidTradeTest, VoidOfStripeAndChipSaleUndoesTheSaleAndPrintsTheVoidSlip) {
    const std::pair<const char*, sim::ReaderCard> cards[] = {{"stripe", sim::ReaderCard::stripe()},
                                                             {"chip", sim::ReaderCard::chip()}};
    for (const auto& [name, card] : cards) {
        SCOPED_TRACE(name);
        // The journal keeps its entries from one pass to the next, so each card measures from its
        // own starting point.
        const int64_t before = host->journal().netDebit(kVoidTradePan);
        const Report sold = sale(card, "12.30");
        ASSERT_TRUE(sold.success && sold.result.returnCode == "00") << sold.result.returnCode.value_or("");
        // The sale has to have moved 12.30, or 1230 hundredths, first; otherwise the later check
        // that the card is back where it was would hold without the void doing anything.
        ASSERT_EQ(host->journal().netDebit(kVoidTradePan), before + 1230);
        const size_t slipsBefore = handler->printedSlips().size();

        const Report voided = voidOf(sold, card, "12.30");
        ASSERT_TRUE(voided.success) << voided.result.returnCode.value_or("");
        EXPECT_TRUE(voided.onMainThread);
        EXPECT_EQ(voided.result.returnCode, "00");
        EXPECT_EQ(voided.result.transactionType, 902);
        EXPECT_EQ(voided.result.transactionTypeName, "消费撤销");
        EXPECT_FALSE(voided.result.needVoid);
        EXPECT_EQ(voided.result.oldTraceNumber, std::to_string(sold.result.traceNumber));
        EXPECT_TRUE(
            voided.result.resultDescription.value_or("").ends_with("\n账号:" + kMaskedPan + "\n撤销金额:12.30元"));

        // The second pass also finds the first pass's void in the list, so the newest request is
        // the one to look at.
        const auto request = requestsOfType(902).back();
        EXPECT_EQ(request.value("EntryMode", ""), card.kind == sim::ReaderCard::Kind::Chip ? "1000" : "0000");
        EXPECT_EQ(request.value("amount", ""), "000000001230");
        EXPECT_EQ(request.value("old_trace", 0), sold.result.traceNumber);
        // The two fallbacks differ on purpose: if both the request and the sale's report lacked
        // the number, "" and "?" would still fail to match.
        EXPECT_EQ(request.value("OldRetriRefNum", ""), sold.result.retriRefNumber.value_or("?"));
        EXPECT_TRUE(request.contains("passwd"));

        // The money oracle: the sale is voided and the card is where it was.
        EXPECT_EQ(hostTrade(sold.result.traceNumber)->state, TradeState::Voided);
        EXPECT_EQ(host->journal().netDebit(kVoidTradePan), before);

        ASSERT_EQ(handler->printedSlips().size(), slipsBefore + 1);
        const auto texts = lastSlipTexts();
        EXPECT_TRUE(holds(texts, kMaskedPan));
        EXPECT_TRUE(holds(texts, "RMB 12.30"));
        // The full card number must not stand as a line of the slip; the masked one above takes
        // its place.
        EXPECT_FALSE(holds(texts, kVoidTradePan));
        EXPECT_TRUE(holds(texts, "持卡人签名(CARDHOLDER SIGNATURE):"));
        EXPECT_TRUE(screen->has("didPrint"));
    }
}

TEST_F(VoidTradeTest, VoidAnswered96AsksForAReversalThatLeavesTheSaleStanding) {
    const Report sold = sale(sim::ReaderCard::stripe(), "20.00");
    ASSERT_TRUE(sold.success);
    const int64_t afterSale = host->journal().netDebit(kVoidTradePan);
    const size_t slipsBefore = handler->printedSlips().size();
    // One void is answered "96" without being booked, so the sale and the card's debit stay as
    // they were.
    host->tradeService().scripts().failNext(902, 1);

    const Report voided = voidOf(sold, sim::ReaderCard::stripe(), "20.00");
    // Success means here that the host answered, not that it approved. A caller has to read the
    // return code as well, and needVoid to learn whether a reversal is due.
    EXPECT_TRUE(voided.success);
    EXPECT_EQ(voided.result.returnCode, "96");
    EXPECT_TRUE(voided.result.needVoid);
    EXPECT_EQ(handler->printedSlips().size(), slipsBefore) << "a decline prints nothing";

    // The result screen's reversal: "96" once, then answered; two requests.
    host->tradeService().scripts().failNext(904, 1);
    const Report reversed = reversalOf(voided);
    EXPECT_TRUE(reversed.success);
    EXPECT_EQ(reversed.result.returnCode, "00");
    const auto reversals = requestsOfType(904);
    ASSERT_EQ(reversals.size(), 2u);
    // The repeated reversal names the same void as the first one, so sending it twice can't reach
    // a different trade.
    for (const auto& request : reversals) {
        EXPECT_EQ(request.value("old_trace", 0), voided.result.traceNumber);
        EXPECT_EQ(request.value("old_trans_type", 0), 902);
    }
    // The reversal is aimed at a void that never took effect, so it must not touch the sale or the
    // card's debit.
    EXPECT_EQ(hostTrade(sold.result.traceNumber)->state, TradeState::Approved);
    EXPECT_EQ(host->journal().netDebit(kVoidTradePan), afterSale);
}

TEST_F(VoidTradeTest, VoidBookedButUnansweredIsUndoneByItsReversal) {
    const Report sold = sale(sim::ReaderCard::stripe(), "31.00");
    ASSERT_TRUE(sold.success);
    const int64_t afterSale = host->journal().netDebit(kVoidTradePan);
    // The connection closes after the host has booked the void, so the phone and the host disagree
    // about the outcome until the reversal settles it.
    host->tradeService().addFault(902, sim::MessageFault::Close);

    const Report voided = voidOf(sold, sim::ReaderCard::stripe(), "31.00");
    EXPECT_FALSE(voided.success);
    EXPECT_EQ(voided.result.returnCode, "FF02");
    EXPECT_TRUE(voided.result.needVoid);
    // Without this check the test would also pass if the void had never reached the host, because
    // the sale would then be Approved all along.
    ASSERT_EQ(hostTrade(sold.result.traceNumber)->state, TradeState::Voided) << "the host voided it";

    EXPECT_TRUE(reversalOf(voided).success);
    // Undoing the void puts the sale back in force: the debit drops by 3100 with the void and
    // rises by 3100 with its reversal, ending at the value after the sale.
    EXPECT_EQ(hostTrade(sold.result.traceNumber)->state, TradeState::Approved);
    EXPECT_EQ(host->journal().netDebit(kVoidTradePan), afterSale);
}

TEST_F(VoidTradeTest, FailureBeforeTheRequestWentOutAsksForNoReversal) {
    const Report sold = sale(sim::ReaderCard::stripe(), "5.00");
    ASSERT_TRUE(sold.success);
    // This is arranged ahead of voidOf because that call returns only when the trade is over.
    handler->cancelPinOnReader();
    const Report voided = voidOf(sold, sim::ReaderCard::stripe(), "5.00");
    EXPECT_FALSE(voided.success);
    EXPECT_EQ(voided.result.returnCode, "<8e11>");
    // The failure comes before any 902 request is sent, so the host has nothing to undo. This is
    // the difference from a lost answer, which also fails but does ask for a reversal.
    EXPECT_FALSE(voided.result.needVoid);
    EXPECT_TRUE(requestsOfType(902).empty());
}

TEST_F(VoidTradeTest, PaperOutThenGivingUpReportsTheApprovalWithoutASlip) {
    const Report sold = sale(sim::ReaderCard::stripe(), "7.00");
    ASSERT_TRUE(sold.success);
    const size_t slipsBefore = handler->printedSlips().size();
    // Set after the sale has finished, so that the shortage meets the void's slip and not the
    // sale's.
    handler->paperOutAtCopy(1);
    screen->putPaper = test::ScriptedPromptAnswerer::Reply::Cancel;
    const Report voided = voidOf(sold, sim::ReaderCard::stripe(), "7.00");
    handler->setPaperOut(false);
    // The money has already moved when printing starts, so giving up on the slip must not turn the
    // approved void into a failure.
    EXPECT_TRUE(voided.success);
    EXPECT_EQ(voided.result.returnCode, "00");
    EXPECT_TRUE(screen->has("putPaper"));
    EXPECT_EQ(handler->printedSlips().size(), slipsBefore);
}

TEST_F(VoidTradeTest, ReaderWithoutPrinterReportsTheApprovalAtOnce) {
    const Report sold = sale(sim::ReaderCard::stripe(), "8.00");
    ASSERT_TRUE(sold.success);
    sim::ReaderCommandHandler::Config config;
    // Clears the printer's bit and leaves the other capabilities alone. The cast is needed because
    // ~ works on an int, which is wider than the field.
    config.capabilities &= static_cast<uint8_t>(~sim::ReaderCommandHandler::kPrinterBit);
    // Taken before useReader puts a new handler in this member, so the old one stays alive for its
    // keys to be copied.
    auto keys = handler;  // the new handler needs the loaded work keys
    useReader(config);
    for (auto kind :
         {sim::ReaderCommandHandler::kTrackKey, sim::ReaderCommandHandler::kPinKey, sim::ReaderCommandHandler::kMacKey})
        handler->loadWorkKey(kind, *keys->workKey(kind));
    // The calls are held in a local so that begin and end belong to the same list. A count is used
    // because the sale may already have added such calls.
    const auto willPrint = [&] {
        const auto c = screen->calls();
        return std::count(c.begin(), c.end(), "willPrint");
    };
    const auto printsBefore = willPrint();
    const Report voided = voidOf(sold, sim::ReaderCard::stripe(), "8.00");
    EXPECT_TRUE(voided.success);
    EXPECT_EQ(voided.result.returnCode, "00");
    // The list belongs to the new handler, so a slip printed by the sale on the earlier reader
    // doesn't appear in it.
    EXPECT_TRUE(handler->printedSlips().empty());
    EXPECT_EQ(willPrint(), printsBefore);
}

}  // namespace
