// The base trade screen: each prompt pushes its screen, the sign-in wait shows on the
// overlay, the printer events become notifications (paper out carrying the trade's answer
// side), and every result is pushed one second after its call.
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "signature/SignView.h"
#include "tests/ui/trade/support/PromptingTrade.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/WaitView.h"

using namespace pos;
using platform::UIDriver;
using test::PromptingTrade;

namespace {

// A screen that starts trades builds the overlay while building its view.
class HostScreen : public BaseTradeViewController {
public:
    void viewDidLoad() override {
        BaseTradeViewController::viewDidLoad();
        initView();
    }
};

// Shows a HostScreen as the root of the navigation stack and joins it to a PromptingTrade. Tests
// drive the screen either through the trade, which passes its prompts on, or by calling the
// screen's delegate methods directly.
class BaseTradeViewControllerTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        base = std::make_shared<HostScreen>();
        show(base);
        base->answerPromptsOf(*trade);
    }
    template <typename Screen>
    bool pushed() {
        // The cast also accepts classes derived from Screen, and the wait gives false when none
        // arrives in time, which the callers turn into a fatal failure.
        return waitFor([&] { return std::dynamic_pointer_cast<Screen>(top()) != nullptr; });
    }

    std::shared_ptr<PromptingTrade> trade = PromptingTrade::make();
    std::shared_ptr<BaseTradeViewController> base;
};

}  // namespace

TEST_F(BaseTradeViewControllerTest, EachPromptPushesItsScreen) {
    // The trade is passed twice, as the trade that asks and as the side that takes the answer.
    base->tradeRequestSignature(trade, trade);
    ASSERT_TRUE(pushed<SignView>());
    trade->askConfirmation(nullptr);
    ASSERT_TRUE(pushed<ConfirmView>());
    trade->askReceipt();
    ASSERT_TRUE(pushed<SmsView>());
    trade->willConnect(901);
    ASSERT_TRUE(pushed<WaitView>());
    // The base screen plus the signature, confirmation, receipt and wait screens make five: each
    // prompt is pushed on top of the last and replaces none.
    EXPECT_EQ(navigation->viewControllers().size(), 5u);
}

TEST_F(BaseTradeViewControllerTest, SignInWaitsOnTheOverlayOtherTradesOnTheWaitScreen) {
    trade->willConnect(BaseTradeViewController::kSignInTradeType);
    ASSERT_TRUE(UIDriver::waitForText(BaseTradeViewController::kSigningInText, kWait));
    EXPECT_EQ(top(), base);
    render("base_signing_in.png");

    // Puts a fresh message on the overlay, so that the hiding checked below is the work of the
    // next trade's connection.
    base->showMessage("正在读卡...");
    ASSERT_TRUE(UIDriver::waitForText("正在读卡...", kWait));
    trade->willConnect(901);
    ASSERT_TRUE(pushed<WaitView>());
    EXPECT_TRUE(waitFor([&] { return base->messageView()->isHidden(); }));
}

TEST_F(BaseTradeViewControllerTest, PrinterEventsBecomeNotifications) {
    std::vector<std::string> heard;
    std::shared_ptr<PutPaperCompleteDelegate> receiver;
    auto& centre = platform::NotificationCenter::defaultCenter();
    std::vector<platform::NotificationCenter::Token> tokens;
    for (const char* name : {BaseTradeViewController::kDidConnectNetwork, BaseTradeViewController::kWillPrintSlip,
                             BaseTradeViewController::kDidPrintSlip, BaseTradeViewController::kPrintSlipError,
                             BaseTradeViewController::kRequestPutPaper}) {
        // The null object sets no filter on the sender, so a note is heard whatever object it
        // carries. The callback holds the test's locals by reference and must be removed before
        // they go.
        tokens.push_back(centre.addObserver(name, nullptr, [&](const platform::Notification& note) {
            heard.push_back(note.name);
            if (note.name == BaseTradeViewController::kRequestPutPaper) {
                receiver = BaseTradeViewController::putPaperReceiver(note);
            } else {
                // The other four events carry no object; the code and text given to
                // tradePrintSlipError() are not passed on through it either.
                EXPECT_EQ(note.object, nullptr);
            }
        }));
    }
    base->didConnectNetwork(901);
    base->tradeWillPrintSlip(trade);
    base->tradeDidPrintSlip(trade);
    base->tradePrintSlipError(trade, "<8E32>", "打印机故障");
    base->tradeRequestPutPaper(trade, trade);
    // Removed before the fatal check below, which could leave the test early with observers still
    // pointing at its dead locals.
    for (auto token : tokens) centre.removeObserver(token);

    // Compared with no wait in between, so each note must be delivered during the call that posts
    // it, in the order of the calls.
    EXPECT_EQ(heard, (std::vector<std::string>{"didConnectNetwork", "willPrintSlip", "didPrintSlip", "PrintSlipError",
                                               "requestPutPaper"}));
    // The cast gives the trade the receiver's pointer type, so the check is that the note led back
    // to this very trade and not to a copy or wrapper.
    ASSERT_EQ(receiver, std::static_pointer_cast<PutPaperCompleteDelegate>(trade));
    receiver->didPutPaper();
    EXPECT_EQ(trade->paperReloaded, 1);
}

TEST_F(BaseTradeViewControllerTest, EachResultIsPushedOneSecondAfterItsCall) {
    const auto start = platform::Clock::now();
    base->goResultView(PromptingTrade::approval());
    // Called while the first result is still pending: the second call must neither cancel nor
    // replace it.
    base->goResultView(PromptingTrade::failure("FF17"));
    ASSERT_TRUE(pushed<ResultView>());
    EXPECT_GE(platform::Clock::now() - start, platform::seconds(BaseTradeViewController::kResultDelaySeconds));
    // The base screen and two results make three. The later call's FF17 must end on top, so the
    // results keep the order of their calls.
    ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 3; }));
    EXPECT_EQ(std::dynamic_pointer_cast<ResultView>(top())->tradeResult().returnCode, "FF17");
}
