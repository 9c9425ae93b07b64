// Service trades at the payment host, driven by hand-built requests: the laboratory order
// notice whose text the phone spaces out before it sends it, the repayment's two sides and the
// taxi fare's debit; the journal is the oracle.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "platform/foundation/MD5.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/PaymentHost.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"

namespace {

using platform::Bytes;
using platform::Json;
using sim::HostCode;
using sim::HostCrypto;
using sim::TestCards;
using simtest::CardRequests;

// The payment, the notice's own amount and the order's "trans_amt" all take this one value, so
// they agree with each other in each test that sends a notice.
constexpr int64_t kLaboratoryAmount = 8800;

// Every "{", ":", ",", "}" of the text spaced out, inside strings too, as the phone writes the
// signed order text and the whole request.
std::string spacedOut(const std::string& json) {
    std::string out;
    for (const char c : json) {
        // One space is added per separator, after an opening brace, colon or comma and before a
        // closing brace: {"a":1,"b":2} becomes { "a": 1, "b": 2 }. Quotes are not tracked, so a
        // string value "x:y" really changes to "x: y" on its way to the host.
        switch (c) {
            case '{': out += "{ "; break;
            case ':': out += ": "; break;
            case ',': out += ", "; break;
            case '}': out += " }"; break;
            default: out += c;
        }
    }
    return out;
}

std::string md5Hex(const std::string& text) {
    const auto digest = platform::MD5::digest(Bytes(text.begin(), text.end()));
    std::string hex = HostCrypto::hex(Bytes(digest.begin(), digest.end()));
    // Lower-cased here so that the digest's letter case does not depend on what the hex helper
    // returns. The cast to unsigned char is needed because tolower is undefined for negative char
    // values.
    for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// Each test gets a fresh host with its own journal. Ordinary trades go through send(), while the
// order notice is built byte by byte in notice() and sent by answerCode(), because its exact text
// is what the signature and the MAC cover. Both notice() and laboratoryPayment() read
// laboratoryTrace, so it must not change between a payment and its notice.
class ServiceMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
    }

    // A failed exchange becomes an empty object, whose "return_code" then reads as "" and matches
    // no expected code.
    Json send(const Json& fields) { return requests.send(fields).value_or(Json::object()); }

    // The order's json_data for the laboratory payment answered with `reply`.
    Json orderData(const Json& reply, const Json& additional) const {
        // The reference comes from the payment's reply, so the payment has to be answered before
        // its order data can be built.
        return {{"addtnl_data", additional},
                {"pay_info",
                 {{"trans_amt", CardRequests::cents(kLaboratoryAmount)},
                  {"card_no", normal.pan},
                  {"reference", reply.value("RetriRefNum", "")}}},
                {"order_no", "i2026121310101099001000001"},
                {"order_type", "1"}};
    }

    // The notice as the phone sends it: the order signed over its spaced compact text, the
    // whole request pretty-printed and spaced out, in UTF-8, with the MAC.
    Bytes notice(const Json& signedData, const Json& sentData) const {
        // The notice runs under the trace after the payment's and points back to it through
        // "old_trace": with the payment at 5, the notice is 6.
        Json fields = CardRequests::trade({{"pan", normal.pan}}, 926, laboratoryTrace + 1, kLaboratoryAmount);
        fields["old_trace"] = laboratoryTrace;
        fields["business_code"] = "3400000011";
        fields["psam_no"] = CardRequests::kSerial;
        // The signature is made from signedData while sentData is what travels. Passing the same
        // value twice gives a matching order; passing two different ones gives an order altered
        // after signing.
        fields["mall_order_json"] = {{"sign_code", md5Hex(spacedOut(platform::dumpJson(signedData)))},
                                     {"json_data", sentData}};
        const std::string text = spacedOut(platform::dumpJson(fields, 4));
        Bytes body(text.begin(), text.end());
        // The MAC covers the final bytes, so it is computed after the spacing and appended last.
        // Any change to the text after this point would break it.
        const Bytes mac = *HostCrypto::messageMac(requests.macKey, body, *HostCrypto::cardBlock(normal.pan));
        body.insert(body.end(), mac.begin(), mac.end());
        return body;
    }

    // Sends a body that already carries its MAC, on a connection of its own. A failed send, a
    // missing or short answer and an unreadable one all give "", which no test expects as a code.
    std::string answerCode(const Bytes& body) {
        simtest::HostClient client(host.trade().port());
        if (!client.send(body)) return "";
        const auto answer = client.answer();
        // The length is checked first because the MAC is cut off the end below; a shorter answer
        // would put the end of the range before its beginning.
        if (!answer || answer->size() < sim::TradeService::kMacLength) return "";
        const auto reply = simtest::phoneReads(Bytes(answer->begin(), answer->end() - sim::TradeService::kMacLength));
        return reply ? reply->value("return_code", "") : "";
    }

    Json laboratoryPayment() {
        Json fields = CardRequests::trade(requests.stripe(normal, normal.pin), 927, laboratoryTrace, kLaboratoryAmount);
        fields["business_code"] = "3400000011";
        return send(fields);
    }

    // The laboratory payment's trace; its order notice goes under the next one. A payment made
    // again takes new traces, as the phone's do.
    int64_t laboratoryTrace = 5;
    // Declared before requests, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the host outlives its user.
    sim::PaymentHost host;
    CardRequests requests{host};
    const sim::TestCard& normal = TestCards::normal();
};

TEST_F(ServiceMessageTest, OrderNoticeIsCheckedOverTheTextAsSent) {
    struct Case {
        const char* name;
        Json additional;
    };
    // Apart from the first, each case puts separators inside a value, where the spacing alters the
    // value itself. The last one also has quotes and a backslash, which JSON escapes before the
    // text is spaced.
    const Case cases[] = {
        {"plain values", {{"hospital_name", "第一医院"}, {"custom_name", "张三"}, {"sales_man_name", "李四"}}},
        {"comma in the hospital", {{"hospital_name", "第一医院,门诊"}, {"custom_name", "张三"}}},
        {"colon and comma in the patient", {{"custom_name", "张:三,丰"}, {"hospital_name", "第一医院"}}},
        {"separators in the salesperson", {{"sales_man_name", "{王, 五}"}, {"hospital_name", "第一医院"}}},
        {"separators and quotes in the code", {{"sample_codes", "A1,\"B2\":C3\\"}, {"hospital_name", "第一医院"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round uses two traces, one for the payment and one for its notice, so the cases run
        // at 7 and 8, 9 and 10, up to 15 and 16 without meeting.
        laboratoryTrace += 2;
        const Json reply = laboratoryPayment();
        ASSERT_EQ(reply.value("return_code", ""), HostCode::kApproved);
        const Json data = orderData(reply, c.additional);
        EXPECT_EQ(answerCode(notice(data, data)), HostCode::kApproved);
        const auto read =
            host.tradeService().services().ledger().find(CardRequests::kSerial, {927}, laboratoryTrace, "");
        ASSERT_FALSE(read.failed());
        const auto& row = *read;
        ASSERT_TRUE(row);
        EXPECT_EQ(row->order, "i2026121310101099001000001");
    }
}

TEST_F(ServiceMessageTest, OrderNoticeWhoseDataChangedAfterSigningIsRefused) {
    const Json reply = laboratoryPayment();
    ASSERT_EQ(reply.value("return_code", ""), HostCode::kApproved);
    const Json data = orderData(reply, {{"hospital_name", "第一医院, 门诊"}});
    Json changed = data;
    changed["addtnl_data"]["hospital_name"] = "第二医院, 门诊";
    // The MAC is made over the changed text and so matches it; only the order's signature
    // disagrees with the data.
    EXPECT_EQ(answerCode(notice(data, changed)), "SM");
    const auto read = host.tradeService().services().ledger().find(CardRequests::kSerial, {927}, laboratoryTrace, "");
    ASSERT_FALSE(read.failed());
    ASSERT_TRUE(read->has_value());
    // The payment's row is still there, but no order was linked to it.
    EXPECT_EQ((*read)->order, "");
}

TEST_F(ServiceMessageTest, ReversedServicePaymentIsUndoneWholeItsOrderUnpaid) {
    const auto row = [&](int type, int64_t trace) {
        const auto read = host.tradeService().services().ledger().find(CardRequests::kSerial, {type}, trace, "");
        return read.failed() ? std::nullopt : *read;
    };
    const auto reverse = [&](int type, int64_t trace) {
        // Adding 50 keeps the reversals (55 and 71) clear of the traces used by the payments and
        // the notice: 5, 6 and 21.
        return send(CardRequests::trade({{"old_trace", trace}, {"old_trans_type", type}}, 904, trace + 50, -1))
            .value("return_code", "");
    };
    const Json reply = laboratoryPayment();
    ASSERT_EQ(reply.value("return_code", ""), HostCode::kApproved);
    const Json data = orderData(reply, {{"hospital_name", "第一医院"}});
    ASSERT_EQ(answerCode(notice(data, data)), HostCode::kApproved);
    ASSERT_EQ(row(927, laboratoryTrace)->order, "i2026121310101099001000001");
    ASSERT_EQ(row(927, laboratoryTrace)->status, sim::ServiceLedger::kStatusDone);

    Json fare = CardRequests::trade(requests.stripe(normal, normal.pin), 934, 21, 5000);
    fare["business_code"] = "1500000012";
    fare["addi_amount"] = "000000000200";
    ASSERT_EQ(send(fare).value("return_code", ""), HostCode::kApproved);
    // The fare adds exactly 5000, its additional amount of 200 not being charged on top: 8800 +
    // 5000 = 13800.
    ASSERT_EQ(host.journal().netDebit(normal.pan), kLaboratoryAmount + 5000);

    EXPECT_EQ(reverse(927, laboratoryTrace), HostCode::kApproved);
    EXPECT_EQ(reverse(934, 21), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 0);
    EXPECT_EQ(row(927, laboratoryTrace)->status, sim::ServiceLedger::kStatusFailed);
    EXPECT_EQ(row(927, laboratoryTrace)->order, "") << "the order is unpaid again";
    EXPECT_EQ(row(934, 21)->status, sim::ServiceLedger::kStatusFailed);
    // A notice that comes after the reversal links the order to nothing.
    EXPECT_EQ(answerCode(notice(data, data)), HostCode::kOriginalNotFound);
    EXPECT_EQ(row(927, laboratoryTrace)->order, "");
}

TEST_F(ServiceMessageTest, RepaymentDebitsThePayingCardAndCreditsTheCreditCard) {
    const std::string creditCard = "4392260012345678";
    Json repayment = CardRequests::trade(requests.stripe(normal, normal.pin), 911, 7, 30000);
    repayment["account2"] = creditCard;
    repayment["pos_date"] = "20261213";
    ASSERT_EQ(send(repayment).value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(normal.pan), 30000);
    // A negative net debit is money received, so the two cards' figures mirror each other.
    EXPECT_EQ(host.journal().netDebit(creditCard), -30000);

    Json refused = CardRequests::trade(requests.stripe(normal, "000000"), 911, 8, 500);
    refused["account2"] = creditCard;
    ASSERT_NE(send(refused).value("return_code", ""), HostCode::kApproved);
    EXPECT_EQ(host.journal().netDebit(creditCard), -30000) << "a declined repayment moves nothing";
}

TEST_F(ServiceMessageTest, TaxiFareDebitsTheFareItsCardholderWasShown) {
    struct Case {
        const char* name;
        // Empty means the field is left out of the request altogether, which differs from sending
        // a malformed value.
        std::optional<std::string> additional;
        const char* code;
        int64_t debited;
    };
    const Case cases[] = {
        {"with its additional amount", "000000000200", HostCode::kApproved, 5000},
        {"without one", std::nullopt, HostCode::kFormatError, 0},
        {"with one that is no number", "2.00", HostCode::kFormatError, 0},
    };
    int64_t trace = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one host and card, so each is judged by the change in the net debit and
        // not by its total.
        const int64_t before = host.journal().netDebit(normal.pan);
        Json fare = CardRequests::trade(requests.stripe(normal, normal.pin), 934, ++trace, 5000);
        fare["business_code"] = "1500000012";
        if (c.additional) fare["addi_amount"] = *c.additional;
        const Json reply = send(fare);
        EXPECT_EQ(reply.value("return_code", ""), c.code);
        EXPECT_EQ(host.journal().netDebit(normal.pan) - before, c.debited);
        if (c.debited) {
            EXPECT_EQ(reply.value("amount", ""), CardRequests::cents(c.debited));
        }
    }
}

}  // namespace
