// The payment host and the member system as programs of their own on one journal file: a sale
// the host booked is in the member system's trade list and totals, the void made from that
// listed row (its trace and reference number) is found by the host, and both the journal and
// the list show the sale undone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "sim/host/HostJournal.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/support/TestCards.h"
#include "tests/support/FreshTestFolder.h"
#include "tests/support/ScriptedPromptAnswerer.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/trade/engine/support/PeerProgram.h"
#include "tests/trade/engine/support/ReportLog.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/VOIDTrade.h"

namespace {

using platform::Json;
using trade_test::Offline;
using trade_test::Report;

// The login user name and the last part of the login sign both use this one value, so the two
// cannot drift apart.
constexpr const char* kOperator = "13800000001";

// The test process plays the phone: trades run here on the emulated reader, while the host and the
// member system run as child processes that share just the journal path. SetUp picks that path
// before either program starts, and the test body fills in the ports once the programs have
// printed them.
class PeerProgramsLedgerTest : public trade_test::EmulatedReaderSuite {
protected:
    void SetUp() override {
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        handler = std::make_shared<sim::ReaderCommandHandler>(sim::ReaderCommandHandler::Config{});
        peripheral->setHandler(handler);
        // Settings outlive a test, so trace, batch, merchant and owed reversals left by an earlier
        // one are dropped here. An owed reversal left in place would go out after this test's
        // sign-in and name a trade the new journal does not hold.
        for (const char* key : {"traceNO", "oldTraceNO", "batchNO", "merchant_id", "terminal_id", "merchant_name",
                                pos::PendingReversal::kDefaultsKey})
            platform::UserDefaults::standard().remove(key);
        screen = std::make_shared<test::ScriptedPromptAnswerer>();
        folder = test::freshTestFolder("peer-programs");
        journal = (folder / "journal.db").string();
        logIn();
    }
    void TearDown() override {
        // The peers and the journal reader are locals of the test body, so they are gone by the
        // time this runs. The host settings are shared by the whole process and still point at
        // ports that ended with those programs.
        pos::HostSettings::shared().reset();
        std::filesystem::remove_all(folder);
    }

    // The operator's log-in fields the member system checks on every request.
    static void logIn() {
        auto global = pos::GlobleData::sharedInstance();
        global->setLogin_appcd("10000");
        global->setLogin_appver(std::string(pos::GlobleData::kAppVersion));
        global->setLogin_hwver("R8-1.0.2");
        global->setLogin_devicecd("SN20261212");
        global->setLogin_username(std::string(kOperator));
        global->setLogin_password("123456");
        // The sign repeats the app code, version, device code and user name set above, joined by
        // "|". Changing one of them means changing it here too.
        global->setLogin_sign("10000|" + std::string(pos::GlobleData::kAppVersion) + "|SN20261212|" + kOperator);
    }

    // Hands back the same object as the base type, which is why the test sets amount and old trace
    // through its own typed pointer. The port is copied at this call, so the host's port must
    // already be known.
    std::shared_ptr<pos::AbstractTrade> configured(std::shared_ptr<pos::AbstractTrade> trade) {
        trade->ip = "127.0.0.1";
        trade->port = tradePort;
        trade->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        // Success and failure go into one log, told apart by the flag, so a failed trade also ends
        // the wait in run().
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
        // Counted before the start, so a report made while start() is still running is not missed.
        // The count is also the index of the new report: after two earlier trades it is 2, and the
        // third report is returned.
        const size_t before = reports.count();
        trade->start();
        EXPECT_TRUE(trade_test::runUntil([&] { return reports.count() > before; }, 900)) << "no report";
        return reports.at(before);
    }

    // One member-system answer, asked through the app's client.
    template <typename Ask>
    std::optional<Json> ask(Ask askWith) {
        std::optional<Json> answer;
        // Kept apart from the answer because a reply without JSON must end the wait too. The
        // caller gets an empty optional in that case as well as after a timeout, but the timeout
        // also fails the test.
        bool answered = false;
        askWith([&](const std::string&, const std::optional<Json>& json) {
            answer = json;
            answered = true;
        });
        EXPECT_TRUE(trade_test::runUntil([&] { return answered; }, 60));
        return answer;
    }
    std::optional<Json> todaysList() {
        const std::string today = platform::Date::now().format("yyyyMMdd");
        return ask([&](auto callback) {
            pos::MemberSystemManager::sharedInstance()->getTrads(1, 10, today + "000000", today + "235959", callback);
        });
    }

    std::shared_ptr<sim::ReaderCommandHandler> handler;
    std::shared_ptr<test::ScriptedPromptAnswerer> screen;
    trade_test::ReportLog reports;
    std::filesystem::path folder;
    std::string journal;
    // Stays 0 until the host's first line has been read, so no trade can be configured before
    // that.
    int64_t tradePort = 0;
};

}  // namespace

TEST_F(PeerProgramsLedgerTest, ASaleBookedByTheHostProgramIsListedAndVoidedFromTheList) {
    // Port 0 lets the system pick free ports, so parallel runs do not collide; the ports really
    // taken are read from the line the program prints.
    trade_test::PeerProgram host(PAYMENT_HOST_PROGRAM, {"--trade-port", "0", "--kms-port", "0", "--db", journal},
                                 {"PAYMENT_HOST_DIE_AT="});
    unsigned trade = 0, kms = 0;
    // Both ports must be parsed, hence 2. A change to the wording of the host's ready line stops
    // the test here.
    ASSERT_EQ(std::sscanf(host.firstLine().c_str(), "payment host on 127.0.0.1:%u, key-management host on 127.0.0.1:%u",
                          &trade, &kms),
              2)
        << host.firstLine();
    tradePort = trade;
    pos::HostSettings::shared().setAddress("127.0.0.1");
    pos::HostSettings::shared().setKeyManagementPort(static_cast<int>(kms));
    // Gets the same journal path as the host, which is the one link between the two programs.
    trade_test::PeerProgram member(MEMBER_SYSTEM_PROGRAM, {"--port", "0", "--journal", journal});
    unsigned memberPort = 0;
    ASSERT_EQ(std::sscanf(member.firstLine().c_str(), "member system listening on http://127.0.0.1:%u", &memberPort), 1)
        << member.firstLine();
    pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", static_cast<int>(memberPort));

    // The sign-in has to come first: it brings the reader's work keys and the trace and batch that
    // SetUp removed.
    const Report signedIn = run(configured(Offline<pos::CheckInTrade>::make()));
    ASSERT_EQ(signedIn.result.returnCode, "00");
    handler->presentCard(sim::ReaderCard::stripe());
    handler->typePin("123456");
    auto sale = Offline<pos::ConsumeTrade>::make();
    sale->amount = "12.34";
    sale->businessCode = "0000000001";
    const Report sold = run(configured(sale));
    ASSERT_EQ(sold.result.returnCode, "00");

    auto list = todaysList();
    ASSERT_TRUE(list && (*list)["rows"].size() > 0) << (list ? list->dump() : "no answer");
    // A copy, so the row does not depend on the list, which is replaced after the void.
    const Json listed = (*list)["rows"][0];
    char trace[8];
    // The list shows the trace as six digits with leading zeros: trace 4 is compared as "000004".
    std::snprintf(trace, sizeof trace, "%06d", sold.result.traceNumber);
    EXPECT_EQ(listed["transNo"], trace);
    // A sale reported without a reference number compares as "?", so it shows up as a mismatch
    // instead of an exception.
    EXPECT_EQ(listed["sysTraceNum"], sold.result.retriRefNumber.value_or("?"));
    EXPECT_EQ(listed["amount"], "12.34");
    EXPECT_EQ(listed["openQuash"], "1");
    // Today's totals: the fixture's four seeded sales (1000038.49) and this one.
    EXPECT_EQ((*list)["model"]["xfcount"], "5");
    // 1000038.49 + 12.34 = 1000050.83, so a change to the seeded sales changes this figure and the
    // count.
    EXPECT_EQ((*list)["model"]["xfamount"], "1000050.83");

    // The void names the sale as the list gave it.
    handler->presentCard(sim::ReaderCard::stripe());
    handler->typePin("123456");
    auto voiding = Offline<pos::VOIDTrade>::make();
    voiding->amount = listed["amount"].get<std::string>();
    // Reads the padded text back as a decimal number, "000004" giving 4. Amount, trace and
    // reference number all come from the row, so the host finds the sale by what the member system
    // listed.
    voiding->oldTrace = std::stoi(listed["transNo"].get<std::string>());
    voiding->oldRetriRefNum = listed["sysTraceNum"].get<std::string>();
    voiding->businessCode = "0000000001";
    const Report voided = run(configured(voiding));
    EXPECT_EQ(voided.result.returnCode, "00");

    // Opens the journal file directly, so the outcome is checked without asking either program.
    // The journal began empty in this test's folder, so the card's net debit is 1234 - 1234 = 0.
    sim::HostJournal oracle(journal);
    ASSERT_TRUE(oracle.isOpen());
    EXPECT_EQ(oracle.netDebit(sim::TestCards::normal().pan), 0);
    list = todaysList();
    // The newest trade comes first: the void is now row 0 and has pushed the sale to row 1, so two
    // rows are needed.
    ASSERT_TRUE(list && (*list)["rows"].size() > 1);
    EXPECT_EQ((*list)["rows"][0]["transType"], "消费撤销");
    EXPECT_EQ((*list)["rows"][1]["transNo"], trace);
    EXPECT_EQ((*list)["rows"][1]["transState"], "20");
    const auto summary = ask([](auto callback) { pos::MemberSystemManager::sharedInstance()->getBizInfo(callback); });
    ASSERT_TRUE(summary);
    EXPECT_EQ((*summary)["obj"]["cxcount"], "2");
    // This test's void accounts for one of the two and for 12.34; the other 20.50 was not made
    // here.
    EXPECT_EQ((*summary)["obj"]["cxamount"], "32.84");
}
