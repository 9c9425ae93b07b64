// The payment host as its own program, killed (SIGKILL) at chosen points of a sale and started
// again on the same journal: after the app's recovery run (a sign-in, then the reversals it
// still owes) the journal's net debit of the card equals the sales the app reported approved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "sim/host/HostJournal.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/support/TestCards.h"
#include "tests/support/ScriptedPromptAnswerer.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/trade/engine/support/PeerProgram.h"
#include "tests/trade/engine/support/ReportLog.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"

namespace {

using trade_test::Offline;
using trade_test::Report;

const std::string kHostKillPan = sim::TestCards::normal().pan;

// The payment host program on ports the system chooses, with its journal in a file.
class HostProcess {
public:
    // `dieAt` is PAYMENT_HOST_DIE_AT ("" for none).
    HostProcess(const std::string& journal, const std::string& dieAt)
        : program_(PAYMENT_HOST_PROGRAM, {"--trade-port", "0", "--kms-port", "0", "--db", journal},
                   {"PAYMENT_HOST_DIE_AT=" + dieAt}) {
        // The first line: "payment host on 127.0.0.1:P, key-management host on 127.0.0.1:Q".
        unsigned trade = 0, kms = 0;
        if (std::sscanf(program_.firstLine().c_str(), "payment host on 127.0.0.1:%u, key-management host on 127.0.0.1:%u",
                        &trade, &kms) == 2) {
            tradePort_ = static_cast<uint16_t>(trade);
            kmsPort_ = static_cast<uint16_t>(kms);
        }
    }
    bool running() const { return program_.started() && tradePort_ != 0; }
    uint16_t tradePort() const { return tradePort_; }
    uint16_t keyManagementPort() const { return kmsPort_; }
    // Waits for the program to end; true when SIGKILL ended it.
    bool killed() { return program_.killed(); }

private:
    trade_test::PeerProgram program_;
    uint16_t tradePort_ = 0;
    uint16_t kmsPort_ = 0;
};

class HostKillTest : public trade_test::EmulatedReaderSuite {
protected:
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
        const char* root = std::getenv("POS_TEST_OUTPUT_DIR");
        folder = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
                 ("host-kill-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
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
        EXPECT_TRUE(trade_test::runUntil([&] { return reports.count() > before; }, 900)) << "no report";
        return reports.at(before);
    }

    // The app's recovery run after a start: the sign-in, then the reversals it still owes.
    Report signIn() {
        const Report report = run(configured(Offline<pos::CheckInTrade>::make()));
        EXPECT_TRUE(report.success && report.result.returnCode == "00") << report.result.returnCode.value_or("");
        return report;
    }

    Report sale(int64_t cents) {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Offline<pos::ConsumeTrade>::make());
        trade->amount = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
        trade->businessCode = "0000000001";
        return run(trade);
    }

    std::shared_ptr<sim::ReaderCommandHandler> handler;
    std::shared_ptr<test::ScriptedPromptAnswerer> screen;
    trade_test::ReportLog reports;
    std::filesystem::path folder;
    std::string journal;
    int64_t port = 0;
};

TEST_F(HostKillTest, HostKilledAtEachPointOfASaleLeavesTheNetDebitTheAppReported) {
    int64_t approved = 0;
    int64_t amount = 100;
    for (const char* point : {"before-booking", "inside-booking", "after-booking", "before-reply"}) {
        SCOPED_TRACE(point);
        // The host dies the second time a sale reaches the point.
        auto host = startHost(std::string("901:") + point + ":2");
        ASSERT_TRUE(host->running());
        signIn();
        const Report first = sale(amount);
        ASSERT_EQ(first.result.returnCode, "00");
        approved += amount;
        amount += 100;
        const Report lost = sale(5000);
        EXPECT_FALSE(lost.success);
        EXPECT_TRUE(lost.result.needVoid) << lost.result.returnCode.value_or("");
        EXPECT_TRUE(host->killed());
        EXPECT_EQ(pos::PendingReversal::entries().size(), 1u);
    }
    auto host = startHost("");
    ASSERT_TRUE(host->running());
    signIn();
    EXPECT_TRUE(pos::PendingReversal::entries().empty()) << "every owed reversal was taken";
    const Report last = sale(amount);
    ASSERT_EQ(last.result.returnCode, "00");
    approved += amount;

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kHostKillPan), approved);
    // Every trace names one trade of the terminal.
    std::vector<int64_t> traces;
    for (const auto& trade : oracle.trades()) traces.push_back(trade.trace);
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(std::adjacent_find(traces.begin(), traces.end()), traces.end()) << "a trace handed out twice";
}

// Every MAC'd request the journal kept, as (batch, trace): a request without a batch is of the
// terminal's one batch, 000001.
std::vector<std::pair<std::string, int64_t>> journaledTraces(const sim::HostJournal& journal) {
    std::vector<std::pair<std::string, int64_t>> traces;
    for (const auto& message : journal.messages()) {
        if (message.port != "trade" || message.direction != "in" || message.transType == 900) continue;
        if (message.body.size() < 8) continue;
        const platform::Bytes text(message.body.begin(), message.body.end() - 8);
        const auto json = platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
        if (!json.is_object() || !json.contains("trace")) continue;
        traces.emplace_back(json.value("lBatchNo", std::string("000001")), json.value("trace", int64_t{0}));
    }
    return traces;
}

TEST_F(HostKillTest, HostKilledBetweenJournalingARequestAndNotingItsTraceHandsOutNoTraceTwice) {
    {
        auto host = startHost("901:journaled:1");
        ASSERT_TRUE(host->running());
        signIn();
        const Report lost = sale(5000);
        EXPECT_FALSE(lost.success);
        EXPECT_TRUE(host->killed());
    }
    const int64_t lostTrace = [&] {
        sim::HostJournal kept(journal);
        return kept.messagesOfType(901).empty() ? int64_t{0} : journaledTraces(kept).back().second;
    }();
    ASSERT_GT(lostTrace, 0) << "the sale was journaled before the host died";

    auto host = startHost("");
    ASSERT_TRUE(host->running());
    const Report again = signIn();
    EXPECT_GE(again.result.traceNumber, lostTrace) << "the restarted host knows the trace the sale used";
    EXPECT_TRUE(pos::PendingReversal::entries().empty());
    for (int64_t cents : {100, 200}) EXPECT_EQ(sale(cents).result.returnCode, "00");

    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(kHostKillPan), 300);
    auto traces = journaledTraces(oracle);
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(std::adjacent_find(traces.begin(), traces.end()), traces.end())
        << "a trace sent twice in a batch: " << ::testing::PrintToString(traces);
}

}  // namespace
