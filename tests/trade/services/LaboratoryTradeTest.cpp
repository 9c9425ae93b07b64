// The medical-laboratory payment end to end: the card payment, the order notice on its own
// connection (UTF-8, signed, linked by the host to the payment), the slip with the order
// number, and a failed notice that reverses the approved payment.
#include <gtest/gtest.h>

#include "platform/foundation/TextEncoding.h"
#include "tests/trade/services/support/LaboratoryOrder.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/services/RazazUdoTrade.h"

using sim::ReaderCard;
using trade_test::Offline;
using trade_test::Report;

// Runs the laboratory payment against the simulated reader and host, then compares what the trade
// reports with what the host received, booked and linked. Cards and PINs are queued on the reader
// before a trade runs, and order notices are recovered by decoding the host's raw request bodies.
// A failed notice leaves the payment booked, so the same test goes on to reverse it using the
// trace number and type from the failed report. The signature test needs no payment and works on
// the order JSON alone.
class LaboratoryTradeTest : public service_test::ServiceSuite {
protected:
    Report pay(ReaderCard card) {
        handler->presentCard(card);
        handler->typePin(kPin);
        auto trade = configured(Offline<pos::RazazUdoTrade>::make());
        service_test::fillLaboratoryOrder(*trade);
        return run(trade);
    }

    // The order notices as the host received them, read as UTF-8.
    std::vector<platform::Json> notices() const {
        std::vector<platform::Json> found;
        for (const auto& body : host->trade().receivedRequests()) {
            // The last eight bytes are cut off before parsing, and a shorter body would put the
            // end of the range before its beginning.
            if (body.size() < 8) continue;
            const std::string text(body.begin(), body.end() - 8);
            // The host's list holds requests of other kinds too, and those that are not UTF-8
            // cannot be order notices.
            if (!platform::TextEncoding::isValidUtf8(text)) continue;
            // With exceptions turned off, unparsable text yields a discarded value, which
            // is_object() then rejects, so one odd body does not abort the search.
            const auto json = platform::Json::parse(text, nullptr, false);
            if (json.is_object() && json.value("trans_type", 0) == 926) found.push_back(json);
        }
        return found;
    }

    // Compares whole lines, so the order number must stand on a line of its own rather than inside
    // a longer text.
    static bool slipHas(const sim::ReaderCommandHandler::Slip& slip, const std::string& text) {
        return std::any_of(slip.begin(), slip.end(), [&](const auto& line) { return line.text == text; });
    }
};

TEST_F(LaboratoryTradeTest, AnApprovedPaymentSendsItsSignedOrderAndPrintsTheOrderNumber) {
    const Report report = pay(ReaderCard::chip());
    ASSERT_TRUE(report.success) << report.result.resultDescription.value_or("");
    EXPECT_EQ(report.result.transactionType, 927);
    const auto sent = notices();
    // An assertion rather than an expectation, since everything below reads sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("old_trace", 0), report.result.traceNumber)
        << "the payment's own trace, whatever the certificate upload took";
    const std::string order = sent[0]["mall_order_json"]["json_data"].value("order_no", "");
    EXPECT_EQ(sent[0]["mall_order_json"]["json_data"]["addtnl_data"].value("hospital_name", ""), "第一医院");
    // The order number shown to the operator must be the one sent in the notice. The amount is in
    // yuan here and in hundredths in the journal: 88.00 against 8800.
    EXPECT_TRUE(report.result.resultDescription->ends_with("\n订单号:" + order + "\n订单金额:88.00元"));
    const auto read = services().ledger().rows();
    ASSERT_FALSE(read.failed());
    const auto& rows = *read;
    // Looks the payment up by type, because the ledger may hold rows of other trades.
    const auto paid = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.transType == 927; });
    ASSERT_NE(paid, rows.end());
    EXPECT_EQ(paid->order, order) << "the host linked the order to the payment";
    EXPECT_EQ(host->journal().netDebit(kPayer), 8800);
    ASSERT_FALSE(handler->printedSlips().empty());
    EXPECT_TRUE(slipHas(handler->printedSlips().back(), "订单号(ORDER NUMBER):"));
    EXPECT_TRUE(slipHas(handler->printedSlips().back(), order));
}

TEST_F(LaboratoryTradeTest, AFailedNoticeEndsWithFF30AndItsReversalReturnsTheMoney) {
    // Two ways for the notice to fail after the payment went through: a refusal from the host and
    // a connection closed without an answer. Both must end the same way for the operator.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"answered 01", [&] { host->tradeService().scripts().declineNext(926, "01"); }},
        {"connection closed", [&] { host->tradeService().addFault(926, sim::MessageFault::Close); }},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        script();
        // The reader is shared by both rounds, so the count is taken before each payment and
        // compared afterwards.
        const size_t slips = handler->printedSlips().size();
        const Report report = pay(ReaderCard::stripe());
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, "FF30");
        EXPECT_TRUE(report.result.needVoid) << "the host approved the payment";
        EXPECT_EQ(handler->printedSlips().size(), slips) << "no slip";
        // The payment is still booked at this point. The figure is 8800 in the second round as
        // well, because the first round's reversal brought the balance back to 0.
        EXPECT_EQ(host->journal().netDebit(kPayer), 8800);

        auto reversal = configured(Offline<pos::AutoVOID>::make());
        // The failed payment's report must carry its trace number and type, as the reversal finds
        // the payment by them.
        reversal->oldTrace = report.result.traceNumber;
        reversal->oldTransactionType = report.result.transactionType;
        reversal->businessCode = "3400000011";
        EXPECT_TRUE(run(reversal).success);
        EXPECT_EQ(host->journal().netDebit(kPayer), 0);
    }
}

TEST_F(LaboratoryTradeTest, TheHostChecksTheOrdersSignature) {
    pos::RadadOrderInfo order;
    order.order_no = "i2026121310101099001000001";
    // The comma and colon inside the name matter: spacing also touches text within string values,
    // so the signature has to agree with the spaced form.
    order.addtnl_data.hospital_name = "第一医院, 门诊: 二楼";
    order.pay_info.trans_amt = "000000008800";
    // The host reads the order as it travels: spaced out with the rest of the request.
    const auto signedOrder = platform::parseJson(pos::OrderNotifyTrade::spaced(
                                                     platform::dumpJson(pos::OrderNotifyTrade::signedOrder(order))))
                                 .value();
    EXPECT_EQ(signedOrder.value("sign_code", ""), sim::ServiceTradeService::orderSignature(signedOrder["json_data"]));
    // Shows the rule on a small case: a space goes inside the braces and after the colon, and
    // "b,c" becomes "b, c" although the comma is part of a value.
    EXPECT_EQ(pos::OrderNotifyTrade::spaced(R"({"a":"b,c"})"), R"({ "a": "b, c" })");
    auto tampered = signedOrder;
    // Only the order number changes and the old sign_code stays, so a signature recomputed over
    // the new data must differ.
    tampered["json_data"]["order_no"] = "i0";
    EXPECT_NE(tampered.value("sign_code", ""), sim::ServiceTradeService::orderSignature(tampered["json_data"]));
}
