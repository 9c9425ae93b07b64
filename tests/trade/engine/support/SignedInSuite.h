#pragma once
// A terminal signed in to the payment host, ready for card trades: a fresh reader script and
// host per test (host on loopback TLS, its journal the money oracle), the sign-in run once at
// the start of each test, the operator's log-in fields set, and helpers to run one trade to
// its single report and to read the host's requests back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/Timeout.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "tests/support/ScriptedPromptAnswerer.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/trade/engine/support/ReportLog.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/RefusedQPbocRecords.h"

namespace trade_test {

class SignedInSuite : public EmulatedReaderSuite {
protected:
    // Each test starts with none of these kept, a reversal still owed by an earlier test included.
    static constexpr const char* kStoredKeys[] = {
        "traceNO",          "oldTraceNO",       "batchNO",
        "merchant_id",      "terminal_id",      "merchant_name",
        "QPbocRecordCount", "pendingReversals", pos::CheckInTrade::kDownloadOwedKey,
        pos::RefusedQPbocRecords::kKey};

    void SetUp() override {
        platform::Timeout::setRealTime(true);  // an earlier test may have shortened them
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        reader = std::make_shared<sim::ReaderCommandHandler>(readerConfig());
        reader->setCardBalanceHome(host.cards().balanceHome());
        peripheral->setHandler(reader);
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
        pos::HostSettings::shared().setAddress("127.0.0.1");
        pos::HostSettings::shared().setKeyManagementPort(host.keyManagement().port());
        for (const char* key : kStoredKeys) platform::UserDefaults::standard().remove(key);
        auto globals = pos::GlobleData::sharedInstance();
        globals->setLogin_username("M0001");
        globals->setLogin_devicecd(readerConfig().productSN);
        globals->setPrintCount(2);
        screen = std::make_shared<test::ScriptedPromptAnswerer>();
        signIn();
    }

    virtual sim::ReaderCommandHandler::Config readerConfig() const { return {}; }

    void signIn() {
        auto trade = Offline<pos::CheckInTrade>::make();
        configure(*trade);
        const Report report = run(trade);
        ASSERT_TRUE(report.success && report.result.returnCode == "00") << report.result.returnCode.value_or("");
    }

    void configure(pos::AbstractTrade& trade) {
        trade.ip = "127.0.0.1";
        trade.port = host.trade().port();
        trade.certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade.deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        trade.networkDelegate = screen;
        trade.priterDelegate = screen;
        trade.signatureDelegate = screen;
        trade.signatureConfirmDelegate = screen;
        trade.receiptDelegate = screen;
    }

    // Runs the trade to its report, then waits a little more to see that no second follows.
    Report run(const std::shared_ptr<pos::AbstractTrade>& trade, double seconds = 600) {
        auto log = std::make_shared<ReportLog>();
        trade->onTradeSuccess = [log](const pos::TradeResult& r) { log->add(true, r); };
        trade->onTradeFailed = [log](const pos::TradeResult& r) { log->add(false, r); };
        trade->start();
        EXPECT_TRUE(runUntil([&] { return log->count() > 0; }, seconds)) << "no report";
        runUntil([] { return false; }, 2);
        EXPECT_EQ(log->count(), 1u) << "one report per trade";
        return log->last();
    }

    // The host's requests of one trade type, decoded (every one but the sign-in ends in a MAC).
    std::vector<platform::Json> requestsOfType(int transType) const {
        std::vector<platform::Json> found;
        for (const auto& message : host.journal().messagesOfType(transType, "in")) {
            if (message.body.size() <= 8) continue;
            const platform::Bytes text(message.body.begin(), message.body.end() - 8);
            const auto json =
                platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
            if (json.is_object()) found.push_back(json);
        }
        return found;
    }

    int64_t storedTrace() const { return platform::UserDefaults::standard().integer("traceNO"); }

    std::shared_ptr<sim::ReaderCommandHandler> reader;
    std::shared_ptr<test::ScriptedPromptAnswerer> screen;
    mutable sim::PaymentHost host;
};

}  // namespace trade_test
