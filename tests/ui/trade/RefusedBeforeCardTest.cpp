// What the trace rule would refuse a request's number for is refused by the launch, before the
// reader is asked for anything: every card road, signed in, with the sign-in's block of traces
// used up or on its last trace (a chip card would need a second for its certificate), with the
// trade notes held after damaged settings, and with settings that cannot be read or written, ends
// at once with the rule's code and words; neither the reader nor the host hears of it. A road
// that finds the reader held by another starts nothing and leaves that hold alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "core/TradeError.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "tests/trade/engine/support/SignedInSuite.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/RevokeTrade.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/TradeFields.h"
#include "trade/engine/VOIDTrade.h"
#include "trade/services/CardNumberRead.h"
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/RazazUdoTrade.h"
#include "trade/services/RepaymentTrade.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeTrade.h"
#include "trade/services/TexiTrade.h"
#include "ui/trade/TradeLaunch.h"

namespace {

struct RefusedCardRoad {
    const char* name;
    std::function<std::shared_ptr<pos::AbstractTrade>()> make;
};

template <typename T>
RefusedCardRoad refusedRoad(const char* name) {
    return {name, [] {
                auto trade = T::make();
                trade->amount = "1.00";
                return std::static_pointer_cast<pos::AbstractTrade>(trade);
            }};
}

// One way the rule refuses: set up by `begin`, undone when the returned guard ends.
struct RefusedTraceCase {
    const char* name;
    const char* code;
    std::function<std::shared_ptr<void>()> begin;
    // What the words must name for the operator to know what to do (null: the code's words).
    const char* cause = nullptr;
};

// A block too short for the trade is refused while the operator is signed in: the words say the
// traces ran out and that a sign-in brings new ones, not only that a sign-in is missing.
constexpr const char* kTracesUsedUp = "流水号已用完";

// The sign-in's block of traces ends `left` traces past the last one taken.
std::shared_ptr<void> traceBlockEndingAfter(int64_t left) {
    auto& defaults = platform::UserDefaults::standard();
    const auto end = defaults.value(pos::TradeFields::kTraceEndKey);
    defaults.setInteger(pos::TradeFields::kTraceEndKey, defaults.integer(pos::TradeFields::kTraceKey) + left);
    return std::shared_ptr<void>(nullptr, [end](void*) {
        auto& store = platform::UserDefaults::standard();
        if (end)
            store.setValue(pos::TradeFields::kTraceEndKey, *end);
        else
            store.remove(pos::TradeFields::kTraceEndKey);
    });
}

std::shared_ptr<void> traceBlockUsedUp() { return traceBlockEndingAfter(0); }

// A chip trade takes a second trace for its certificate once the card is read.
std::shared_ptr<void> traceBlockOnItsLastTrace() { return traceBlockEndingAfter(1); }

std::shared_ptr<void> settingsUnwritable() {
    auto full = std::make_shared<test::FileSizeLimit>(0);
    EXPECT_TRUE(full->active());
    return full;
}

std::shared_ptr<void> tradeNotesHeld() {
    platform::UserDefaults::standard().setString(platform::UserDefaults::kSetAsideKey, "defaults.json.damaged-1");
    return std::shared_ptr<void>(
        nullptr, [](void*) { platform::UserDefaults::standard().remove(platform::UserDefaults::kSetAsideKey); });
}

std::shared_ptr<void> traceSettingsUnreadable() {
    auto unreadable = std::make_shared<trade_test::DefaultsUnreadableAtStart>();
    EXPECT_TRUE(unreadable->active());
    return unreadable;
}

const RefusedTraceCase kRefusals[] = {
    {"block used up", pos::AbstractTrade::kCodeSignInAgain, traceBlockUsedUp, kTracesUsedUp},
    {"block on its last trace", pos::AbstractTrade::kCodeSignInAgain, traceBlockOnItsLastTrace, kTracesUsedUp},
    {"notes held", pos::AbstractTrade::kCodeNotesLost, tradeNotesHeld},
    {"settings unreadable", pos::AbstractTrade::kCodeNotKept, traceSettingsUnreadable},
    {"settings unwritable", pos::AbstractTrade::kCodeNotKept, settingsUnwritable},
};

class RefusedBeforeCardTest : public trade_test::SignedInSuite {
protected:
    void SetUp() override {
        SignedInSuite::SetUp();
        pos::HostSettings::shared().setTradePort(host.trade().port());
        auto globals = pos::GlobleData::sharedInstance();
        globals->setDeviceInfo(pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1));
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
    }
    void TearDown() override { pos::HostSettings::shared().reset(); }
};

const RefusedCardRoad kCardRoads[] = {
    refusedRoad<pos::ConsumeTrade>("sale"),
    refusedRoad<pos::BalanceTrade>("balance"),
    refusedRoad<pos::VOIDTrade>("void"),
    refusedRoad<pos::RevokeTrade>("refund"),
    refusedRoad<pos::RepaymentTrade>("repayment"),
    refusedRoad<pos::PrivateTransferTrade>("transfer"),
    refusedRoad<pos::TelephoneRechargeTrade>("top-up"),
    refusedRoad<pos::TelephoneRecharge2Trade>("second top-up"),
    refusedRoad<pos::RazazUdoTrade>("laboratory"),
    refusedRoad<pos::TexiTrade>("taxi"),
};

TEST_F(RefusedBeforeCardTest, EveryCardRoadIsRefusedBeforeTheReaderIsAsked) {
    ASSERT_TRUE(pos::GlobleData::sharedInstance()->signedIn());
    for (const auto& refusal : kRefusals) {
        for (const auto& cardRoad : kCardRoads) {
            SCOPED_TRACE(std::string(cardRoad.name) + ", " + refusal.name);
            const auto undo = refusal.begin();
            const int readerCommands = reader->commandCount();
            const size_t hostMessages = host.journal().messages().size();
            auto trade = cardRoad.make();
            configure(*trade);
            std::optional<pos::TradeResult> failed;
            bool succeeded = false;
            pos::TradeLaunch launch;
            ASSERT_TRUE(launch.start(trade, {nullptr, [&](const pos::TradeResult&) { succeeded = true; },
                                             [&](const pos::TradeResult& result) { failed = result; }}));
            // Whichever comes first: the refusal, or the trade reaching the reader.
            ASSERT_TRUE(trade_test::runUntil(
                [&] { return failed || succeeded || reader->commandCount() != readerCommands; }, 60));
            if (reader->commandCount() != readerCommands) {
                trade->cancel();
                FAIL() << "the reader was asked";
            }
            ASSERT_TRUE(failed) << "not refused";
            EXPECT_EQ(failed->returnCode, std::string(refusal.code));
            EXPECT_EQ(failed->resultDescription, pos::TradeError::getTradeErrorDesc(refusal.code));
            if (refusal.cause) {
                const auto words = failed->resultDescription.value_or("");
                EXPECT_NE(words.find(refusal.cause), std::string::npos) << words;
                EXPECT_NE(words.find("请重新签到"), std::string::npos) << words;
            }
            EXPECT_EQ(host.journal().messages().size(), hostMessages);
            EXPECT_TRUE(pos::GlobleData::sharedInstance()->isIDLE()) << "the reader was not given back";
        }
    }
}

// The card-number reads of the transfer and repayment forms pass the same rule before theirs.
TEST_F(RefusedBeforeCardTest, TheCardNumberReadIsRefusedBeforeTheReaderIsAsked) {
    ASSERT_TRUE(pos::GlobleData::sharedInstance()->signedIn());
    for (const auto& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        const auto undo = refusal.begin();
        const int readerCommands = reader->commandCount();
        std::optional<std::string> failedCode;
        bool read = false;
        pos::CardNumberRead::run(
            pos::GlobleData::sharedInstance()->deviceInfo(), "请刷卡", nullptr, [&](const std::string&) { read = true; },
            [&](const std::string& code) { failedCode = code; });
        ASSERT_TRUE(trade_test::runUntil(
            [&] { return failedCode || read || reader->commandCount() != readerCommands; }, 60));
        ASSERT_EQ(reader->commandCount(), readerCommands) << "the reader was asked";
        EXPECT_EQ(failedCode, std::optional<std::string>(refusal.code));
        EXPECT_TRUE(pos::GlobleData::sharedInstance()->isIDLE()) << "the reader was not given back";
    }
}

// A road that finds the reader held by another is refused whole: every card road and the
// card-number read start nothing on the reader or the host, and the other road's hold stands
// until that road gives it back.
TEST_F(RefusedBeforeCardTest, EveryRoadFindingTheReaderHeldLeavesTheReaderAlone) {
    ASSERT_TRUE(pos::GlobleData::sharedInstance()->signedIn());
    auto otherRoad = pos::ReaderHold::take();
    ASSERT_TRUE(otherRoad);
    const int readerCommands = reader->commandCount();
    const size_t hostMessages = host.journal().messages().size();
    for (const auto& cardRoad : kCardRoads) {
        SCOPED_TRACE(cardRoad.name);
        auto trade = cardRoad.make();
        configure(*trade);
        int ends = 0;
        pos::TradeLaunch launch;
        EXPECT_FALSE(launch.start(trade, {nullptr, [&](const pos::TradeResult&) { ++ends; },
                                          [&](const pos::TradeResult&) { ++ends; }}))
            << "started beside the road holding the reader";
        trade_test::runUntil([] { return false; }, 0.05);
        if (reader->commandCount() != readerCommands) trade->cancel();
        EXPECT_EQ(ends, 0);
    }
    std::vector<std::string> failedCodes;
    bool read = false;
    pos::CardNumberRead::run(
        pos::GlobleData::sharedInstance()->deviceInfo(), "请刷卡", nullptr, [&](const std::string&) { read = true; },
        [&](const std::string& code) { failedCodes.push_back(code); });
    ASSERT_TRUE(trade_test::runUntil([&] { return read || !failedCodes.empty(); }, 60));
    trade_test::runUntil([] { return false; }, 0.05);
    EXPECT_EQ(failedCodes, std::vector<std::string>{pos::CardNumberRead::kCodeReaderHeld});
    EXPECT_EQ(reader->commandCount(), readerCommands) << "a refused road asked the reader";
    EXPECT_EQ(host.journal().messages().size(), hostMessages);
    EXPECT_TRUE(pos::ReaderHold::isHeld()) << "a refused road gave back a hold it never had";
    otherRoad.reset();
    EXPECT_FALSE(pos::ReaderHold::isHeld());
}

}  // namespace
