// The payee screen without peers: a read card number shown masked and typed over, the typed
// number's length check, and the shared trade's progress coming back to the payee screen when
// the payer form is left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "trade/services/PrivateTransferTrade.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/TransferInViewController.h"
#include "ui/trade/transfer/TransferScenes.h"

using namespace pos;
using platform::UIDriver;

namespace {

// Holds the transfer storyboard's first screen in `payee`. `card()` and `name()` look their field
// up by tag on each call, so a test gets the field the screen has at that moment rather than a
// kept one.
class TransferPayeeTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The scenes are registered before the storyboard is asked for its first controller,
        // because TearDown empties the registry after each test. The cast gives null when the
        // first scene is of another type, and the assertion then stops SetUp before `show()` is
        // given that null.
        TransferScenes::registerAll();
        payee = std::dynamic_pointer_cast<TransferInViewController>(
            platform::Storyboard::named(TransferScenes::kStoryboard)->instantiateInitialViewController());
        ASSERT_TRUE(payee);
        show(payee);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the scene registry first, then the base fixture.
        platform::Storyboard::clearRegistry();
        ScreenFixture::TearDown();
    }
    std::shared_ptr<platform::TextField> card() { return payee->visibleField(TransferInViewController::kCardTag); }
    std::shared_ptr<platform::TextField> name() { return payee->visibleField(TransferInViewController::kNameTag); }

    std::shared_ptr<TransferInViewController> payee;
};

}  // namespace

TEST_F(TransferPayeeTest, ATypedNumberIsCheckedAndReplacesAReadOne) {
    // The name goes in first, so that from here on the next button depends on the card number
    // alone.
    ASSERT_TRUE(UIDriver::type(name(), "李四"));
    ASSERT_TRUE(UIDriver::type(card(), "62220212345"));
    EXPECT_EQ(card()->textColor, platform::Color::redColor()) << "eleven digits";
    EXPECT_FALSE(payee->nextButton()->isEnabled());
    // Typing adds to what the field holds, so this one digit takes the eleven already there to
    // twelve, the shortest length this test finds accepted. Colour and next button have to turn
    // together.
    ASSERT_TRUE(UIDriver::type(card(), "6"));
    EXPECT_EQ(card()->textColor, platform::Color::blackColor()) << "twelve digits";
    EXPECT_TRUE(payee->nextButton()->isEnabled());
    EXPECT_FALSE(payee->getCardNOWay().isByDevice);

    // Called by hand in place of a reader's answer. The typed twelve digits are replaced, not
    // added to: the nineteen digits show as the first six, nine stars and the last four, while
    // `plainPAN` keeps them all.
    payee->didRequestTransferInCardNO("6222021234567890151");
    EXPECT_EQ(card()->text(), "622202*********0151");
    EXPECT_TRUE(payee->getCardNOWay().isByDevice);
    EXPECT_EQ(payee->getCardNOWay().plainPAN, "6222021234567890151");

    // One deletion leaves `622202*********015` in the field. The stars cannot be turned back into
    // digits, so the entry must stop counting as a device read and must not let the form go on.
    ASSERT_TRUE(UIDriver::deleteBackward(card()));
    EXPECT_FALSE(payee->getCardNOWay().isByDevice) << "editing switches to a typed number";
    EXPECT_FALSE(payee->nextButton()->isEnabled()) << "the masked text is no card number";

    // A failed read has to clear both the shown text and the number behind it, or a later
    // hand-over could carry a card that is no longer on the screen.
    payee->faildRequestTransferInCardNO("读卡失败");
    EXPECT_EQ(card()->text(), "");
    EXPECT_TRUE(payee->getCardNOWay().plainPAN.empty());
}

TEST_F(TransferPayeeTest, ThePayerFormGetsTheFullNumberAndTheProgressComesBack) {
    // The field shows this number masked from here on, so the check on `transferInCardNO` below
    // proves that the hand-over does not take the field's text.
    payee->didRequestTransferInCardNO("6222021234567890151");
    ASSERT_TRUE(UIDriver::type(name(), "李四"));
    ASSERT_TRUE(UIDriver::tap(payee->nextButton()));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<PrivateTransferOutViewController>(top()) != nullptr; }));
    // Taken while the payer form is on top and used again after the pop: the callback checked
    // below belongs to this same trade.
    auto trade = payee->privateTransferTrade();
    EXPECT_EQ(trade->transferInCardNO, "6222021234567890151");
    EXPECT_EQ(trade->transferInHolderName, "李四");

    navigation->popViewController(false);
    // The progress callback is looked at only once the payee screen has fully appeared, since
    // coming back is what should point it at this screen again.
    ASSERT_TRUE(waitFor([&] { return payee->appearance() == platform::ViewController::Appearance::Appeared; }));
    ASSERT_TRUE(trade->onTradeProgress);
    // Invoked directly in place of a running trade. Had the callback still belonged to the payer
    // form, the payee's message panel would stay hidden.
    trade->onTradeProgress("请刷/插转入卡");
    EXPECT_FALSE(payee->messageView()->isHidden()) << "the payee screen shows the trade's progress again";
    EXPECT_EQ(payee->messageLabel()->text(), "请刷/插转入卡");
}

// A nineteen-digit card number stands whole in its field, while typed and once typed, and the
// swipe picture beside it stands whole on the screen.
TEST_F(TransferPayeeTest, ANineteenDigitNumberAndTheSwipePictureShowWhole) {
    const std::string number = "6222021234567890151";
    auto field = card();
    // Typing leaves the field focused, which the first pass of the loop below relies on.
    ASSERT_TRUE(UIDriver::type(field, number));
    auto cell = UIDriver::findFirst<GetCardNOTableViewCell>(payee->view().get());
    ASSERT_TRUE(cell);
    // Laid out before anything is measured, so that the frames and text rectangles belong to the
    // current content.
    window->layoutIfNeeded();
    // The order matters: the first pass measures the field while it is still focused from the
    // typing, the second gives the focus up and measures the resting field.
    for (const bool editing : {true, false}) {
        SCOPED_TRACE(editing ? "typing" : "typed");
        if (!editing) {
            ASSERT_TRUE(field->resignFirstResponder());
        }
        render(editing ? "payee_card_typing.png" : "payee_card_typed.png");
        // The room is the field's text rectangle, not its bounds, which may include space text
        // cannot use. The number is measured as one line in the field's own font, so a line wider
        // than the room could not show whole at that size.
        const double room = field->textRectForBounds(field->bounds()).width();
        EXPECT_LE(platform::TextLayout::sizeOfLine(field->text(), field->font).width, room)
            << "the number is shrunk, or cut, to fit";
    }
    // Both frames are converted to window coordinates, as the field and the button may sit in
    // different parents and their own frames could not be compared.
    const auto fieldFrame = field->convertRectTo(field->bounds(), nullptr);
    const auto button = cell->imageButton();
    const auto buttonFrame = button->convertRectTo(button->bounds(), nullptr);
    EXPECT_LE(fieldFrame.maxX(), buttonFrame.minX()) << "the number runs under the swipe picture";
    EXPECT_LE(buttonFrame.maxX(), window->bounds().width());
    const auto picture = button->imageView()->image();
    ASSERT_TRUE(picture);
    // A button within the window is not enough: a picture wider than the button would still spill
    // over or be cut.
    EXPECT_LE(picture->size().width, buttonFrame.width()) << "the picture is wider than its button";
}
