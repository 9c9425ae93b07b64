#pragma once
// What the crash tests of the payment host share: the host run as its own program on a journal
// file that outlives it, killed at a chosen point and started again, and the app's trades
// pointed at it; the app's recovery run (a sign-in, then the reversals it still owes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/support/TestCards.h"
#include "tests/support/FreshTestFolder.h"
#include "tests/support/ScriptedPromptAnswerer.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "tests/trade/engine/support/HostProcess.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/trade/engine/support/ReportLog.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"

namespace trade_test {

class HostKillSuite : public EmulatedReaderSuite {
protected:
    static inline const std::string kKilledCardPan = sim::TestCards::normal().pan;
    static constexpr const char* kPin = "123456";
    // Every point of a trade message the host can be killed at, in the order it reaches them.
    static constexpr const char* kKillPoints[] = {"journaled", "before-booking", "inside-booking", "after-booking",
                                                  "before-reply"};

    void SetUp() override {
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        handler = std::make_shared<sim::ReaderCommandHandler>(sim::ReaderCommandHandler::Config{});
        peripheral->setHandler(handler);
        auto& defaults = platform::UserDefaults::standard();
        for (const char* key : {"traceNO", "oldTraceNO", "batchNO", "merchant_id", "terminal_id", "merchant_name",
                                pos::PendingReversal::kDefaultsKey})
            defaults.remove(key);
        pos::GlobleData::sharedInstance()->setPrintCount(1);
        pos::PendingReversal::setReversalFactory([] { return Offline<pos::AutoVOID>::make(); });
        screen = std::make_shared<test::ScriptedPromptAnswerer>();
        folder = test::freshTestFolder("host-kill");
        journal = (folder / "journal.db").string();
    }
    void TearDown() override {
        pos::PendingReversal::setReversalFactory(nullptr);
        std::filesystem::remove_all(folder);
    }

    // A host started on the journal; the app's settings point at it.
    std::unique_ptr<HostProcess> startHost(const std::string& dieAt) {
        auto host = std::make_unique<HostProcess>(journal, dieAt);
        EXPECT_TRUE(host->running()) << "the payment host program did not start";
        port = host->tradePort();
        pos::HostSettings::shared().setAddress("127.0.0.1");
        pos::HostSettings::shared().setKeyManagementPort(host->keyManagementPort());
        return host;
    }

    // A host that dies the `nth` time a message of trade type `type` reaches `point`.
    std::unique_ptr<HostProcess> startHostDyingAt(int type, const char* point, int nth) {
        return startHost(std::to_string(type) + ":" + point + ":" + std::to_string(nth));
    }

    // A host that does not die, after the app's recovery run on it: nothing is owed after.
    std::unique_ptr<HostProcess> recover() {
        auto host = startHost("");
        signIn();
        EXPECT_TRUE(pos::PendingReversal::entries().value().empty()) << "every owed reversal was taken";
        return host;
    }

    template <typename Trade>
    std::shared_ptr<Trade> configured(std::shared_ptr<Trade> trade) {
        trade->ip = "127.0.0.1";
        trade->port = port;
        trade->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        trade->onTradeSuccess = [this](const pos::TradeResult& r) { reports.add(true, r); };
        trade->onTradeFailed = [this](const pos::TradeResult& r) { reports.add(false, r); };
        trade->signatureDelegate = screen;
        trade->signatureConfirmDelegate = screen;
        trade->receiptDelegate = screen;
        trade->networkDelegate = screen;
        trade->priterDelegate = screen;
        return trade;
    }

    Report run(const std::shared_ptr<pos::AbstractTrade>& trade) {
        const size_t before = reports.count();
        trade->start();
        EXPECT_TRUE(runUntil([&] { return reports.count() > before; }, 900)) << "no report";
        return reports.at(before);
    }

    // The app's recovery run after a start: the sign-in, then the reversals it still owes.
    Report signIn() {
        const Report report = run(configured(Offline<pos::CheckInTrade>::make()));
        EXPECT_TRUE(report.success && report.result.returnCode == "00") << report.result.returnCode.value_or("");
        return report;
    }

    // "12.05" for 1205 cents, as the amount field takes it.
    static std::string yuan(int64_t cents) {
        return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
    }

    Report sale(int64_t cents) {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin(kPin);
        auto trade = configured(Offline<pos::ConsumeTrade>::make());
        trade->amount = yuan(cents);
        trade->businessCode = "0000000001";
        return run(trade);
    }

    std::shared_ptr<sim::ReaderCommandHandler> handler;
    std::shared_ptr<test::ScriptedPromptAnswerer> screen;
    ReportLog reports;
    std::filesystem::path folder;
    std::string journal;
    int64_t port = 0;
};

}  // namespace trade_test
