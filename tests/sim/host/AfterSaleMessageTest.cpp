// Void (902), refund (903), reversal (904) and balance (905) at the payment host, each against
// sales made on the same host; the journal's trade rows and movements are the oracles.
#include <gtest/gtest.h>

#include "sim/host/EmvTlv.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/PaymentHost.h"
#include "sim/support/ChipCryptogram.h"
#include "support/CardRequests.h"

namespace {

using platform::Json;
using sim::HostCode;
using sim::TestCard;
using sim::TestCards;
using simtest::CardRequests;
using TradeState = sim::HostJournal::TradeState;

// Runs after-sale messages against a live payment host and checks both the reply's return code and
// what the journal holds afterwards. A test usually books a sale first; the sale's reply carries
// the trace and reference number that a void or refund copies to name its original, while a
// reversal names it by trace. Journal rows are then looked up by trace, so each test hands out its
// own trace numbers and must not reuse one by accident. gtest builds a new fixture, and with it a
// new host object, for each test.
class AfterSaleMessageTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test sends requests to a host
    // that did not start.
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
    }

    // No answer at all and an answer without a return code both become the empty string, which
    // then fails the comparison with the expected code instead of throwing.
    std::string code(const Json& fields) { return requests.send(fields).value_or(Json::object()).value("return_code", ""); }

    // An approved stripe sale; its reply.
    Json sale(int64_t trace, int64_t amount, const TestCard& card = TestCards::normal()) {
        const Json reply = requests.send(CardRequests::trade(requests.stripe(card, card.pin), 901, trace, amount)).value();
        // An EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
        // value. The reply is therefore returned even when the sale was refused.
        EXPECT_EQ(reply.value("return_code", ""), HostCode::kApproved);
        return reply;
    }

    // A void or refund of `original` (its reply), with the card data given.
    static Json after(Json card, int transType, int64_t trace, int64_t amount, const Json& original) {
        Json fields = CardRequests::trade(std::move(card), transType, trace, amount);
        // The original is named by its trace and its reference number together. The refusal tests
        // change one of them in a copy of the reply and pass that copy in as the original.
        fields["old_trace"] = original.value("trace", 0);
        fields["OldRetriRefNum"] = original.value("RetriRefNum", "");
        return fields;
    }
    // Sends the normal card with its PIN. A test that needs another card or a wrong PIN calls
    // after() itself.
    Json voidOf(const Json& original, int64_t trace, int64_t amount) {
        return after(requests.stripe(normal, normal.pin), 902, trace, amount, original);
    }
    // The empty PIN is deliberate: a refund is approved without one, whereas a void with a wrong
    // PIN is refused.
    Json refundOf(const Json& original, int64_t trace, int64_t amount) {
        return after(requests.stripe(normal, ""), 903, trace, amount, original);
    }
    // The old type stays 901 even where a test reverses a void or an offline record, and the host
    // still finds those by their trace. The amount of -1 means that no amount is given, and the
    // batch number is taken out, so a reversal goes out without one.
    static Json reversalOf(int64_t oldTrace, int64_t trace) {
        Json fields = CardRequests::trade({{"old_trace", oldTrace}, {"old_trans_type", 901}}, 904, trace, -1);
        fields.erase("lBatchNo");
        return fields;
    }
    // Dereferences the row unchecked, so the trace must already be in the journal. Refused trades
    // qualify too, since they are kept as Declined.
    TradeState stateOf(int64_t trace) { return host.journal().tradeByTrace(CardRequests::kSerial, trace)->state; }

    // Declared before the request builder, which is constructed from it: members are initialised
    // in the order of their declaration.
    sim::PaymentHost host;
    CardRequests requests{host};
    const TestCard& normal = TestCards::normal();
};

TEST_F(AfterSaleMessageTest, VoidCreditsTheWholeSaleBack) {
    const Json original = sale(1, 700);
    const Json reply = *requests.send(voidOf(original, 2, 700));
    EXPECT_EQ(reply.value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(reply.value("trans_name", ""), "消费撤销");
    EXPECT_EQ(reply.value("RetriRefNum", "").size(), 12u);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
    EXPECT_EQ(stateOf(1), TradeState::Voided);
    // The void is a trade with a row of its own, tied to the sale through originalId; the sale's
    // row only changes its state.
    EXPECT_EQ(host.journal().tradeByTrace(CardRequests::kSerial, 2)->originalId,
              host.journal().tradeByTrace(CardRequests::kSerial, 1)->id);
    // The sale cannot be voided twice, nor refunded afterwards.
    EXPECT_EQ(code(voidOf(original, 3, 700)), HostCode::kInvalidTrade);
    EXPECT_EQ(code(refundOf(original, 4, 100)), HostCode::kInvalidTrade);
    // Had either refused request been booked, the net debit would have dropped below zero, to -700
    // for the second void or -100 for the refund.
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
}

// Each case spoils one thing in an otherwise good void of the sale under trace 1. None may
// succeed, because the sale has to stay open for the cases that follow.
TEST_F(AfterSaleMessageTest, VoidRefusals) {
    const Json original = sale(1, 700);
    const Json declined = [&] {
        // The scripted decline hits the next 901, so it is set only after the good sale was made.
        // The declined reply then serves as the original of a void.
        host.tradeService().scripts().declineNext(901, "05");
        return *requests.send(CardRequests::trade(requests.stripe(normal, normal.pin), 901, 2, 700));
    }();
    // The trace still points at the sale here, so a refusal shows that a matching trace is not
    // enough without the right reference number.
    Json wrongReference = original;
    wrongReference["RetriRefNum"] = "123456789012";
    Json wrongTrace = original;
    wrongTrace["trace"] = 77;
    const TestCard& low = TestCards::lowBalance();
    struct Case {
        const char* name;
        Json fields;
        const char* code;
    } cases[] = {
        {"wrong reference number", voidOf(wrongReference, 10, 700), HostCode::kOriginalNotFound},
        {"wrong trace", voidOf(wrongTrace, 11, 700), HostCode::kOriginalNotFound},
        {"another card", after(requests.stripe(low, low.pin), 902, 12, 700, original), HostCode::kOriginalNotFound},
        {"declined original", voidOf(declined, 13, 700), HostCode::kOriginalNotFound},
        {"another batch", [&] { Json f = voidOf(original, 14, 700); f["lBatchNo"] = "000002"; return f; }(), HostCode::kOriginalNotFound},
        {"another amount", voidOf(original, 15, 699), HostCode::kWrongAmount},
        {"wrong PIN", after(requests.stripe(normal, "111111"), 902, 16, 700, original), HostCode::kWrongPin},
    };
    for (const Case& c : cases) EXPECT_EQ(code(c.fields), c.code) << c.name;
    // A scripted answer is given whatever the request names, and moves nothing.
    host.tradeService().scripts().declineNext(902, HostCode::kApproved);
    EXPECT_EQ(code(voidOf(wrongReference, 17, 700)), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 700);
    EXPECT_EQ(stateOf(1), TradeState::Approved);
}

// The amounts run down what is left: 1000 - 300 leaves 700, so 800 is too much, 700 fits exactly,
// and after that even 1 is too much. The refused 800 must not use up any of the remainder.
TEST_F(AfterSaleMessageTest, RefundsGiveBackAtMostWhatIsLeftWithoutAPin) {
    const Json original = sale(1, 1000);
    EXPECT_EQ(code(refundOf(original, 2, 300)), HostCode::kApproved);
    EXPECT_EQ(code(refundOf(original, 3, 800)), HostCode::kExceedsOriginal);
    EXPECT_EQ(code(refundOf(original, 4, 700)), HostCode::kApproved);
    EXPECT_EQ(code(refundOf(original, 5, 1)), HostCode::kExceedsOriginal);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
    const auto row = host.journal().tradeByTrace(CardRequests::kSerial, 1);
    EXPECT_EQ(row->state, TradeState::Refunded);
    // The sale's row adds up its refunds, 300 + 700, and leaves out the two that were refused.
    EXPECT_EQ(row->refunded, 1000);
    // A refunded sale can no longer be voided.
    EXPECT_EQ(code(voidOf(original, 6, 1000)), HostCode::kInvalidTrade);
}

TEST_F(AfterSaleMessageTest, ChipVoidAndRefundCheckTheChipAndAnswerIt) {
    const Json original = sale(1, 900);
    // The chip data is built for 900, the same amount as the trade.
    const Json chipVoid = after(requests.chip(normal, normal.pin, 900), 902, 2, 900, original);
    const Json reply = *requests.send(chipVoid);
    EXPECT_EQ(reply.value("return_code", ""), HostCode::kApproved);
    const auto data = sim::EmvTlv::parse(*sim::HostCrypto::fromHex(reply.value("EMVData", "")));
    // Stops the test before the lookup of tag 91 below, which would throw if the tag were absent.
    ASSERT_TRUE(data && data->count("91"));
    // The expected value is worked out from the card number, the cryptogram this very request
    // carried and the approval code, so an answer made for another request would not match.
    EXPECT_EQ(data->at("91"), sim::ChipCryptogram::issuerAuthentication(normal.pan, CardRequests::cryptogramOf(chipVoid), "00"));

    // The first sale is voided by now and can take no refund, so the refunds need a sale of their
    // own.
    const Json second = sale(3, 900);
    // The false asks for chip data with a wrong cryptogram. The refusal leaves the sale untouched,
    // so the same refund with good chip data goes through next.
    EXPECT_EQ(code(after(requests.chip(normal, "", 900, false), 903, 4, 900, second)), HostCode::kChipDataRefused);
    EXPECT_EQ(code(after(requests.chip(normal, "", 900), 903, 5, 900, second)), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
}

TEST_F(AfterSaleMessageTest, ReversalUndoesASaleOnceAndRepeatsChangeNothing) {
    sale(1, 400);
    EXPECT_EQ(code(reversalOf(1, 2)), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
    EXPECT_EQ(stateOf(1), TradeState::Reversed);
    // Counted after the first reversal. The repeat is approved as well, so only an unchanged count
    // and net debit show that it booked nothing; a second credit would give -400.
    const size_t movements = host.journal().movements().size();

    const Json again = *requests.send(reversalOf(1, 3));
    EXPECT_EQ(again.value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(again.value("trans_name", ""), "冲正");
    EXPECT_EQ(host.journal().movements().size(), movements);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);

    EXPECT_EQ(code(reversalOf(99, 4)), HostCode::kOriginalNotFound);
    // A reversed sale cannot be voided.
    EXPECT_EQ(code(voidOf(Json{{"trace", 1}, {"RetriRefNum", host.journal().tradeByTrace(CardRequests::kSerial, 1)->reference}}, 5, 400)),
              HostCode::kInvalidTrade);
}

// A reversal that names its original by amount, date and time beside its trace undoes only a
// trade that matches all of them: another trade under that trace stands, and is not refused
// when it comes after the reversal.
TEST_F(AfterSaleMessageTest, ReversalNamingItsOriginalTouchesNoOtherTradeUnderItsTrace) {
    // Fixes the trade's own date and time, so that a reversal can repeat them exactly or miss them
    // by one day or one second.
    const auto timed = [](Json fields, const char* date, const char* time) {
        fields["pos_date"] = date;
        fields["pos_time"] = time;
        return fields;
    };
    const auto reversalNaming = [](int64_t oldTrace, int64_t trace, int64_t amount, const char* date,
                                   const char* time) {
        Json fields = reversalOf(oldTrace, trace);
        fields["old_amount"] = CardRequests::cents(amount);
        fields["old_pos_date"] = date;
        fields["old_pos_time"] = time;
        return fields;
    };
    struct Case {
        const char* name;
        int64_t amount;
        const char* date;
        const char* time;
        // Says whether this row's values are those of the trade that was meant. It decides the
        // expected result in both halves of the loop.
        bool original;
    };
    const Case cases[] = {
        {"all of it", 1234, "20261216", "101500", true},
        {"another amount", 1200, "20261216", "101500", false},
        {"another date", 1234, "20261215", "101500", false},
        {"another time", 1234, "20261216", "101501", false},
    };
    int64_t trace = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps of ten keep the traces of the cases apart: the first uses 20 and 21 for the trade
        // and its reversal, 25 and 26 for the early reversal and its late trade.
        trace += 10;
        // Measured as a difference because cases leave debits behind: the second one leaves its
        // 1234 and a late trade of 1200, 2434 in all.
        const int64_t before = host.journal().netDebit(normal.pan);
        const Json booked =
            timed(CardRequests::trade(requests.stripe(normal, normal.pin), 901, trace, 1234), "20261216", "101500");
        ASSERT_EQ(code(booked), HostCode::kApproved);
        EXPECT_EQ(code(reversalNaming(trace, trace + 1, c.amount, c.date, c.time)),
                  c.original ? HostCode::kApproved : HostCode::kOriginalNotFound);
        EXPECT_EQ(stateOf(trace), c.original ? TradeState::Reversed : TradeState::Approved);
        EXPECT_EQ(host.journal().netDebit(normal.pan) - before, c.original ? 0 : 1234);

        // Ahead of its trade: the original coming late is refused, another trade is booked.
        const int64_t unseen = trace + 5;
        EXPECT_EQ(code(reversalNaming(unseen, trace + 6, 1234, "20261216", "101500")), HostCode::kOriginalNotFound);
        // The roles are swapped here: the reversal named fixed values, and the late trade takes
        // the case's own. Only the first case matches what was reversed and is refused.
        const Json late =
            timed(CardRequests::trade(requests.stripe(normal, normal.pin), 901, unseen, c.amount), c.date, c.time);
        EXPECT_EQ(code(late), c.original ? HostCode::kInvalidTrade : HostCode::kApproved);
    }
}

// The net debit goes 250, 0, 250, 0 as the sale is made, voided, restored and voided again. The
// restored sale must be Approved once more, or the last void would be refused.
TEST_F(AfterSaleMessageTest, ReversalOfAVoidRestoresTheSale) {
    const Json original = sale(1, 250);
    ASSERT_EQ(code(voidOf(original, 2, 250)), HostCode::kApproved);
    EXPECT_EQ(code(reversalOf(2, 3)), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 250);
    EXPECT_EQ(stateOf(1), TradeState::Approved);
    EXPECT_EQ(stateOf(2), TradeState::Reversed);
    // The sale stands again: it can be voided anew.
    EXPECT_EQ(code(voidOf(original, 4, 250)), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
}

TEST_F(AfterSaleMessageTest, ReversalOfAnOfflineRecordAndOfADeclinedSale) {
    ASSERT_EQ(code(CardRequests::trade({{"pan", normal.pan}, {"EMVTC", "0a0b"}}, 920, 1, 120)), HostCode::kApproved);
    EXPECT_EQ(code(reversalOf(1, 2)), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);

    host.tradeService().scripts().declineNext(901, HostCode::kSystemMalfunction);
    ASSERT_EQ(code(CardRequests::trade(requests.stripe(normal, normal.pin), 901, 3, 500)), HostCode::kSystemMalfunction);
    // A declined sale moved no money, so its reversal is approved without a credit. The row stays
    // Declined rather than becoming Reversed, and a wrong credit would show as -500.
    EXPECT_EQ(code(reversalOf(3, 4)), HostCode::kApproved);
    EXPECT_EQ(stateOf(3), TradeState::Declined);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
}

TEST_F(AfterSaleMessageTest, TradeThatComesAfterItsOwnReversalIsRefused) {
    // A sale the void and refund below name; it stands whatever happens to them.
    const Json original = sale(1, 5000);
    // Builds both service payments, which differ only in transaction type and business code.
    const auto service = [&](int type, const char* businessCode, int64_t trace) {
        Json fields = CardRequests::trade(requests.stripe(normal, normal.pin), type, trace, 800);
        fields["business_code"] = businessCode;
        fields["addi_amount"] = "000000000200";
        return fields;
    };
    struct Case {
        const char* name;
        Json late;  // the trade, with trace 10 + its index
    };
    const Case cases[] = {
        {"sale", CardRequests::trade(requests.stripe(normal, normal.pin), 901, 10, 1234)},
        {"void", voidOf(original, 11, 5000)},
        {"refund", refundOf(original, 12, 300)},
        {"offline record", CardRequests::trade({{"pan", normal.pan}, {"EMVTC", "0a0b0c"}}, 920, 13, 700)},
        {"laboratory payment", service(927, "3400000011", 14)},
        {"taxi fare", service(934, "1500000012", 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t trace = c.late.value("trace", int64_t{0});
        // Stays at 5000 through the whole loop. A late void that was booked would bring it to 0, a
        // late refund to 4700.
        const int64_t before = host.journal().netDebit(normal.pan);
        // The terminal gave up waiting and reversed a trade the host has not seen yet.
        EXPECT_EQ(code(reversalOf(trace, trace + 100)), HostCode::kOriginalNotFound);
        EXPECT_EQ(code(c.late), HostCode::kInvalidTrade);
        EXPECT_EQ(host.journal().netDebit(normal.pan), before);
        // The refused trade still gets a row, which is what the second reversal finds and answers
        // with approval.
        EXPECT_EQ(stateOf(trace), TradeState::Declined);
        // The reversal, sent again, finds nothing left to undo.
        EXPECT_EQ(code(reversalOf(trace, trace + 200)), HostCode::kApproved);
        EXPECT_EQ(host.journal().netDebit(normal.pan), before);
    }
    // The void and the refund in the table named this sale, so their refusal must also have left
    // its state alone.
    EXPECT_EQ(stateOf(1), TradeState::Approved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 5000);
    // The same trace in another batch is another trade.
    EXPECT_EQ(code(reversalOf(30, 31)), HostCode::kOriginalNotFound);
    Json otherBatch = CardRequests::trade(requests.stripe(normal, normal.pin), 901, 30, 100);
    otherBatch["lBatchNo"] = "000002";
    EXPECT_EQ(code(otherBatch), HostCode::kApproved);
}

TEST_F(AfterSaleMessageTest, ScriptedNinetySixRunAnswersReversalsUntilUsedUp) {
    sale(1, 600);
    // Only the next three reversals fail, those with traces 2 to 4, and each leaves the 600
    // standing. The fourth attempt reaches the sale.
    host.tradeService().scripts().failNext(904, 3);
    for (int64_t trace = 2; trace <= 4; ++trace) {
        EXPECT_EQ(code(reversalOf(1, trace)), HostCode::kSystemMalfunction) << trace;
        EXPECT_EQ(host.journal().netDebit(normal.pan), 600) << trace;
    }
    EXPECT_EQ(code(reversalOf(1, 5)), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
}

TEST_F(AfterSaleMessageTest, BalanceAnswersTheCardsBalanceSigned) {
    sale(1, 2345);
    const auto balance = [&](const Json& card) { return *requests.send(CardRequests::trade(card, 905, 9, -1)); };
    Json reply = balance(requests.stripe(normal, normal.pin));
    EXPECT_EQ(reply.value("return_code", ""), HostCode::kApproved);
    // A balance in the card's favour is marked C and an overdrawn one D; the digits after the
    // letter carry no sign.
    EXPECT_EQ(reply.value("addi_amount", ""), "C" + CardRequests::cents(normal.openingBalance - 2345));

    // Sets the balance as it stands now, not an opening figure: the answer is -1234, without the
    // earlier sale's 2345 taken off again.
    ASSERT_TRUE(host.cards().setBalance(normal.pan, -1234));
    EXPECT_EQ(balance(requests.stripe(normal, normal.pin)).value("addi_amount", ""), "D000000001234");

    reply = balance(requests.stripe(normal, "999999"));
    EXPECT_EQ(reply.value("return_code", ""), HostCode::kWrongPin);
    // A refused query must not give the balance away.
    EXPECT_FALSE(reply.contains("addi_amount"));
    EXPECT_EQ(balance(requests.stripe(TestCards::lost(), "123456")).value("return_code", ""), HostCode::kLostCard);

    const Json chip = requests.chip(normal, normal.pin, 0);
    reply = balance(chip);
    EXPECT_EQ(reply.value("addi_amount", ""), "D000000001234");
    const auto data = sim::EmvTlv::parse(*sim::HostCrypto::fromHex(reply.value("EMVData", "")));
    ASSERT_TRUE(data && data->count("91"));
    EXPECT_EQ(data->at("91"), sim::ChipCryptogram::issuerAuthentication(normal.pan, CardRequests::cryptogramOf(chip), "00"));
    EXPECT_EQ(host.journal().netDebit(normal.pan), 2345);  // a balance moves nothing
}

}  // namespace
