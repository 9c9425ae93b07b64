// test-shards: 6
// Void and refund from the trade records: the dialogs, the refund amount checked in whole
// cents before any request, the member system's manager check in both forms of success and
// its refusals, and the order handed to the card trade.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "tests/ui/trade/support/TradsFixture.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/TradsRecordCell.h"
#include "trade/engine/ReaderRoad.h"
#include "trade/engine/VOIDTrade.h"
#include "ui/trade/TradsVoidRefund.h"

using pos::TradsVoidRefund;
using platform::Json;

namespace {

// Drives the void and refund dialogs of the trade records screen against an emulated member
// server, and catches each order at the point where a card trade would start. The setup loads the
// records and puts a recording starter into the flow, so a confirmed dialog ends either in an
// entry in the shared list of orders or in an alert. The server's answer arrives later, so a test
// confirms, waits for one of the two outcomes, and only then reads the orders, the requests
// received and the global password. The last test swaps the recorder for the screen's own start
// and looks at the trade it creates.
class TradsVoidRefundTest : public test::TradsFixture {
protected:
    void SetUp() override {
        TradsFixture::SetUp();
        showLoaded();
        flow().setTradeStarter([this](const TradsVoidRefund::Order& order) { orders.push_back(order); });
    }
    TradsVoidRefund& flow() { return screen->voidRefund(); }
    // The amount is one a 32-bit float cannot hold: the nearest values are 999999.9375 and
    // 1000000, so any detour through float would turn it into 1000000.00. The check on the text
    // stops a changed fixture from quietly weakening the tests built on it.
    const pos::TraceRecord& bigSale() {
        const auto& record = screen->datas()[1];
        EXPECT_EQ(record.amount, "999999.99");
        return record;
    }
    size_t managerChecks() const {
        size_t count = 0;
        // Each comparison adds 0 or 1. The path has to keep the spelling used in the request, or
        // the count stays at zero and the tests expecting no check pass for nothing.
        for (const auto& r : server->received()) count += r.path == "/tally/tallyVerifyManger.service";
        return count;
    }
    // Confirms by direct calls rather than taps. It returns before the server's answer has been
    // taken, so the caller has to wait before looking at the orders.
    void voidWith(const std::string& password) {
        flow().openVoid(bigSale());
        flow().voidPassword()->setText(password);
        flow().doQueuedAlertOk();
    }
    // Waits for the manager check's answer to be taken: an order or an alert.
    bool waitForOutcome(size_t ordersBefore, const char* alert = nullptr) {
        // Without an alert text only a new order ends the wait, so an unexpected refusal shows up
        // as a timeout. The count is compared with the one before, which lets a test run several
        // rounds on the same list.
        return waitFor([&] { return orders.size() > ordersBefore || (alert && alertShows(alert)); });
    }

    std::vector<TradsVoidRefund::Order> orders;
};

}  // namespace

TEST_F(TradsVoidRefundTest, VoidFromTheRowChecksTheManagerThenOrdersTheSaleInWholeCents) {
    ASSERT_TRUE(waitForOverlaysGone());  // the row's buttons are tapped through the window
    screen->table()->userSelectRow({0, 1});
    settle();
    auto cell = screen->table()->cellForRow({0, 1});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(platform::UIDriver::tap(cell->contentView()->viewWithTag(pos::TradsRecordCell::kVoidButton)));
    ASSERT_TRUE(platform::UIDriver::waitForText("撤销交易信息", kWait));
    EXPECT_EQ(screen->tradeAction(), pos::TradsView::TradeAction::Void);
    EXPECT_TRUE(flow().voidPassword()->isFirstResponder());
    ASSERT_TRUE(platform::UIDriver::type(flow().voidPassword(), "888888"));
    EXPECT_TRUE(platform::UIDriver::renderToPNG("trads_void_dialog.png"));
    ASSERT_TRUE(platform::UIDriver::pressAlertButton("确定"));
    ASSERT_TRUE(waitForOutcome(0));

    const auto& order = orders.at(0);
    EXPECT_FALSE(order.refund);
    // 999999.99 is 99999999 whole cents; the integer and the text below are checked separately
    // because the order carries both.
    EXPECT_EQ(order.amountCents, 99999999);
    EXPECT_EQ(order.amount, "999999.99");  // not 1000000.00
    EXPECT_EQ(order.oldTrace, 23);
    // The two names differ: the order's reference number is expected to come from the record's
    // sysTraceNum, while oldTrace is a separate number.
    EXPECT_EQ(order.oldRetriRefNum, screen->datas()[1].sysTraceNum);
    EXPECT_EQ(order.businessCode, "0000000001");

    // The recording starter sends nothing of its own, so the manager check is still the last
    // request received.
    auto check = server->received().back();
    EXPECT_EQ(check.path, "/tally/tallyVerifyManger.service");
    EXPECT_EQ((*check.parms)["manger"], "99");
    EXPECT_EQ(check.decrypted["mpassword"], "888888");
    // The password is gone from the global state and from the dialog.
    EXPECT_EQ(pos::GlobleData::sharedInstance()->mpassword(), std::nullopt);
    EXPECT_EQ(flow().voidPassword()->text(), "");
}

// The manager's password can be typed on the screen alone: the keyboard of each prompt stands
// above the prompt and its dimmed backdrop, where a touch on a key reaches the key.
TEST_F(TradsVoidRefundTest, EachPromptsKeyboardTakesTouchesAboveTheBackdrop) {
    const struct {
        const char* title;
        bool refund;
    } prompts[] = {{"撤销交易信息", false}, {"退货信息", true}};
    for (const auto& prompt : prompts) {
        SCOPED_TRACE(prompt.title);
        // One loop body serves both dialogs; the flag picks the opening call here and the matching
        // password field below.
        prompt.refund ? flow().openRefund(bigSale()) : flow().openVoid(bigSale());
        ASSERT_TRUE(platform::UIDriver::waitForText(prompt.title, kWait));
        auto password = prompt.refund ? flow().refundPassword() : flow().voidPassword();
        ASSERT_TRUE(platform::UIDriver::tap(password));
        ASSERT_TRUE(password->isFirstResponder());
        auto keyboard = platform::Keyboard::window();
        ASSERT_TRUE(keyboard);
        keyboard->layoutIfNeeded();
        // The search is confined to the keyboard's window, since a "1" could also be found in the
        // texts of the screen behind it.
        auto one = platform::UIDriver::findByText("1", keyboard.get());
        ASSERT_TRUE(one);
        // Checked apart from the tap, so that a covered key is reported as covered and not just as
        // a failed tap.
        EXPECT_TRUE(platform::DesktopWindow::touchPointOf(*one)) << "the keyboard lies under the backdrop";
        ASSERT_TRUE(platform::UIDriver::tap(one));
        EXPECT_EQ(password->text(), "1");
        ASSERT_TRUE(platform::UIDriver::pressAlertButton("取消"));
        // The keyboard and the overlays must be gone before the next round, or the second prompt
        // could be tested against what the first one left behind.
        ASSERT_TRUE(waitFor([] { return !platform::Keyboard::isVisible(); }));
        ASSERT_TRUE(waitForOverlaysGone());
    }
}

TEST_F(TradsVoidRefundTest, ManagerCheckAcceptsSuccessAsTrueAndAsOne) {
    for (auto form : {sim::MemberServer::SuccessForm::Boolean, sim::MemberServer::SuccessForm::Number}) {
        server->setManagerSuccessForm(form);
        // The orders of the earlier round stay in the list, so each round waits for growth from
        // its own starting count and then expects exactly one more.
        size_t before = orders.size();
        voidWith("888888");
        ASSERT_TRUE(waitForOutcome(before)) << static_cast<int>(form);
        EXPECT_EQ(orders.size(), before + 1);
    }
}

TEST_F(TradsVoidRefundTest, ARefusedCheckShowsTheMemberSystemsTextAndStartsNothing) {
    voidWith("000000");
    // The alert is awaited first: the list of orders is also empty while the answer is still on
    // its way, so checking it at once would prove nothing.
    ASSERT_TRUE(waitForOutcome(0, "密码错误"));
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(pos::GlobleData::sharedInstance()->mpassword(), std::nullopt);
}

TEST_F(TradsVoidRefundTest, AnUnansweredCheckShowsTheNetworkTextAndStartsNothing) {
    // Set before the dialog is confirmed, because confirming is what sends the check.
    server->setScript(sim::MemberServer::Script::RefuseConnection);
    voidWith("888888");
    ASSERT_TRUE(waitForOutcome(0, TradsVoidRefund::kNetworkFailedText));
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(pos::GlobleData::sharedInstance()->mpassword(), std::nullopt);
}

namespace {

// An amount typed into the refund dialog of the 999999.99 sale, and what comes of it.
struct RefundAmountCase {
    const char* typed;
    std::optional<int64_t> orderedCents;  // nothing: refused before any request
    // Null in the refused cases, where orderedCents is empty and alert holds the text to expect;
    // in the accepted cases it is the other way round.
    const char* orderedAmount;             // the order's amount text
    const char* alert;
};

// GoogleTest finds this overload through the type's namespace and names a failing case by the
// typed text; without it the struct would be printed as raw bytes.
void PrintTo(const RefundAmountCase& c, std::ostream* out) { *out << "'" << c.typed << "'"; }

// A third decimal is refused, not rounded, and 999999.991 gets the bad amount text although it
// also exceeds the sale, so the form is judged before the size. 1000000.00 is one cent too much,
// while the full 999999.99 passes. 12.5 becomes 1250 cents and the text is filled out to 12.50.
const RefundAmountCase kRefundAmountCases[] = {
    {"", std::nullopt, nullptr, TradsVoidRefund::kBadAmountText},
    {"1.2.3", std::nullopt, nullptr, TradsVoidRefund::kBadAmountText},
    {"0", std::nullopt, nullptr, TradsVoidRefund::kBadAmountText},
    {"0.00", std::nullopt, nullptr, TradsVoidRefund::kBadAmountText},
    {"-1", std::nullopt, nullptr, TradsVoidRefund::kBadAmountText},
    {"12.345", std::nullopt, nullptr, TradsVoidRefund::kBadAmountText},
    {"1000000.00", std::nullopt, nullptr, "退货金额必须小于原退货金额999999.99！"},
    {"999999.991", std::nullopt, nullptr, TradsVoidRefund::kBadAmountText},
    {"999999.99", 99999999, "999999.99", nullptr},
    {"12.5", 1250, "12.50", nullptr},
    {"0.01", 1, "0.01", nullptr},
};

class TradsRefundAmountTest : public TradsVoidRefundTest, public ::testing::WithParamInterface<RefundAmountCase> {};

}  // namespace

// Each amount is a case of its own on a fresh screen, so that CTest's shards spread them.
TEST_P(TradsRefundAmountTest, RefundAmountMustBeAValidAmountAboveZeroAndAtMostTheSale) {
    const RefundAmountCase& c = GetParam();
    flow().openRefund(bigSale());
    EXPECT_EQ(flow().refundAmount()->text(), "999999.99");  // filled with the sale's amount
    flow().refundAmount()->setText(c.typed);
    flow().refundPassword()->setText("888888");
    flow().doTHAlertOk();
    // Tests whether a value is present, not its size: an empty optional marks an amount that must
    // be refused.
    if (c.orderedCents) {
        ASSERT_TRUE(waitForOutcome(0));
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_TRUE(orders.back().refund);
        EXPECT_EQ(orders.back().amountCents, *c.orderedCents);
        EXPECT_EQ(orders.back().amount, c.orderedAmount);
        EXPECT_EQ(orders.back().oldTrace, 23);
    } else {
        EXPECT_TRUE(platform::UIDriver::waitForText(c.alert, kWait));
        // Gives a request sent by mistake the time to reach the server before the count of checks
        // is expected to be zero.
        settle();
        EXPECT_EQ(managerChecks(), 0u);
        EXPECT_TRUE(orders.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Amounts, TradsRefundAmountTest, ::testing::ValuesIn(kRefundAmountCases));

TEST_F(TradsVoidRefundTest, PasswordAndAmountFieldsLimitWhatIsTyped) {
    // The fields exist without a dialog having been opened, so the limits can be asked of the flow
    // directly.
    auto& amount = *flow().refundAmount();
    auto& password = *flow().refundPassword();
    struct Case {
        platform::TextField* field;
        size_t location, length;
        const char* replacement;
        bool allowed;
    };
    // For the password, the location plus the length of the new text may reach 6: 4 + 2 passes, 5
    // + 2 does not. For the amount, one character at location 12 is taken, and an edit at location
    // 13 is refused.
    const Case cases[] = {
        {&password, 5, 0, "1", true},   // sixth digit
        {&password, 6, 0, "1", false},  // seventh digit
        {&password, 5, 1, "", true},    // deleting
        {&password, 4, 0, "12", true},
        {&password, 5, 0, "12", false},
        {&amount, 12, 0, "1", true},  // thirteenth character
        {&amount, 13, 0, "1", false},  // fourteenth
        {&amount, 13, 1, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flow().textFieldShouldChangeCharacters(*c.field, {c.location, c.length}, c.replacement), c.allowed)
            << c.field->tag() << " at " << c.location << " '" << c.replacement << "'";
    }
    // The void dialog has a password field of its own, which must keep the same limit of six.
    EXPECT_TRUE(flow().textFieldShouldChangeCharacters(*flow().voidPassword(), {5, 0}, "9"));
    EXPECT_FALSE(flow().textFieldShouldChangeCharacters(*flow().voidPassword(), {6, 0}, "9"));
}

namespace {

// The application's main window is the test's: the busy words show in it.
class VoidRefundWindowHost : public platform::ApplicationDelegate {
public:
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::Window> mainWindow() const override { return window; }
};

}  // namespace

TEST_F(TradsVoidRefundTest, ABusyAppStartsNothingAfterTheCheckAndSaysWhy) {
    auto host = std::make_shared<VoidRefundWindowHost>();
    host->window = window;
    platform::Application::shared().setDelegate(host);
    auto otherRoad = pos::ReaderHold::take();  // another road holds the reader
    // If the hold were not obtained the reader would be free, and the test would no longer be
    // about a busy app.
    ASSERT_TRUE(otherRoad);
    voidWith("888888");
    // The check still goes out while the reader is held; the refusal comes only after it, when the
    // trade would start.
    ASSERT_TRUE(waitFor([&] { return managerChecks() == 1; }));
    EXPECT_TRUE(platform::UIDriver::waitForText(pos::ReaderRoad::kBusyText)) << "refused without a word";
    settle();
    // The condition is never true, so the loop runs for the whole time and a late order has a
    // chance to appear. The time shrinks with the test's time scale: at a scale of 4 it would be
    // 0.05 seconds.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::seconds(0.2 / kTimeScale));
    EXPECT_TRUE(orders.empty());
    // The application object is shared by the whole process, so the delegate is taken off again
    // before this test's window goes.
    platform::Application::shared().setDelegate(nullptr);
}

TEST_F(TradsVoidRefundTest, TheScreenStartsAVoidTradeWithTheSalesFields) {
    flow().setTradeStarter(nullptr);
    std::shared_ptr<pos::AbstractTrade> started;
    screen->voidRefund().setTradeStarter([this, &started](const TradsVoidRefund::Order& order) {
        screen->startOrder(order);
        // Taken right after the start and kept as a shared pointer, so the trade's fields can
        // still be read once the screen has let go of it.
        started = screen->runningTrade();
    });
    voidWith("888888");
    ASSERT_TRUE(waitFor([&] { return started != nullptr; }));
    // The cast fails for any other kind of trade, which shows that the order was started as a
    // void.
    auto trade = std::dynamic_pointer_cast<pos::VOIDTrade>(started);
    ASSERT_TRUE(trade);
    EXPECT_EQ(trade->amount, "999999.99");
    EXPECT_EQ(trade->oldTrace, 23);
    EXPECT_EQ(trade->oldRetriRefNum, screen->datas()[1].sysTraceNum);
    EXPECT_EQ(trade->businessCode, "0000000001");
    // Has to be read before the run loop turns again, because the trade may end and free the flag
    // as soon as it does.
    EXPECT_FALSE(pos::GlobleData::sharedInstance()->isIDLE());  // taken by the trade
    // No reader is paired here: the trade ends on its own and gives the flag back.
    EXPECT_TRUE(waitFor([] { return pos::GlobleData::sharedInstance()->isIDLE(); }));
}
