// The table base of the trade screens: the overlay covers what the table shows and holds it
// still until hidden, the sign-in wait on the overlay and the wait screen for other trades,
// the prompt screens and the delayed result; and the loading overlay of both bases.
#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "tests/ui/trade/support/PromptingTrade.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "ui/trade/BaseTradeTableViewController.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/WaitView.h"
#include "ui/widgets/ProgressOverlay.h"

using namespace pos;
using platform::UIDriver;
using test::PromptingTrade;

namespace {

// A form of fifty rows that builds the overlay with its view.
class FormScreen : public BaseTradeTableViewController {
public:
    void viewDidLoad() override {
        BaseTradeTableViewController::viewDidLoad();
        // The tests read messageView() and call showMessage() on this form, so the overlay is
        // built as soon as the view loads.
        initView();
    }
    int numberOfRows(platform::TableView&, int) override { return 50; }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath path) override {
        auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("第" + std::to_string(path.row) + "行");
        return cell;
    }
};

// Overrides nothing, so unlike FormScreen it makes no initView() call of its own; the loading
// overlay is tested on it in that state.
class PlainScreen : public BaseTradeViewController {};

class BaseTradeTableViewControllerTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        form = std::make_shared<FormScreen>();
        show(form);
        // From here the trade's own calls, such as askConfirmation(), reach the form, which is
        // already on show and can push screens.
        form->answerPromptsOf(*trade);
    }
    template <typename Screen>
    bool pushed() {
        // Only the type of the top screen counts. A screen of that type already on top satisfies
        // the wait at once, so each test waits for a different type at each step.
        return waitFor([&] { return std::dynamic_pointer_cast<Screen>(top()) != nullptr; });
    }

    std::shared_ptr<PromptingTrade> trade = PromptingTrade::make();
    std::shared_ptr<FormScreen> form;
};

}  // namespace

TEST_F(BaseTradeTableViewControllerTest, OverlayCoversTheScrolledTableAndHoldsItStill) {
    auto table = form->tableView();
    // The table is scrolled before the message is shown. The overlay's frame is in the table's
    // scrolled content, so it must start at y = 300 to cover what is visible; at y = 0 it would
    // lie 300 points above the visible part.
    table->setContentOffset({0, 300});
    form->showMessage("请刷/插转出卡");
    EXPECT_EQ(form->messageView()->frame().minY(), 300);
    EXPECT_FALSE(form->messageView()->isHidden());
    EXPECT_FALSE(table->scrollEnabled);
    EXPECT_TRUE(UIDriver::isTextVisible("请刷/插转出卡"));
    render("table_overlay_scrolled.png");
    form->hideMessage();
    EXPECT_TRUE(form->messageView()->isHidden());
    EXPECT_TRUE(table->scrollEnabled);
}

TEST_F(BaseTradeTableViewControllerTest, SignInOnTheOverlayOtherTradesOnTheWaitScreen) {
    form->willConnectNetwork(BaseTradeViewController::kSignInTradeType);
    EXPECT_TRUE(UIDriver::isTextVisible(BaseTradeViewController::kSigningInText));
    EXPECT_EQ(top(), form);
    // 916 stands for a type other than the sign-in. The call comes while the sign-in text is still
    // up, so it must both push the wait screen and undo the overlay, giving the table its
    // scrolling back.
    form->willConnectNetwork(916);
    ASSERT_TRUE(pushed<WaitView>());
    EXPECT_TRUE(form->messageView()->isHidden());
    EXPECT_TRUE(form->tableView()->scrollEnabled);
}

TEST_F(BaseTradeTableViewControllerTest, PromptsPushTheirScreensAndTheResultFollowsASecondLater) {
    trade->askConfirmation(nullptr);
    ASSERT_TRUE(pushed<ConfirmView>());
    trade->askReceipt();
    ASSERT_TRUE(pushed<SmsView>());
    // Taken before the call, so the measured time includes the whole delay. Only the lower bound
    // is checked, as waiting and pushing add time of their own.
    const auto start = platform::Clock::now();
    form->goResultView(PromptingTrade::approval());
    ASSERT_TRUE(pushed<ResultView>());
    EXPECT_GE(platform::Clock::now() - start, platform::seconds(BaseTradeViewController::kResultDelaySeconds));
}

TEST_F(BaseTradeTableViewControllerTest, LoadingOverlayShowsAndGoesEvenWithoutAJob) {
    auto plain = std::make_shared<PlainScreen>();
    navigation->pushViewController(plain, false);
    settle();
    form->doLoadingDialog(nullptr);
    plain->doLoadingDialog(nullptr);
    // Checked with no wait after the calls, so both overlays must be in place by the time
    // doLoadingDialog() returns, also on the form that now lies beneath the plain screen.
    EXPECT_NE(ProgressOverlay::HUDForView(form->view()), nullptr);
    EXPECT_NE(ProgressOverlay::HUDForView(plain->view()), nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return !ProgressOverlay::HUDForView(form->view()) && !ProgressOverlay::HUDForView(plain->view()); }));
    bool ran = false;
    plain->doLoadingDialog([&ran] { ran = true; });
    // Waits for both conditions, since a missing overlay alone would not show that the job ran.
    // The job writes to the local flag by reference, so the test has to stay here until it has
    // run.
    ASSERT_TRUE(waitFor([&] { return ran && ProgressOverlay::HUDForView(plain->view()) == nullptr; }));
}
