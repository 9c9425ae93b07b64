// test-labels: threads
// The TC upload: the request a chip sale sends back on its connection (trace numbers, the
// keys it changes and drops), and the upload run on its own on a connection the test opened,
// reporting every host answer through success and connection or reply faults through failure.
#include <gtest/gtest.h>

#include <atomic>

#include "net/socket/ConnectionDelegate.h"
#include "net/socket/SSLSocketConnection.h"
#include "reader/command/ReaderManager.h"
#include "sim/reader/ReaderCard.h"
#include "tests/trade/engine/support/PlantedAnswers.h"
#include "tests/trade/engine/support/SignedInSuite.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/TCUploadTrade.h"

using platform::Json;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kTCUploadTradeCard = "6222021234567890128";

// Opens the connection the upload borrows, as a parent trade would have.
class Opener : public pos::ConnectionDelegate {
public:
    std::atomic<bool> connected{false};
    void onConnectSuccess() override { connected = true; }
    void onDisconnectSuccess() override {}
    void onSend() override {}
    void onRecv(const platform::Bytes&) override {}
    void onError(int32_t, const std::optional<platform::Error>&) override {}
};

}  // namespace

class TCUploadTradeTest : public trade_test::SignedInSuite {
protected:
    std::shared_ptr<pos::SSLSocketConnection> openConnection() {
        opener = std::make_shared<Opener>();
        auto connection = std::make_shared<pos::SSLSocketConnection>();
        connection->setHost("127.0.0.1");
        connection->setPort(host.trade().port());
        connection->setCertificate(
            platform::Bundle::main().dataForResource("test_product_prefix_kms", "der").value_or(platform::Bytes{}));
        connection->setDelegate(opener);
        connection->connect();
        EXPECT_TRUE(trade_test::runUntil([&] { return opener->connected.load(); }));
        return connection;
    }

    // A parent's reply as the upload receives it; the emulated host names the terminal by
    // "psam_no", which this reply carries.
    std::shared_ptr<pos::TCUploadTrade> makeUpload() {
        auto upload = pos::TCUploadTrade::make();
        upload->connection = openConnection();
        upload->connection->setDelegate(upload);
        upload->reader = pos::ReaderManager::sharedInstance();
        upload->pan = kTCUploadTradeCard;
        upload->tc = platform::Bytes{0x9F, 0x26, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
        upload->source =
            Json{{"return_code", "00"},           {"psam_no", "HW0000000001"},     {"pan", kTCUploadTradeCard},
                 {"RetriRefNum", "000000000000"}, {"trans_name", "消费"},          {"bank_name", "测试银行"},
                 {"merchant_name", "测试商户"},   {"return_describe", "交易成功"}, {"lBatchNo", "000001"}};
        return upload;
    }

    std::shared_ptr<Opener> opener;
};

TEST_F(TCUploadTradeTest, ChipSaleSendsItsReplyBackWithTheCertificateUnderTheNextTrace) {
    platform::UserDefaults::standard().setInteger("traceNO", 40);  // the sale takes 41
    reader->presentCard(sim::ReaderCard::chip());
    reader->typePin("123456");
    auto sale = Offline<pos::ConsumeTrade>::make();
    configure(*sale);
    sale->amount = "12.34";
    const Report report = run(sale);
    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");

    const auto uploads = requestsOfType(907);
    ASSERT_EQ(uploads.size(), 1u);
    const Json& tc = uploads[0];
    EXPECT_EQ(tc["trace"], 42);
    EXPECT_EQ(tc["invoice"], 42);
    EXPECT_EQ(tc["old_trace"], 41);
    EXPECT_EQ(storedTrace(), 42);
    EXPECT_EQ(tc["trans_type"], 907);
    EXPECT_EQ(tc["EMVDataLen"], 0);
    EXPECT_EQ(tc["EMVData"], "");
    EXPECT_EQ(tc["term_ret_code"], "00");
    EXPECT_EQ(tc["os_category"], "ios");
    EXPECT_EQ(tc["member_no"], "M0001");
    for (const char* dropped : {"trans_name", "merchant_name", "return_describe", "bank_name"})
        EXPECT_FALSE(tc.contains(dropped)) << dropped;
    // Every other key of the sale's reply goes back as it came.
    const auto replies = host.journal().messagesOfType(901, "out");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(tc["RetriRefNum"], sale->receiveJson["RetriRefNum"]);
    EXPECT_EQ(tc["merchant_id"], sale->receiveJson["merchant_id"]);
    EXPECT_EQ(tc["host_date"], sale->receiveJson["host_date"]);
}

TEST_F(TCUploadTradeTest, EveryHostAnswerIsASuccessAndFaultsAreFailures) {
    struct Case {
        const char* name;
        std::function<void(sim::PaymentHost&)> arrange;
        bool success;
        const char* code;
    };
    const Case cases[] = {
        // The named sale is not on the host: its answer still comes through success.
        {"NotFound", [](sim::PaymentHost&) {}, true, "25"},
        {"Declined", [](sim::PaymentHost& h) { h.tradeService().scripts().declineNext(907, "05"); }, true, "05"},
        {"Closed", [](sim::PaymentHost& h) { h.tradeService().addFault(907, sim::MessageFault::Close); }, false,
         "FF02"},
        {"BadMac", [](sim::PaymentHost& h) { h.tradeService().addFault(907, sim::MessageFault::BadMac); }, false,
         "FF14"},
        {"NotJson", [](sim::PaymentHost& h) { h.tradeService().addFault(907, sim::MessageFault::NotJson); }, false,
         "FF31"},
    };
    for (const auto& c : cases) {
        c.arrange(host);
        auto upload = makeUpload();
        const Report report = run(upload, 120);
        EXPECT_EQ(report.success, c.success) << c.name;
        EXPECT_EQ(report.result.returnCode, c.code) << c.name;
        EXPECT_EQ(report.result.transactionType, 907) << c.name;
        EXPECT_EQ(report.result.transactionTypeName, "TC上送") << c.name;
        EXPECT_FALSE(report.result.needVoid) << c.name;
        EXPECT_EQ(report.result.traceNumber, storedTrace()) << c.name;
        EXPECT_TRUE(report.onMainThread) << c.name;
    }
}

// A signed answer naming another upload, or none, is not taken as this one's acceptance.
TEST_F(TCUploadTradeTest, AnAnswerNamingAnotherRequestIsNotTheUploadsAcceptance) {
    for (const auto& naming : trade_test::kForeignNamings) {
        trade_test::plantAnswers(host, pos::TCUploadTrade::kTradeType, naming.rename);
        const Report report = run(makeUpload(), 120);
        EXPECT_FALSE(report.success) << naming.name;
        EXPECT_EQ(report.result.returnCode, pos::AbstractTrade::kCodeAnswerNotTheRequests) << naming.name;
        EXPECT_EQ(report.result.transactionType, 907) << naming.name;
    }
}
