// Consume (901), TC upload (907) and contactless record upload (920) at the payment host,
// driven by hand-built requests; the journal and the card table are the oracles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sim/host/EmvTlv.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/PaymentHost.h"
#include "sim/support/ChipCryptogram.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"

namespace {

using platform::Bytes;
using platform::Json;
using sim::HostCode;
using sim::HostCrypto;
using sim::TestCard;
using sim::TestCards;
using simtest::CardRequests;
using TradeState = sim::HostJournal::TradeState;

// Sends sales, TC uploads and offline records to a live payment host and compares each reply with
// the journal and the card table. Most requests go through one builder, which makes stripe or chip
// card data and adds the trade's fields; the TC test also drives a connection directly, because
// there the order of messages on one connection matters. Each test picks its own trace numbers, by
// which the journal rows are found again. Money is judged by the card's net debit, so a refusal
// must leave it where it was.
class ConsumeMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
    }

    // A sale without an answer yields an empty object, whose missing return code fails the check
    // that follows instead of throwing.
    Json consume(const Json& card, int64_t trace, int64_t amount) {
        return requests.send(CardRequests::trade(card, 901, trace, amount)).value_or(Json::object());
    }

    // Missing data, bad hex and unparsable elements all come back as an empty set. Tests can then
    // count tags without first asking whether the reply held chip data.
    static sim::EmvTlv::Elements issuerData(const Json& reply) {
        const auto data = HostCrypto::fromHex(reply.value("EMVData", ""));
        return data ? sim::EmvTlv::parse(*data).value_or(sim::EmvTlv::Elements{}) : sim::EmvTlv::Elements{};
    }

    // Must come before the request builder, which is constructed from it.
    sim::PaymentHost host;
    CardRequests requests{host};
    const TestCard& normal = TestCards::normal();
};

TEST_F(ConsumeMessageTest, StripeSaleIsDebitedAndAnsweredWithTheTradesNumbers) {
    const Json reply = consume(requests.stripe(normal, normal.pin), 41, 1234);
    EXPECT_EQ(reply.value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(reply.value("trans_name", ""), "消费");
    EXPECT_EQ(reply.value("trace", 0), 41);
    EXPECT_EQ(reply.value("amount", ""), "000000001234");
    EXPECT_EQ(reply.value("pan", ""), normal.pan);
    EXPECT_EQ(reply.value("expire_date", ""), normal.expiry);
    EXPECT_EQ(reply.value("lBatchNo", ""), "000001");
    EXPECT_EQ(reply.value("merchant_id", ""), "898310048990001");
    EXPECT_EQ(reply.value("terminal_id", ""), "10000001");
    EXPECT_EQ(reply.value("merchant_name", ""), "测试商户");
    EXPECT_EQ(reply.value("RetriRefNum", "").size(), 12u);
    EXPECT_EQ(reply.value("auth_no", "").size(), 6u);
    // Only the presence of these is checked, as the test fixes no values for them.
    for (const char* key : {"bank_id", "bank_name", "acq_bank_id", "host_date", "host_time"})
        EXPECT_TRUE(reply.contains(key)) << key;
    EXPECT_FALSE(reply.contains("EMVData"));

    EXPECT_EQ(host.journal().netDebit(normal.pan), 1234);
    const auto balance = host.cards().balance(normal.pan);
    ASSERT_FALSE(balance.failed());
    // The balance is the opening balance less what the journal has debited.
    EXPECT_EQ(*balance, normal.openingBalance - 1234);
    const auto read = host.journal().tradeByReference(reply.value("RetriRefNum", ""));
    // Two separate questions: whether the journal could be read at all, and, further down, whether
    // it holds a trade under that reference. Both must hold before the row is used.
    ASSERT_FALSE(read.failed());
    const auto& sale = *read;
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->trace, 41);
    EXPECT_EQ(sale->state, TradeState::Approved);
    EXPECT_EQ(sale->amount, 1234);

    // A second sale gets numbers of its own.
    const Json second = consume(requests.stripe(normal, normal.pin), 42, 1);
    EXPECT_NE(second.value("RetriRefNum", ""), reply.value("RetriRefNum", ""));
    EXPECT_NE(second.value("auth_no", ""), reply.value("auth_no", ""));
}

TEST_F(ConsumeMessageTest, StripeRefusalsMoveNoMoney) {
    // A copy of a good card under a number the host does not hold, so that the card number is the
    // only thing wrong with the request.
    TestCard unknown = normal;
    unknown.pan = "6222029999999999999";
    CardRequests otherKeys(host);
    // The track is enciphered under a key other than the one the fixture's builder uses, and the
    // host answers as for an invalid card.
    otherKeys.trackKey = Bytes(16, 0x5A);
    struct Case {
        const char* name;
        Json card;
        int64_t amount;
        const char* code;
    } cases[] = {
        {"unknown card", requests.stripe(unknown, unknown.pin), 100, HostCode::kInvalidCard},
        {"lost", requests.stripe(TestCards::lost(), "123456"), 100, HostCode::kLostCard},
        {"expired", requests.stripe(TestCards::expired(), "123456"), 100, HostCode::kExpiredCard},
        {"above the balance", requests.stripe(TestCards::lowBalance(), "123456"), 1001, HostCode::kInsufficientFunds},
        {"wrong PIN", requests.stripe(normal, "654321"), 100, HostCode::kWrongPin},
        {"no PIN", requests.stripe(normal, ""), 100, HostCode::kWrongPin},
        {"track under another key", otherKeys.stripe(normal, normal.pin), 100, HostCode::kInvalidCard},
        {"zero amount", requests.stripe(normal, normal.pin), 0, HostCode::kWrongAmount},
        {"no amount", requests.stripe(normal, normal.pin), -1, HostCode::kWrongAmount},
    };
    int64_t trace = 100;
    for (const Case& c : cases) {
        const std::string pan = c.card.value("pan", "");
        // The trace goes up before it is used: the nine cases take 101 to 109, and the sale after
        // the loop takes 110.
        const Json reply = consume(c.card, ++trace, c.amount);
        EXPECT_EQ(reply.value("return_code", ""), c.code) << c.name;
        // Asks about the card of this case, not always the normal one, so a debit on the lost or
        // low-balance card would be seen too.
        EXPECT_EQ(host.journal().netDebit(pan), 0) << c.name;
        const auto row = host.journal().tradeByTrace(CardRequests::kSerial, trace);
        // A refusal is journaled as well, as a Declined row without any movement. The
        // authorisation number checked below belongs to approved trades.
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->state, TradeState::Declined) << c.name;
        EXPECT_FALSE(reply.contains("auth_no")) << c.name;
    }
    // The low-balance card can still pay what it holds.
    EXPECT_EQ(consume(requests.stripe(TestCards::lowBalance(), "123456"), ++trace, 1000).value("return_code", ""),
              HostCode::kApproved);
}

TEST_F(ConsumeMessageTest, CardTableControlsBalanceAndState) {
    // Gives an exact limit to test on both sides: 501 is refused, 500 is approved and leaves 0.
    ASSERT_TRUE(host.cards().setBalance(normal.pan, 500));
    EXPECT_EQ(consume(requests.stripe(normal, normal.pin), 1, 501).value("return_code", ""),
              HostCode::kInsufficientFunds);
    EXPECT_EQ(consume(requests.stripe(normal, normal.pin), 2, 500).value("return_code", ""), HostCode::kApproved);
    const auto balance = host.cards().balance(normal.pan);
    ASSERT_FALSE(balance.failed());
    EXPECT_EQ(*balance, 0);
    ASSERT_TRUE(host.cards().setState(normal.pan, TestCard::State::Lost));
    // The balance is already 0, so this answer also shows that a lost card is reported as lost
    // before its funds are considered.
    EXPECT_EQ(consume(requests.stripe(normal, normal.pin), 3, 1).value("return_code", ""), HostCode::kLostCard);
    // A card number that is not in the table is reported by the return value.
    EXPECT_FALSE(host.cards().setBalance("1234", 1));
}

// Stands outside the fixture because it builds its hosts on a journal file, one after the other,
// where the fixture's host is given none.
TEST(CardTableTest, BalancesFollowTheJournalFileAcrossRuns) {
    const char* root = std::getenv("POS_TEST_OUTPUT_DIR");
    const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "card-table-runs";
    // A journal left by an earlier run would already hold a sale under trace 1 and its debit, and
    // the balance below would not come out.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string journal = (folder / "journal.db").string();
    const TestCard& card = TestCards::normal();
    {
        // Lives only inside this block, so the first host is gone before the second one opens the
        // same file.
        sim::PaymentHost host(journal);
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
        CardRequests requests(host);
        ASSERT_EQ(
            requests.send(CardRequests::trade(requests.stripe(card, card.pin), 901, 1, 9900))->value("return_code", ""),
            HostCode::kApproved);
    }
    // Never started: the balance and the trade are read from the journal file without serving any
    // requests.
    sim::PaymentHost again(journal);
    const auto balance = again.cards().balance(card.pan);
    ASSERT_FALSE(balance.failed());
    EXPECT_EQ(*balance, card.openingBalance - 9900);
    EXPECT_EQ(again.journal().tradeByTrace(CardRequests::kSerial, 1)->amount, 9900);
}

TEST_F(ConsumeMessageTest, ChipSaleIsAnsweredWithTheIssuersAuthenticationOfItsCryptogram) {
    // The chip's amount must equal the sale's, or the host refuses the sale with a wrong amount.
    const Json card = requests.chip(normal, normal.pin, 2500);
    const Json reply = consume(card, 7, 2500);
    ASSERT_EQ(reply.value("return_code", ""), HostCode::kApproved);
    const auto data = issuerData(reply);
    ASSERT_TRUE(data.count("91"));
    // Computed from the cryptogram in this request, so the reply has to answer this sale and not
    // just carry some tag 91.
    EXPECT_EQ(data.at("91"),
              sim::ChipCryptogram::issuerAuthentication(normal.pan, CardRequests::cryptogramOf(card), "00"));
    EXPECT_FALSE(data.count("71"));
    EXPECT_FALSE(data.count("72"));
    EXPECT_EQ(host.journal().netDebit(normal.pan), 2500);

    // Issuer scripts are off until asked for, which is why tags 71 and 72 had to be absent from
    // the first reply.
    host.tradeService().scripts().setIssuerScripts(true);
    const auto scripted = issuerData(consume(requests.chip(normal, normal.pin, 1), 8, 1));
    EXPECT_TRUE(scripted.count("91"));
    EXPECT_TRUE(scripted.count("71"));
    EXPECT_TRUE(scripted.count("72"));
}

// Two kinds of refusal are told apart: with a good cryptogram the chip gets an authenticated
// refusal, while with a wrong one it gets no tag 91 at all.
TEST_F(ConsumeMessageTest, ChipRefusals) {
    const TestCard& low = TestCards::lowBalance();
    struct Case {
        const char* name;
        Json card;
        int64_t amount;
        const char* code;
        bool answersChip;  // tag 91, carrying the code
    } cases[] = {
        {"chip amount differs", requests.chip(normal, normal.pin, 999), 1000, HostCode::kWrongAmount, true},
        {"wrong cryptogram", requests.chip(normal, normal.pin, 1000, false), 1000, HostCode::kChipDataRefused, false},
        {"above the balance", requests.chip(low, "123456", 5000), 5000, HostCode::kInsufficientFunds, true},
        {"wrong PIN", requests.chip(normal, "000000", 1000), 1000, HostCode::kWrongPin, true},
    };
    int64_t trace = 10;
    for (const Case& c : cases) {
        const Json reply = consume(c.card, ++trace, c.amount);
        EXPECT_EQ(reply.value("return_code", ""), c.code) << c.name;
        const auto data = issuerData(reply);
        EXPECT_EQ(data.count("91") == 1, c.answersChip) << c.name;
        // The expectation above does not stop the test, so the tag is checked again before it is
        // read; at() would throw without it.
        if (c.answersChip && data.count("91")) {
            // The authentication covers the refusal's own code, so a refusal answered with the
            // value for "00" would fail here.
            EXPECT_EQ(data.at("91"), sim::ChipCryptogram::issuerAuthentication(
                                         c.card.value("pan", ""), CardRequests::cryptogramOf(c.card), c.code))
                << c.name;
        }
    }
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
    EXPECT_EQ(host.journal().netDebit(low.pan), 0);

    Json broken = requests.chip(normal, normal.pin, 1000);
    broken["EMVData"] = "9f2608";  // announces 8 bytes, holds none
    EXPECT_EQ(consume(broken, ++trace, 1000).value("return_code", ""), HostCode::kFormatError);
}

// The entry mode must agree with the card data: a request claiming a chip read without EMV data
// (or naming no known mode) is refused as malformed and moves no money.
TEST_F(ConsumeMessageTest, EntryModeMustAgreeWithTheCardData) {
    struct Case {
        const char* name;
        Json card;
        // The mode "0000" is good with stripe data and with chip data alike, while "1000" needs
        // chip data.
        const char* entryMode;  // nullptr: the key is left out
        const char* code;
    } cases[] = {
        {"stripe, no entry mode", requests.stripe(normal, normal.pin), nullptr, HostCode::kApproved},
        {"stripe read as stripe", requests.stripe(normal, normal.pin), "0000", HostCode::kApproved},
        {"contact chip", requests.chip(normal, normal.pin, 100), "1000", HostCode::kApproved},
        {"contactless wave", requests.chip(normal, normal.pin, 100), "0000", HostCode::kApproved},
        {"stripe claimed as chip", requests.stripe(normal, normal.pin), "1000", HostCode::kFormatError},
        {"unknown mode", requests.stripe(normal, normal.pin), "9999", HostCode::kFormatError},
    };
    int64_t trace = 300;
    int64_t debited = 0;
    // Taken by non-const reference because the entry mode is written into the case's card before
    // it is sent.
    for (Case& c : cases) {
        if (c.entryMode) c.card["EntryMode"] = c.entryMode;
        const Json reply = consume(c.card, ++trace, 100);
        EXPECT_EQ(reply.value("return_code", ""), c.code) << c.name;
        // Compared through std::string so that the characters count and not the addresses. The
        // expected debit grows to 400 over the four approved cases and must stay there for the two
        // malformed ones.
        if (std::string(c.code) == HostCode::kApproved) debited += 100;
        EXPECT_EQ(host.journal().netDebit(normal.pan), debited) << c.name;
    }
}

TEST_F(ConsumeMessageTest, ScriptedDeclineAnswersTheNextSaleOnly) {
    // The script is used up by one sale: the first is declined and moves nothing, the same sale
    // under the next trace is approved.
    host.tradeService().scripts().declineNext(901, "05");
    EXPECT_EQ(consume(requests.stripe(normal, normal.pin), 1, 100).value("return_code", ""), "05");
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
    EXPECT_EQ(consume(requests.stripe(normal, normal.pin), 2, 100).value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 100);
}

// The client gets no answer, yet the trade counts, which is the situation a reversal exists for.
// The cases build on each other: 300 for the sale, 350 with the offline record, and 50 once the
// reversal has taken the sale's 300 back.
TEST_F(ConsumeMessageTest, MessageFaultsRunAfterTheCardTradeWasBooked) {
    struct Case {
        int transType;
        Json fields;
        int64_t netDebit;
    } cases[] = {
        {901, CardRequests::trade(requests.stripe(normal, normal.pin), 901, 1, 300), 300},
        {920, CardRequests::trade({{"pan", normal.pan}, {"EMVTC", "0102"}}, 920, 2, 50), 350},
        {904, CardRequests::trade(Json{{"old_trace", 1}}, 904, 3, -1), 50},
    };
    for (const Case& c : cases) {
        host.tradeService().addFault(c.transType, sim::MessageFault::Close);
        EXPECT_FALSE(requests.send(c.fields)) << c.transType;
        EXPECT_EQ(host.journal().netDebit(normal.pan), c.netDebit) << c.transType;
    }
}

TEST_F(ConsumeMessageTest, TcUploadOnTheSalesConnectionIsKeptOnTheSalesRow) {
    const Json card = requests.chip(normal, normal.pin, 800);
    // A client of its own keeps one connection open, so that the TC upload follows the sale on it.
    simtest::HostClient client(host.trade().port());
    ASSERT_TRUE(client.send(requests.macd(CardRequests::trade(card, 901, 20, 800))));
    const auto saleBody = client.answer();
    // The last 8 bytes are cut off before the body is read, so it must be longer than that for the
    // iterator arithmetic to stay inside the buffer.
    ASSERT_TRUE(saleBody && saleBody->size() > 8);
    const Json sale = *simtest::phoneReads(Bytes(saleBody->begin(), saleBody->end() - 8));
    ASSERT_EQ(sale.value("return_code", ""), HostCode::kApproved);

    // The TC request is the sale's reply sent back, as the phone builds it.
    Json tc = sale;
    // These come with the reply but do not belong in the request. The reference number is left in,
    // and so still names the sale.
    for (const char* key : {"trans_name", "merchant_name", "return_describe", "bank_name"}) tc.erase(key);
    // Overwrites what the reply held: the upload gets trace 21 of its own and points back to the
    // sale with old_trace 20.
    tc.update({{"EMVDataLen", 0},
               {"EMVData", ""},
               {"EMVTC", "a1b2c3d4e5f60708"},
               {"EMVTCLen", 8},
               {"term_ret_code", "00"},
               {"trans_type", 907},
               {"trace", 21},
               {"invoice", 21},
               {"old_trace", 20}});
    ASSERT_TRUE(client.send(requests.macd(tc)));
    const auto tcBody = client.answer();
    ASSERT_TRUE(tcBody && tcBody->size() > 8);
    EXPECT_EQ(simtest::phoneReads(Bytes(tcBody->begin(), tcBody->end() - 8))->value("return_code", ""),
              HostCode::kApproved);
    // The certificate lands on the sale's row, trace 20, and is stored in upper case although it
    // was sent in lower case. The upload moves no money.
    EXPECT_EQ(host.journal().tradeByTrace(CardRequests::kSerial, 20)->tc, "A1B2C3D4E5F60708");
    EXPECT_EQ(host.journal().netDebit(normal.pan), 800);

    // Both the reference and the old trace are changed, so neither of them leads to the sale any
    // more.
    tc["RetriRefNum"] = "000000000000";
    tc["old_trace"] = 999;
    EXPECT_EQ(requests.send(tc)->value("return_code", ""), HostCode::kOriginalNotFound);
}

TEST_F(ConsumeMessageTest, OfflineRecordIsBookedOnce) {
    const Json record = CardRequests::trade(
        {{"pan", normal.pan}, {"EMVCardNo", "001"}, {"EMVTC", "9f2608aabbccddeeff0011"}}, 920, 30, 450);
    const Json first = *requests.send(record);
    EXPECT_EQ(first.value("return_code", ""), HostCode::kApproved);
    Json repeat = record;
    repeat["trace"] = 31;  // the phone sends the repeat with a fresh trace number
    const Json second = *requests.send(repeat);
    EXPECT_EQ(second.value("return_code", ""), HostCode::kApproved);
    // The repeat gets the first booking's reference number back, although its trace differs. The
    // card is debited 450, not 900, by a single movement.
    EXPECT_EQ(second.value("RetriRefNum", ""), first.value("RetriRefNum", ""));
    EXPECT_EQ(host.journal().netDebit(normal.pan), 450);
    EXPECT_EQ(host.journal().movementsOf(normal.pan).size(), 1u);

    Json other = record;
    other["trace"] = 32;
    // One changed digit in the certificate makes it another record, even with the same card and
    // amount, so the debit rises to 900.
    other["EMVTC"] = "9f2608aabbccddeeff0012";
    EXPECT_EQ(requests.send(other)->value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 900);

    Json unknown = record;
    unknown["trace"] = 33;
    // The certificate is the one already booked, yet the answer is an invalid card and not the
    // earlier booking.
    unknown["pan"] = "6222029999999999999";
    EXPECT_EQ(requests.send(unknown)->value("return_code", ""), HostCode::kInvalidCard);
    Json empty = record;
    empty["trace"] = 34;
    // Without a certificate there is nothing to tell a repeat by, and the record is refused as
    // malformed.
    empty["EMVTC"] = "";
    EXPECT_EQ(requests.send(empty)->value("return_code", ""), HostCode::kFormatError);
}

}  // namespace
