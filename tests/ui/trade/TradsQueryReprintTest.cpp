// Status query and slip reprint from the trade records, against the payment host, the
// emulated reader and the member system's trade list: the query trade chosen by the record's
// type and service code, with the record's trace as an integer and its date without dashes;
// the duplicate slip built from the record; and what the operator sees when either cannot run.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/ReaderHold.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/TradsQueryReprint.h"
#include "ui/trade/TradsRecordCell.h"
#include "ui/trade/TradsView.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/ProgressOverlay.h"

using namespace pos;
using platform::Json;
using platform::UIDriver;

namespace {

// Runs the query and reprint buttons of the trade records from a tap on a row to what the host or
// the reader's printer receives. showWith adds rows to the member system's list under this
// operator, opens the records tab and waits for it to settle; tapButton then works by row number.
// A query ends on a result screen, while a reprint leaves the operator on the list. Login data,
// the reader hold and the alert stack are shared beyond one test, so SetUp and TearDown put them
// in order.
constexpr const char* kOperator = "13800000001";

Json record(const std::string& trace, const std::string& type, const std::string& serviceCode,
            const std::string& amount) {
    // The row carries no transDate: the query test expects today's date for such rows, and the
    // table test fills in its own. The system trace is made from the trace, so "000901" gives
    // "0012000901".
    return Json{{"transNo", trace},        {"transTime", "10:20:30"},   {"transType", type},
                {"amount", amount},        {"pan", "622202******0128"}, {"inpan", "4392260012345678"},
                {"sysTraceNum", "0012" + trace}, {"auth", "654321"},    {"bankName", "工商银行"},
                {"acqInsIdCd", "01020000"}, {"dateExpr", "2812"},        {"mchtCd", "898100000000001"},
                {"termCd", "10000001"},    {"partno", "000001"},        {"serviceCode", serviceCode},
                {"transState", "00"},      {"openQuash", "0"},          {"openQuery", "1"},
                {"openRevoke", "0"}};
}

class TradsQueryReprintTest : public test::SignedInScreenSuite {
protected:
    void SetUp() override {
        SignedInScreenSuite::SetUp();
        auto global = GlobleData::sharedInstance();
        global->setLogin_appcd("10000");
        global->setLogin_appver(std::string(GlobleData::kAppVersion));
        global->setLogin_hwver("R8-1.0.2");
        global->setLogin_devicecd("SN20261212");
        global->setLogin_username(kOperator);
        global->setLogin_password("123456");
        // The sign repeats the app code, version, device code and user name set above, joined by
        // bars, so a change to one of them has to be made here too.
        global->setLogin_sign("10000|" + std::string(GlobleData::kAppVersion) + "|SN20261212|" + kOperator);
        // A hold left over would make later taps answer with the busy text; failing here names the
        // real cause, and a fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        // This is what the app believes about the terminal. The reader's own capabilities are set
        // apart from it, in readerConfig.
        KLC_TerminalConfig withPrinter;
        withPrinter.isSuportPrinter = true;
        global->setTerminalCap(withPrinter);
    }
    void TearDown() override {
        auto& stack = ModalAlertViewStack::sharedInstance();
        // Alerts are closed from the top down. Each round waits until the closed one has left the
        // top of the stack, as it may not go at once, and without the wait it would be dismissed
        // again.
        while (!stack.alertViews().empty()) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            trade_test::runUntil([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; });
        }
        screen.reset();
        SignedInScreenSuite::TearDown();
    }

    // The records tab in a navigation stack with the given records at the head of the list.
    void showWith(const std::vector<Json>& records) {
        // The row added last stands first in the list: after 000901, 000801 and 000701, row 0 is
        // 000701.
        for (const auto& row : records) ASSERT_TRUE(member->addRecord(kOperator, row));
        screen = TradsView::create();
        screen->isNeedRefresh = true;
        navigation = std::make_shared<platform::NavigationController>(screen);
        openWindow(navigation);
        window->layoutIfNeeded();
        // The list is ready at ten rows, more than any test adds, so the member system's own
        // records fill up the rest.
        ASSERT_TRUE(trade_test::runUntil([&] { return screen->datas().size() == 10 && !screen->isLoading(); }));
        // The end of loading is not enough: an overlay still closing on the screen could get mixed
        // up with the messages the tests wait for next.
        ASSERT_TRUE(trade_test::runUntil([&] {
            for (const auto& view : screen->view()->subviews()) {
                auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(view);
                if (overlay && !overlay->isFinished()) return false;
            }
            return true;
        }));
    }
    // Expands the row and taps one of its buttons.
    bool tapButton(int row, int tag) {
        // The order matters: selecting expands the row, scrolling brings it into view, and the
        // layout puts its cell in place before the cell is asked for. The answer is false when the
        // cell or button is not there, or the button is hidden.
        screen->table()->userSelectRow({0, row});
        screen->table()->scrollToRow({0, row}, platform::TableViewScrollPosition::Top, false);
        screen->table()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<TradsRecordCell>(screen->table()->cellForRow({0, row}));
        if (!cell) return false;
        auto button = cell->contentView()->viewWithTag(tag);
        return button && !button->isHidden() && UIDriver::tap(button);
    }
    // Returns the last look when the time runs out, so null means that no result screen came up on
    // top.
    std::shared_ptr<ResultView> waitForResult() {
        std::shared_ptr<ResultView> result;
        trade_test::runUntil([&] {
            result = std::dynamic_pointer_cast<ResultView>(navigation->topViewController());
            return result && result->appearance() == platform::ViewController::Appearance::Appeared;
        });
        return result;
    }
    static std::string today(const char* pattern) { return platform::Date::now().format(pattern); }

    std::shared_ptr<TradsView> screen;
};

// Each queryable record reaches the host as the query of its own service; the records the
// screen cannot query say why and start nothing.
TEST_F(TradsQueryReprintTest, AQueryAsksTheHostForTheRecordsServiceWithItsTraceAndDate) {
    showWith({record("000901", "话费充值", "0000000099", "50.00"), record("000801", "话费充值", "0000000011", "50.00"),
              record("000701", "信用卡还款", "0000000005", "100.00")});
    struct Case {
        int row;
        int32_t queryType;
        int oldTrace;
        const char* businessCode;
    };
    // Row 2, the top-up with service code 0000000099, is left out here because no query serves
    // that code; it is tapped after the loop.
    const std::vector<Case> cases = {
        {0, RepaymentQueryTrade::kTradeType, 701, "0000000005"},
        {1, TelephoneRechargeQuery2Trade::kTradeType, 801, "0000000011"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queryType);
        ASSERT_TRUE(tapButton(c.row, TradsRecordCell::kQueryButton));
        auto result = waitForResult();
        ASSERT_TRUE(result);
        const auto requests = requestsOfType(c.queryType);
        ASSERT_EQ(requests.size(), 1u);
        // The record's "000701" must arrive as the number 701, not as a text.
        EXPECT_EQ(requests[0]["old_trace"], c.oldTrace) << "an integer, without the leading zeros";
        EXPECT_EQ(requests[0].value("date", ""), today("yyyyMMdd"));
        EXPECT_EQ(requests[0].value("business_code", ""), c.businessCode);
        EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
        // The list has to be on top again before the next row can be tapped.
        navigation->popToRootViewController(false);
    }
    ASSERT_TRUE(tapButton(2, TradsRecordCell::kQueryButton));
    EXPECT_TRUE(UIDriver::waitForText(TradsQueryReprint::kBadTopUpCodeText, 300));
    EXPECT_EQ(screen->runningTrade(), nullptr);
    // 917 is the query type for top-ups with service code 0000000006, so this shows that an
    // unknown code does not fall back to it.
    EXPECT_TRUE(requestsOfType(917).empty());
}

TEST_F(TradsQueryReprintTest, TheQueryTableCoversEveryServiceAndRefusesTheRest) {
    struct Case {
        const char* type;
        const char* serviceCode;
        std::optional<int32_t> queryType;
        std::string alert;
    };
    // For a top-up the type alone does not decide: code 0000000006 asks with 917 and 0000000011
    // with 919. An empty code gets the alert about the code, while a plain sale gets the one for
    // trades that cannot be queried.
    const std::vector<Case> cases = {
        {"信用卡还款", "0000000005", 912, ""},
        {"超级转账", "0000000008", 915, ""},
        {"话费充值", "0000000006", 917, ""},
        {"话费充值", "0000000011", 919, ""},
        {"话费充值", "", std::nullopt, TradsQueryReprint::kBadTopUpCodeText},
        {"消费", "0000000001", std::nullopt, TradsQueryReprint::kUnsupportedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + c.serviceCode);
        auto row = TraceRecord::fromRow(record("000042", c.type, c.serviceCode, "1.00"));
        row.transDate = "2026-01-05";
        // The answer holds either a trade ready to start or the text to show. Nothing is sent
        // here, so the table is checked without the host.
        const auto query = TradsQueryReprint::queryFor(row);
        if (c.queryType) {
            const auto* trade = std::get_if<std::shared_ptr<BaseQueryTrade>>(&query);
            ASSERT_TRUE(trade);
            EXPECT_EQ((*trade)->tradeType, *c.queryType);
            EXPECT_EQ((*trade)->oldTrace, 42);
            EXPECT_EQ((*trade)->oldDate, "20260105");
            EXPECT_EQ((*trade)->businessCode, c.serviceCode);
        } else {
            // std::get throws if a trade came back in place of the text, which fails the test as
            // well.
            EXPECT_EQ(std::get<std::string>(query), c.alert);
        }
    }
}

TEST_F(TradsQueryReprintTest, AReprintPrintsTheRecordsDuplicateAndABusyAppSaysSo) {
    showWith({record("000601", "退货", "0000000001", "12.50")});
    // The wait below looks for one slip more than this, so slips printed earlier do not count.
    const size_t before = reader->printedSlips().size();
    ASSERT_TRUE(tapButton(0, TradsRecordCell::kReprintButton));
    ASSERT_TRUE(trade_test::runUntil([&] { return reader->printedSlips().size() > before; }));
    EXPECT_TRUE(UIDriver::waitForText(TradsView::kReprintedText, 300)) << "the phone says the slip is out";
    ASSERT_TRUE(trade_test::runUntil([] { return GlobleData::sharedInstance()->isIDLE(); }));
    const auto slip = reader->printedSlips().back();
    // Looks for the text anywhere within a line, so the slip's layout and padding do not matter.
    auto printed = [&](const std::string& text) {
        for (const auto& line : slip) {
            if (line.text.find(text) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(printed("RMB 12.50"));
    EXPECT_TRUE(printed("退货"));
    EXPECT_TRUE(printed("DUPLICATED"));
    EXPECT_EQ(dynamic_cast<ResultView*>(navigation->topViewController().get()), nullptr) << "no result screen";
    ASSERT_TRUE(screen->reprinterTrade());

    // Both the overlay and its words must be gone before the second tap, so that the busy text is
    // the only message that can answer it.
    ASSERT_TRUE(trade_test::runUntil([&] { return screen->messageView()->isHidden(); })) << "the overlay goes";
    ASSERT_TRUE(trade_test::runUntil([] { return !UIDriver::isTextVisible(TradsView::kReprintedText); }));
    // The hold is kept in a local variable so that the reader is still taken when the button is
    // tapped. The reprint must then show the busy text and print nothing.
    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    const size_t printedSoFar = reader->printedSlips().size();
    ASSERT_TRUE(tapButton(0, TradsRecordCell::kReprintButton));
    EXPECT_TRUE(UIDriver::waitForText(TradeLaunch::kBusyText, 300));
    EXPECT_EQ(reader->printedSlips().size(), printedSoFar);
}

// The app believes a printer is fitted, the reader has none: the reprint fails and says why.
class TradsReprintWithoutPrinterTest : public TradsQueryReprintTest {
protected:
    sim::ReaderCommandHandler::Config readerConfig() const override {
        sim::ReaderCommandHandler::Config config;
        // Only the printer bit is cleared; the other capabilities keep their defaults. The cast is
        // needed because ~ widens the value to int. SetUp still tells the app that a printer is
        // there, so the button is offered and the failure comes from the reader.
        config.capabilities &= static_cast<uint8_t>(~sim::ReaderCommandHandler::kPrinterBit);
        return config;
    }
};

TEST_F(TradsReprintWithoutPrinterTest, AFailedReprintShowsItsFailureText) {
    showWith({record("000501", "消费", "0000000001", "3.00")});
    ASSERT_TRUE(tapButton(0, TradsRecordCell::kReprintButton));
    // The reader's refusal comes through as its own text with its code.
    EXPECT_TRUE(UIDriver::waitForText("终端不支持重打印[FF36]", 300));
    EXPECT_FALSE(UIDriver::isTextVisible(TradsView::kReprintedText));
    // A failed reprint has to free the app again, or the next trade would be turned away as busy.
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    EXPECT_TRUE(reader->printedSlips().empty());
}

}  // namespace
