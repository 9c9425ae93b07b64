// The payee screen without peers: a read card number shown masked and typed over, the typed
// number's length check, and the shared trade's progress coming back to the payee screen when
// the payer form is left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "trade/services/PrivateTransferTrade.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/TransferInViewController.h"
#include "ui/trade/transfer/TransferScenes.h"

using namespace pos;
using platform::UIDriver;

namespace {

class TransferPayeeTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TransferScenes::registerAll();
        payee = std::dynamic_pointer_cast<TransferInViewController>(
            platform::Storyboard::named(TransferScenes::kStoryboard)->instantiateInitialViewController());
        ASSERT_TRUE(payee);
        show(payee);
    }
    void TearDown() override {
        platform::Storyboard::clearRegistry();
        ScreenFixture::TearDown();
    }
    std::shared_ptr<platform::TextField> card() { return payee->visibleField(TransferInViewController::kCardTag); }
    std::shared_ptr<platform::TextField> name() { return payee->visibleField(TransferInViewController::kNameTag); }

    std::shared_ptr<TransferInViewController> payee;
};

}  // namespace

TEST_F(TransferPayeeTest, ATypedNumberIsCheckedAndReplacesAReadOne) {
    ASSERT_TRUE(UIDriver::type(name(), "李四"));
    ASSERT_TRUE(UIDriver::type(card(), "62220212345"));
    EXPECT_EQ(card()->textColor, platform::Color::redColor()) << "eleven digits";
    EXPECT_FALSE(payee->nextButton()->isEnabled());
    ASSERT_TRUE(UIDriver::type(card(), "6"));
    EXPECT_EQ(card()->textColor, platform::Color::blackColor()) << "twelve digits";
    EXPECT_TRUE(payee->nextButton()->isEnabled());
    EXPECT_FALSE(payee->getCardNOWay().isByDevice);

    payee->didRequestTransferInCardNO("6222021234567890151");
    EXPECT_EQ(card()->text(), "622202*********0151");
    EXPECT_TRUE(payee->getCardNOWay().isByDevice);
    EXPECT_EQ(payee->getCardNOWay().plainPAN, "6222021234567890151");

    ASSERT_TRUE(UIDriver::deleteBackward(card()));
    EXPECT_FALSE(payee->getCardNOWay().isByDevice) << "editing switches to a typed number";
    EXPECT_FALSE(payee->nextButton()->isEnabled()) << "the masked text is no card number";

    payee->faildRequestTransferInCardNO("读卡失败");
    EXPECT_EQ(card()->text(), "");
    EXPECT_TRUE(payee->getCardNOWay().plainPAN.empty());
}

TEST_F(TransferPayeeTest, ThePayerFormGetsTheFullNumberAndTheProgressComesBack) {
    payee->didRequestTransferInCardNO("6222021234567890151");
    ASSERT_TRUE(UIDriver::type(name(), "李四"));
    ASSERT_TRUE(UIDriver::tap(payee->nextButton()));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<PrivateTransferOutViewController>(top()) != nullptr; }));
    auto trade = payee->privateTransferTrade();
    EXPECT_EQ(trade->transferInCardNO, "6222021234567890151");
    EXPECT_EQ(trade->transferInHolderName, "李四");

    navigation->popViewController(false);
    ASSERT_TRUE(waitFor([&] { return payee->appearance() == platform::ViewController::Appearance::Appeared; }));
    ASSERT_TRUE(trade->onTradeProgress);
    trade->onTradeProgress("请刷/插转入卡");
    EXPECT_FALSE(payee->messageView()->isHidden()) << "the payee screen shows the trade's progress again";
    EXPECT_EQ(payee->messageLabel()->text(), "请刷/插转入卡");
}
