// The signature confirmation: its texts, one confirmation per drawing, sign again back to the
// signature screen, and the cancel.
#include <gtest/gtest.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "tests/ui/trade/support/PromptingTrade.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "ui/trade/ConfirmView.h"

using namespace pos;
using platform::UIDriver;
using test::PromptingTrade;

namespace {

std::shared_ptr<platform::Image> drawnSignature() {
    auto context = platform::GraphicsContext::makeImageContext({460, 160}, true, 1);
    context->setFillColor(platform::Color::whiteColor());
    context->fillRect({0, 0, 460, 160});
    context->setStrokeColor(platform::Color::blackColor());
    context->setLineWidth(4);
    context->beginPath();
    context->moveTo({60, 110});
    context->addLineTo({160, 40});
    context->addLineTo({260, 120});
    context->addLineTo({400, 50});
    context->strokePath();
    return context->makeImage();
}

class ConfirmViewTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // A plain screen takes the signature screen's place in the stack, so that signing again
        // has something to return to.
        signing = std::make_shared<platform::ViewController>();
        show(signing);
        confirm = std::make_shared<ConfirmView>();
        confirm->setTradeDelegate(trade);
        confirm->setSignature(drawnSignature());
        // The same trade is both the trade delegate and the receiver of the confirmation, so its
        // counters show confirmations and cancels side by side. Everything is set before the push,
        // so the screen has it when it appears.
        confirm->setSignatureConfirmCompleteDelegate(trade);
        navigation->pushViewController(confirm, false);
        settle();
        window->renderImage();
    }

    std::shared_ptr<PromptingTrade> trade = PromptingTrade::make();
    std::shared_ptr<platform::ViewController> signing;
    std::shared_ptr<ConfirmView> confirm;
};

}  // namespace

TEST_F(ConfirmViewTest, ShowsTheSignatureWithItsChoices) {
    EXPECT_TRUE(UIDriver::isTextVisible(ConfirmView::kTitle));
    EXPECT_TRUE(UIDriver::isTextVisible(ConfirmView::kSignAgainTitle));
    EXPECT_TRUE(UIDriver::isTextVisible(ConfirmView::kConfirmTitle));
    EXPECT_EQ(confirm->supportedInterfaceOrientations(), platform::MaskLandscapeRight);
    render("confirm_signature.png");
}

TEST_F(ConfirmViewTest, ConfirmsOncePerDrawing) {
    ASSERT_TRUE(UIDriver::tapText(ConfirmView::kConfirmTitle));
    // The second tap still finds the button, as the screen stays up after confirming, but it must
    // not reach the trade: the count stays at 1.
    ASSERT_TRUE(UIDriver::tapText(ConfirmView::kConfirmTitle));
    // Going back after a confirmation must not cancel either, or the trade would get two contrary
    // answers for one drawing.
    confirm->goBack();
    EXPECT_EQ(trade->confirmations, 1);
    EXPECT_EQ(trade->cancels, 0);
    EXPECT_EQ(top(), confirm) << "the trade's next prompt covers the screen";
}

TEST_F(ConfirmViewTest, SignAgainReturnsToTheSignatureScreenWithoutTellingTheTrade) {
    ASSERT_TRUE(UIDriver::tapText(ConfirmView::kSignAgainTitle));
    // Lets the return to the previous screen finish before the top of the stack is read.
    settle();
    EXPECT_EQ(top(), signing);
    EXPECT_EQ(trade->confirmations, 0);
    EXPECT_EQ(trade->cancels, 0);
}

TEST_F(ConfirmViewTest, BackCancelsTheTradeAndStays) {
    ASSERT_TRUE(UIDriver::tapText("返回"));
    // With no confirmation given before, going back does count as a cancel, unlike in the test of
    // repeated confirming. The screen does not pop itself.
    EXPECT_EQ(trade->cancels, 1);
    EXPECT_EQ(top(), confirm);
}
