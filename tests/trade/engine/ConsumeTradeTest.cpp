// test-labels: threads
// test-shards: 2
// The sale end to end: the emulated reader on the virtual radio and the payment host on
// loopback TLS, its journal the money oracle. Stripe, chip and contactless roads, the request
// and result, the slip in its copies, and how each fault ends (reversal flag and journal).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/Algorithm.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/AnswerWaitShortened.h"
#include "tests/trade/engine/support/SignedInSuite.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/RefusedQPbocRecords.h"

using platform::Json;
using sim::ReaderCard;
using sim::ReaderCommandHandler;
using trade_test::AnswerWaitShortened;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kCard = "6222021234567890128";
// The first six and last four of the nineteen digits stay, and the nine between become stars. This
// is the form expected both in the result text and on the slip.
const std::string kMaskedCard = "622202*********0128";
const char* const kPin = "123456";

// Reader command instructions as the log records them.
constexpr uint8_t kConsumeTradeEmv = 0x81;
constexpr uint8_t kKeys = 0x8A;
constexpr uint8_t kConsumeTradePrint = 0x0B;

// Line order is kept and everything but the text is dropped, so two copies compare equal when they
// say the same things in the same order.
std::vector<std::string> textsOf(const ReaderCommandHandler::Slip& slip) {
    std::vector<std::string> texts;
    for (const auto& line : slip) texts.push_back(line.text);
    return texts;
}

// Compares whole lines, not parts of them: "RMB 12.34" has to be a line of its own. A check on the
// tail of a line, such as the voucher number, needs its own search.
bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The lambda takes an unsigned char because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A print delegate that reloads the paper on the reader before answering the prompt.
class PaperReloader : public test::ScriptedPromptAnswerer {
public:
    // Must be set before the sale starts, since the paper prompt dereferences it.
    std::shared_ptr<ReaderCommandHandler> reader;
    void tradeRequestPutPaper(const std::shared_ptr<pos::TradeProcessDelegate>& trade,
                              const std::shared_ptr<pos::PutPaperCompleteDelegate>& receiver) override {
        // The paper goes back in before the base class answers, because the answer lets the trade
        // go on printing. With any other scripted reply the reader stays out of paper.
        if (putPaper == Reply::Answer) reader->setPaperOut(false);
        ScriptedPromptAnswerer::tradeRequestPutPaper(trade, receiver);
    }
};

}  // namespace

// Each test drives a sale through sell() and then compares three witnesses: the report the trade
// gave, the requests and bookings in the host's journal, and the commands and slips the reader
// kept. The suite's reader, host and screen are shared by all sales of one test, so tests that
// sell more than once measure differences or look at the last entry.
class ConsumeTradeTest : public trade_test::SignedInSuite {
protected:
    // Trade has to derive from pos::ConsumeTrade, as the result is handed back as a pointer to it.
    // The amount is a decimal string in yuan; turning it into cents is left to the trade and is
    // part of what the tests check.
    template <typename Trade = pos::ConsumeTrade>
    std::shared_ptr<pos::ConsumeTrade> makeSale(const std::string& amount = "12.34") {
        auto trade = Offline<Trade>::make();
        configure(*trade);
        trade->amount = amount;
        trade->businessCode = "0000000001";
        return trade;
    }

    // Card and PIN are given to the reader before the run, because run() comes back only with the
    // finished report and nothing could be fed in between. The PIN is typed for every kind of
    // card.
    template <typename Trade = pos::ConsumeTrade>
    Report sell(ReaderCard card, const std::string& amount = "12.34") {
        reader->presentCard(card);
        reader->typePin(kPin);
        sale = makeSale<Trade>(amount);
        return run(sale);
    }

    // Takes the log size noted before a sale and gives the instruction and first parameter of each
    // later command, in order. A position at the end of the log gives an empty list.
    std::vector<std::pair<uint8_t, uint8_t>> commandsAfter(size_t from) const {
        std::vector<std::pair<uint8_t, uint8_t>> found;
        const auto log = reader->commandLog();
        for (size_t i = from; i < log.size(); ++i) found.emplace_back(log[i].ins, log[i].p1);
        return found;
    }

    // Outlives the run so that a test can read what the trade holds afterwards, such as its
    // feature code. Each sell() replaces it.
    std::shared_ptr<pos::ConsumeTrade> sale;
};

TEST_F(ConsumeTradeTest, StripeSaleIsApprovedBookedAndPrintedInTheConfiguredCopies) {
    // Read before the sale, which takes the next number: with 41 stored, the sale must run as 42
    // and leave 42 stored.
    const int64_t traceBefore = storedTrace();
    const Report report = sell(ReaderCard::stripe());

    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_TRUE(report.onMainThread);
    const auto& result = report.result;
    EXPECT_EQ(result.transactionResult, 0);
    EXPECT_EQ(result.returnCode, "00");
    EXPECT_EQ(result.transactionType, 901);
    EXPECT_EQ(result.transactionTypeName, "消费");
    EXPECT_FALSE(result.needVoid);
    EXPECT_EQ(result.traceNumber, traceBefore + 1);
    EXPECT_EQ(storedTrace(), traceBefore + 1);
    EXPECT_EQ(result.pan, kCard);
    EXPECT_EQ(result.amount, "12.34");
    EXPECT_NE(result.resultDescription->find("\n账号:" + kMaskedCard + "\n消费金额:12.34元"), std::string::npos);

    // One approved 901 for 12.34 on the card, its MAC and PIN checked by the host.
    const auto requests = requestsOfType(901);
    ASSERT_EQ(requests.size(), 1u);
    // Twelve digits of cents, padded with zeros: 12.34 yuan is 1234 cents, hence 000000001234. The
    // journal's net debit is in cents too, but as a plain number.
    EXPECT_EQ(requests[0]["amount"], "000000001234");
    EXPECT_EQ(requests[0]["trace"], traceBefore + 1);
    EXPECT_EQ(requests[0]["invoice"], traceBefore + 1);
    EXPECT_EQ(requests[0]["EntryMode"], "0000");
    EXPECT_EQ(requests[0]["business_code"], "0000000001");
    EXPECT_FALSE(requests[0].contains("sms_telephone"));
    EXPECT_FALSE(requests[0].contains("tradeOrin"));
    const auto replies = host.journal().messagesOfType(901, "out");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].returnCode, "00");
    EXPECT_EQ(host.journal().netDebit(kCard), 1234);

    // The slip in two copies with the reply's fields and the request MAC's feature code.
    const auto slips = reader->printedSlips();
    ASSERT_EQ(slips.size(), 2u);
    const auto texts = textsOf(slips[0]);
    EXPECT_EQ(textsOf(slips[1]), texts);
    EXPECT_TRUE(has(texts, kMaskedCard));
    EXPECT_FALSE(has(texts, kCard));
    EXPECT_TRUE(has(texts, "RMB 12.34"));
    // Asserted rather than expected, because the next line dereferences it. The slip is expected
    // to carry the code in capitals, so it is raised before the comparison.
    ASSERT_TRUE(sale->featureCode);
    EXPECT_TRUE(has(texts, upper(*sale->featureCode))) << ::testing::PrintToString(texts) << *sale->featureCode;
    // The trace number padded to six digits, so 42 becomes "000042". It is compared with the last
    // six characters of each line, as a label may stand before it. The size test comes first
    // because on a shorter line the subtraction would wrap round and substr would throw.
    char voucher[64];
    snprintf(voucher, sizeof voucher, "%06lld", static_cast<long long>(traceBefore + 1));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const std::string& t) { return t.size() >= 6 && t.substr(t.size() - 6) == voucher; }));
    EXPECT_TRUE(screen->has("willPrint"));
    EXPECT_TRUE(screen->has("didPrint"));
    EXPECT_TRUE(screen->allOnMain());
}

TEST_F(ConsumeTradeTest, ChipSaleRunsTheEmvStepsAndUploadsTheCertificateOnTheSameConnection) {
    // The log already holds commands from before the sale, so the search for the chip steps starts
    // at this mark.
    const size_t commandsBefore = reader->commandLog().size();
    const int connectionsBefore = host.trade().connectionCount();
    const Report report = sell(ReaderCard::chip());

    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_FALSE(report.result.needVoid);
    EXPECT_EQ(host.trade().connectionCount(), connectionsBefore + 1) << "sale and TC upload share one connection";

    // DOLs, start, processing, PIN, continue, completion, end, then the slip.
    const auto commands = commandsAfter(commandsBefore);
    const std::vector<std::pair<uint8_t, uint8_t>> road = {{kConsumeTradeEmv, 0x07}, {kConsumeTradeEmv, 0x07},  {kConsumeTradeEmv, 0x10},
                                                           {kConsumeTradeEmv, 0x12}, {kKeys, 0x03}, {kConsumeTradeEmv, 0x13},
                                                           {kConsumeTradeEmv, 0x14}, {kConsumeTradeEmv, 0x15},  {kConsumeTradePrint, 0x03}};
    // Each step is looked for from the place where the one before it was found. Other commands may
    // lie between the steps, but a step that occurs only before its predecessor fails the test.
    auto at = commands.begin();
    for (const auto& step : road) {
        at = std::find(at, commands.end(), step);
        ASSERT_NE(at, commands.end()) << std::hex << int(step.first) << " " << int(step.second);
    }
    // The issuer's authentication (tag 91) of the host's reply reached the completion.
    const auto completions = reader->commandsOf(kConsumeTradeEmv, 0x14);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].item("91")) << "no issuer authentication in the completion";

    const auto requests = requestsOfType(901);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["EntryMode"], "1000");
    // The certificate goes back in the sale's own reply, under the next trace number.
    const auto uploads = requestsOfType(907);
    // Asserted before the first element is taken. The certificate is hex text that must start with
    // tag 9f26, and its length field counts bytes, two characters each: 22 characters give 11.
    ASSERT_EQ(uploads.size(), 1u);
    const auto& tc = uploads[0];
    const std::string certificate = tc["EMVTC"].get<std::string>();
    EXPECT_EQ(certificate.rfind("9f26", 0), 0u) << certificate;
    EXPECT_EQ(tc["EMVTCLen"], certificate.size() / 2);
    EXPECT_EQ(tc["trace"], requests[0]["trace"].get<int64_t>() + 1);
    EXPECT_EQ(tc["old_trace"], requests[0]["trace"]);
    const auto trades = host.journal().trades();
    // The upload has to quote the reference under which the host booked the sale, so that
    // reference is taken from the journal and not from the trade's own result. The net debit of
    // 1234 further down shows that the upload did not book the amount a second time.
    const auto booked = std::find_if(trades.begin(), trades.end(), [](const auto& t) { return t.transType == 901; });
    ASSERT_NE(booked, trades.end());
    EXPECT_EQ(tc["RetriRefNum"], booked->reference);
    EXPECT_EQ(host.journal().netDebit(kCard), 1234);
    EXPECT_EQ(reader->printedSlips().size(), 2u);
}

TEST_F(ConsumeTradeTest, ContactlessSaleUploadsTheOfflineRecordOnANewConnectionAndDeletesIt) {
    // The sale itself sends nothing to the host, so the one connection added is the upload's.
    const int connectionsBefore = host.trade().connectionCount();
    const Report report = sell(ReaderCard::contactless());

    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_TRUE(requestsOfType(901).empty()) << "the sale itself is not sent";
    const auto uploads = requestsOfType(920);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["amount"], "000000001234");
    EXPECT_EQ(host.trade().connectionCount(), connectionsBefore + 1);
    EXPECT_EQ(host.journal().netDebit(kCard), 1234);
    // The records on the reader and the app's own count of them are kept apart, so both must be
    // back at zero after the upload.
    EXPECT_TRUE(reader->offlineRecords().empty());
    EXPECT_EQ(pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(), 0);
    const auto slips = reader->printedSlips();
    ASSERT_EQ(slips.size(), 2u);
    EXPECT_TRUE(has(textsOf(slips[0]), "RMB 12.34"));
}

// A tap the card approved offline is told approved while its record may still be collected: an
// upload refused for a reason that may pass keeps the record for a later upload. One the host
// refuses for good is told as that refusal (nothing will be collected): no slip, nothing booked.
TEST_F(ConsumeTradeTest, ContactlessSaleWhoseUploadIsRefusedIsToldWhatTheHostSaid) {
    // The cases share one reader, so records kept by earlier ones are still there. From an empty
    // reader, "05" leaves one record and "96" two, and the five refusals for good must leave it at
    // two. That is why records, slips and debit are compared with their values before each sale.
    const struct {
        const char* uploadAnswer;
        bool refusedForGood;
    } cases[] = {{"05", false}, {"96", false}, {"14", true}, {"41", true}, {"43", true}, {"51", true}, {"54", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uploadAnswer);
        const size_t recordsBefore = reader->offlineRecords().size();
        // Clears the stored list of refused records, so that the size of one or zero checked below
        // speaks of this case alone.
        platform::UserDefaults::standard().remove(pos::RefusedQPbocRecords::kKey);
        const size_t slipsBefore = reader->printedSlips().size();
        const int64_t debitBefore = host.journal().netDebit(kCard);
        host.tradeService().scripts().declineNext(920, c.uploadAnswer);

        const Report report = sell(ReaderCard::contactless());

        // Success here means that the sale reached an outcome it can tell, not that money moved.
        // The refusal is carried by the return code and the text.
        ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
        const auto answers = host.journal().messagesOfType(920, "out");
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().returnCode, c.uploadAnswer);
        EXPECT_EQ(host.journal().netDebit(kCard), debitBefore);
        const std::string shown = report.result.resultDescription.value_or("");
        if (c.refusedForGood) {
            EXPECT_EQ(report.result.returnCode, std::string(c.uploadAnswer));
            // A match at position zero means the text begins with the host's code, so the refusal
            // is the first thing shown.
            EXPECT_EQ(shown.rfind(c.uploadAnswer, 0), 0u) << shown;
            EXPECT_EQ(shown.find("交易成功"), std::string::npos) << shown;
            EXPECT_FALSE(report.result.needVoid);
            EXPECT_EQ(reader->printedSlips().size(), slipsBefore);
            EXPECT_EQ(reader->offlineRecords().size(), recordsBefore);
            EXPECT_EQ(pos::RefusedQPbocRecords::all().size(), 1u);
        } else {
            EXPECT_EQ(report.result.returnCode, "00");
            EXPECT_NE(shown.find("交易成功"), std::string::npos) << shown;
            EXPECT_EQ(reader->offlineRecords().size(), recordsBefore + 1);
            EXPECT_TRUE(pos::RefusedQPbocRecords::all().empty());
        }
    }
}

// What the host answered the upload is the sale's outcome, whatever fails after it: a reader
// that then refuses to delete the record does not turn a refusal for good into an approval,
// nor an accepted record into a failure.
TEST_F(ConsumeTradeTest, ContactlessSaleIsToldTheHostsAnswerWhenTheReaderThenFailsToDeleteTheRecord) {
    const struct {
        const char* uploadAnswer;
        const char* told;
    } cases[] = {{"51", "51"}, {"14", "14"}, {"00", "00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uploadAnswer);
        platform::UserDefaults::standard().remove(pos::RefusedQPbocRecords::kKey);
        const size_t slipsBefore = reader->printedSlips().size();
        // "00" is not scripted: in that case the host accepts the record by itself, and the delete
        // is the only thing that fails.
        if (std::string(c.uploadAnswer) != "00") host.tradeService().scripts().declineNext(920, c.uploadAnswer);
        reader->addFault(sim::CommandFault::Refusal, sim::CommandTarget::recordDelete());

        const Report report = sell(ReaderCard::contactless());

        ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
        const auto answers = host.journal().messagesOfType(920, "out");
        ASSERT_FALSE(answers.empty());
        ASSERT_EQ(answers.back().returnCode, c.uploadAnswer);
        ASSERT_FALSE(reader->commandsOf(0x81, 0x22).empty()) << "the delete was asked";
        EXPECT_EQ(report.result.returnCode, std::string(c.told));
        const std::string shown = report.result.resultDescription.value_or("");
        if (std::string(c.told) == "00") {
            EXPECT_NE(shown.find("交易成功"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown.rfind(c.told, 0), 0u) << shown;
            EXPECT_EQ(shown.find("交易成功"), std::string::npos) << shown;
            EXPECT_EQ(reader->printedSlips().size(), slipsBefore);
            EXPECT_EQ(pos::RefusedQPbocRecords::all().size(), 1u);
        }
    }
}

// The 10.00 card has one balance, whichever way it is read: what the host booked on it, and
// what a tap still waiting on the reader took, is no longer there for a tap. A tap past what
// is left is declined by the card, nothing shown approved and no record left for the host.
TEST_F(ConsumeTradeTest, TapFindsWhatTheCardStillHoldsAfterEarlierSales) {
    const sim::TestCard& card = sim::TestCards::lowBalance();
    // Each case starts with 10.00 on the card. After a swipe of 5.00 a tap of 5.00 fits exactly,
    // while 5.01 is one cent too much. After a chip sale of 9.00 only 1.00 is left for a tap of
    // 1.01. A waiting tap of 6.00 leaves 4.00, too little for 5.00, although the host has booked
    // nothing yet.
    const struct {
        const char* name;
        ReaderCard first;
        const char* firstAmount;
        const char* firstUploadRefusal;  // the first sale is a tap whose record the host cannot book yet
        const char* tapAmount;
        bool tapApproved;
    } cases[] = {
        {"a swipe took it all", ReaderCard::stripe(card), "10.00", nullptr, "10.00", false},
        {"a swipe took half", ReaderCard::stripe(card), "5.00", nullptr, "5.00", true},
        {"a swipe took half, the tap wants more", ReaderCard::stripe(card), "5.00", nullptr, "5.01", false},
        {"a chip sale took most", ReaderCard::chip(card), "9.00", nullptr, "1.01", false},
        {"a tap waits on the reader", ReaderCard::contactless(card), "6.00", "96", "5.00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.cards().setBalance(card.pan, 1000));
        const int64_t debitBefore = host.journal().netDebit(card.pan);
        if (c.firstUploadRefusal) host.tradeService().scripts().declineNext(920, c.firstUploadRefusal);
        ASSERT_TRUE(sell(c.first, c.firstAmount).success);
        // Measured rather than taken from the first amount, because a first tap refused with "96"
        // succeeds for the customer but adds nothing to the journal.
        const int64_t firstDebit = host.journal().netDebit(card.pan) - debitBefore;
        // Counted after the first sale, which may have left its record on the reader. The second
        // tap must not change the number: an approved one is uploaded and deleted, a declined one
        // leaves no record.
        const size_t recordsBefore = reader->offlineRecords().size();
        const size_t uploadsBefore = requestsOfType(920).size();

        const Report tap = sell(ReaderCard::contactless(card), c.tapAmount);

        EXPECT_EQ(tap.success, c.tapApproved) << tap.result.returnCode.value_or("");
        const std::string shown = tap.result.resultDescription.value_or("");
        EXPECT_EQ(shown.find("交易成功") != std::string::npos, c.tapApproved) << shown;
        EXPECT_EQ(requestsOfType(920).size(), uploadsBefore + (c.tapApproved ? 1 : 0));
        EXPECT_EQ(reader->offlineRecords().size(), recordsBefore);
        // The product may fall just below the whole number of cents, and the cast cuts off the
        // fraction. Adding a half first rounds to the nearest cent.
        const int64_t tapCents = static_cast<int64_t>(std::stod(c.tapAmount) * 100 + 0.5);
        EXPECT_EQ(host.journal().netDebit(card.pan) - debitBefore, firstDebit + (c.tapApproved ? tapCents : 0));
    }
}

TEST_F(ConsumeTradeTest, ContactlessOnlyUpToOneThousandYuanOnAReaderThatTakesIt) {
    // The two masks differ in the bit of value 4: 7 is 4+2+1 and 3 is 2+1. That bit offers
    // contactless, so it is there at exactly 1000.00 and gone one cent later.
    for (const auto& [amount, mask] : {std::pair{"1000.00", 7}, std::pair{"1000.01", 3}}) {
        reader->presentCard(ReaderCard::stripe());
        reader->typePin(kPin);
        const size_t before = reader->commandLog().size();
        run(makeSale(amount));
        const auto log = reader->commandLog();
        // The search starts at the mark taken before this sale, otherwise the second amount would
        // find the wait command of the first.
        const auto wait = std::find_if(log.begin() + static_cast<long>(before), log.end(),
                                       [](const auto& c) { return c.ins == 0x01 && c.p1 == 0x01; });
        ASSERT_NE(wait, log.end()) << amount;
        EXPECT_EQ(wait->item("FF4E"), platform::Bytes{static_cast<uint8_t>(mask)}) << amount;
    }
}

// One row of the fault table: what goes wrong, the card used, and how the sale must end. Rows that
// book 1234 and still fail are those where the money moved but the sale could not be completed,
// and they must ask for a reversal.
struct Fault {
    const char* name;
    // Runs before the sale and sets the fault on the host or the reader, whichever the row
    // concerns.
    std::function<void(sim::PaymentHost&, ReaderCommandHandler&)> arrange;
    ReaderCard card;
    // True whenever the host's answer was read and accepted as an answer, even a decline: "05" and
    // "96" both count as success with nothing booked.
    bool success;
    // Either the host's own code, a code beginning with FF, or the reader's status in angle
    // brackets, such as "<6985>".
    const char* code;
    // Not the opposite of success: "96" is a success that still needs a reversal, as the outcome
    // at the host is unknown, while a refused connection is a failure that needs none.
    bool needVoid;
    int64_t debit;  // the journal's net debit afterwards
    bool answerWaitShortened = false;  // a test of the answer time-out itself
};

class ConsumeTradeFaultTest : public ConsumeTradeTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(ConsumeTradeFaultTest, EndsWithItsCodeFlagAndJournal) {
    const Fault& fault = GetParam();
    fault.arrange(host, *reader);
    // The shortened wait is a different trade type, so the choice is between two instantiations of
    // sell(). The other rows keep the usual wait.
    const Report report = fault.answerWaitShortened ? sell<AnswerWaitShortened<pos::ConsumeTrade>>(fault.card)
                                                    : sell(fault.card);
    EXPECT_EQ(report.success, fault.success);
    EXPECT_EQ(report.result.returnCode, fault.code);
    EXPECT_EQ(report.result.needVoid, fault.needVoid);
    EXPECT_EQ(report.result.transactionResult, fault.success ? 0 : 1);
    EXPECT_EQ(host.journal().netDebit(kCard), fault.debit);
    if (!fault.success) {
        // Holds also where the host booked the sale: a customer gets no slip for a sale that is to
        // be reversed.
        EXPECT_TRUE(reader->printedSlips().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConsumeTradeFaultTest,
    ::testing::Values(
        Fault{"HostDecline", [](sim::PaymentHost& h, auto&) { h.tradeService().scripts().declineNext(901, "05"); },
              ReaderCard::stripe(), true, "05", false, 0},
        Fault{"HostUnknown96", [](sim::PaymentHost& h, auto&) { h.tradeService().scripts().declineNext(901, "96"); },
              ReaderCard::stripe(), true, "96", true, 0},
        Fault{"ProcessedThenClosed",
              [](sim::PaymentHost& h, auto&) { h.tradeService().addFault(901, sim::MessageFault::Close); },
              ReaderCard::stripe(), false, "FF02", true, 1234},
        Fault{"ProcessedThenSilent",
              [](sim::PaymentHost& h, auto&) {
                  // The host books the sale and then says nothing, so the trade runs into its
                  // time-out. It ends as with a closed connection, FF02 and a reversal, because
                  // from the terminal's side both are a lost answer.
                  h.tradeService().addFault(901, sim::MessageFault::Silence);
              },
              ReaderCard::stripe(), false, "FF02", true, 1234, true},
        Fault{"ProcessedBadMac",
              [](sim::PaymentHost& h, auto&) { h.tradeService().addFault(901, sim::MessageFault::BadMac); },
              ReaderCard::stripe(), false, "FF14", true, 1234},
        Fault{"ProcessedNotJson",
              [](sim::PaymentHost& h, auto&) { h.tradeService().addFault(901, sim::MessageFault::NotJson); },
              ReaderCard::stripe(), false, "FF31", true, 1234},
        Fault{"ProcessedShortAnswer",
              [](sim::PaymentHost& h, auto&) { h.tradeService().addFault(901, sim::MessageFault::TooShort); },
              ReaderCard::stripe(), false, "FF14", true, 1234},
        Fault{"HostRefusesConnection", [](sim::PaymentHost& h, auto&) { h.trade().setScript(sim::HostScript::Refuse); },
              ReaderCard::stripe(), false, "FF00", false, 0},
        Fault{"ReaderRefusesRequestMac",
              [](sim::PaymentHost&, ReaderCommandHandler& r) {
                  // Without its MAC the request does not get as far as a booking, so the debit
                  // stays at zero and no reversal is asked for.
                  r.addFault(sim::CommandFault::Refusal, sim::CommandTarget::mac());
              },
              ReaderCard::stripe(), false, "<6985>", false, 0},
        Fault{"ChipDeclinesAfterApproval", [](sim::PaymentHost&, ReaderCommandHandler& r) { r.scriptChipDeclines(); },
              ReaderCard::chip(), false, "FF16", true, 1234},
        Fault{"PinCancelledOnReader", [](sim::PaymentHost&, ReaderCommandHandler& r) { r.cancelPinOnReader(); },
              ReaderCard::stripe(), false, "<8e11>", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsumeTradeTest, PaperOutInTheSecondCopyThenReloadPrintsBothCopiesAgain) {
    auto reloader = std::make_shared<PaperReloader>();
    reloader->reader = reader;
    reloader->putPaper = test::ScriptedPromptAnswerer::Reply::Answer;
    // Has to be in place before sell(), which makes and configures the trade.
    screen = reloader;
    reader->paperOutAtCopy(2);
    const Report report = sell(ReaderCard::stripe());

    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_TRUE(reloader->has("putPaper"));
    // The first copy before the paper ran out, then the whole slip in both copies.
    const auto slips = reader->printedSlips();
    // One copy came out before the paper ended at the second, and after the reload both are
    // printed again: 1 + 2 = 3. The unchanged debit shows that only the printing was repeated, not
    // the sale.
    ASSERT_EQ(slips.size(), 3u);
    EXPECT_EQ(textsOf(slips[1]), textsOf(slips[0]));
    EXPECT_EQ(textsOf(slips[2]), textsOf(slips[0]));
    EXPECT_EQ(host.journal().netDebit(kCard), 1234);
}

TEST_F(ConsumeTradeTest, PaperOutThenGivingUpReportsTheApprovedSaleWithoutASlip) {
    // Giving up the slip does not undo the sale: the result stays "00" without a reversal, the
    // money stays booked, and only the copy printed before the paper ran out exists.
    screen->putPaper = test::ScriptedPromptAnswerer::Reply::Cancel;
    reader->paperOutAtCopy(2);
    const Report report = sell(ReaderCard::stripe());

    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_FALSE(report.result.needVoid);
    EXPECT_TRUE(screen->has("putPaper"));
    EXPECT_EQ(reader->printedSlips().size(), 1u);
    EXPECT_EQ(host.journal().netDebit(kCard), 1234);
}

TEST_F(ConsumeTradeTest, AmountsTravelAsExactCentsToTheHostAndTheSlip) {
    // The balance is in cents and must cover all three sales together, 100002027 cents, or the
    // largest would be declined for lack of money.
    host.cards().setBalance(kCard, 1'000'000'000);
    int64_t debited = 0;
    // 0.29 and 19.99 have no exact binary form: multiplied by 100 as doubles they come out just
    // below 29 and 1999, and cutting off the fraction would lose a cent. 999999.99 checks that a
    // large amount keeps its last digit.
    for (const auto& [amount, cents, cent] :
         {std::tuple{"0.29", "000000000029", 29}, std::tuple{"19.99", "000000001999", 1999},
          std::tuple{"999999.99", "000099999999", 99999999}}) {
        const size_t slipsBefore = reader->printedSlips().size();
        const Report report = sell(ReaderCard::stripe(), amount);
        ASSERT_TRUE(report.success) << amount;
        EXPECT_EQ(report.result.returnCode, "00") << amount;
        EXPECT_EQ(requestsOfType(901).back()["amount"], cents) << amount;
        // The journal adds up over the loop, so the expected debit does too: 29, then 2028, then
        // 100002027.
        debited += cent;
        EXPECT_EQ(host.journal().netDebit(kCard), debited) << amount;
        const auto slips = reader->printedSlips();
        ASSERT_EQ(slips.size(), slipsBefore + 2) << amount;
        EXPECT_TRUE(has(textsOf(slips.back()), std::string("RMB ") + amount)) << amount;
        EXPECT_NE(report.result.resultDescription->find(std::string("消费金额:") + amount + "元"), std::string::npos);
    }
}
