// The medical-laboratory bill form on its own: its field checks (a scanned code judged as a
// typed one), till entry of the amount against the minimum in cents, the kind picker, the
// keyboard bar, and what a confirmation hands on.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "ui/trade/medical/RazazUdoConfirmTableViewController.h"
#include "ui/trade/medical/RazazUdoViewController.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"

using namespace pos;
using platform::UIDriver;
using Form = RazazUdoViewController;

namespace {

const platform::Color kRed = platform::Color::redColor();
const platform::Color kBlack = platform::Color::blackColor();

// The form is not opened in SetUp: a test may first set a minimum amount or change the registered
// scenes, then call open().
class LaboratoryFormTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The quota lives in a shared instance that outlasts the test, so it is cleared here and
        // again in TearDown; a minimum left behind could turn the amounts of other tests red.
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        Form::registerScenes();
    }
    void TearDown() override {
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        ScreenFixture::TearDown();
    }

    // Builds a new root and a new form on each call, so a test looping over cases starts each one
    // with untouched fields. The root lies under the form in the navigation stack.
    void open() {
        root = std::make_shared<platform::ViewController>();
        show(root);
        form = std::dynamic_pointer_cast<Form>(
            platform::Storyboard::named(Form::kStoryboard)->instantiateViewController(Form::kSceneIdentifier));
        ASSERT_TRUE(form);
        navigation->pushViewController(form, false);
        window->layoutIfNeeded();
        settle();
    }
    // Leaves every field valid with the defaults, which enables the confirm button. The amount is
    // given as keys, not as text: 8800 reads 88.00.
    void fill(const std::string& code = "AB12", const std::string& amountKeys = "8800") {
        ASSERT_TRUE(UIDriver::type(form->field(Form::kConsumerTag), "王五"));
        ASSERT_TRUE(UIDriver::type(form->field(Form::kHospitalTag), "第一医院"));
        ASSERT_TRUE(UIDriver::type(form->field(Form::kCodeTag), code));
        ASSERT_TRUE(UIDriver::type(form->field(Form::kClientTag), "赵六"));
        ASSERT_TRUE(UIDriver::type(form->field(Form::kAmountTag), amountKeys));
    }

    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<Form> form;
};

}  // namespace

TEST_F(LaboratoryFormTest, AnOrderCodeOfLettersAndDigitsOnlyIsValidTypedOrScanned) {
    // The rejected codes fail for a hyphen, a space and letters outside the Latin alphabet, in
    // that order.
    const struct {
        const char* code;
        bool valid;
    } cases[] = {{"AB12", true}, {"sc001", true}, {"AB-12", false}, {"AB 12", false}, {"条码1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        open();
        fill(c.code);
        auto code = form->field(Form::kCodeTag);
        EXPECT_EQ(code->verifyLegal(), c.valid) << "typed";
        EXPECT_EQ(code->textColor, c.valid ? kBlack : kRed);
        EXPECT_EQ(form->confirmButton()->isEnabled(), c.valid);

        // The scanner's code goes through the same check: first a valid one, then the case's.
        form->takeScannedCode("XY9");
        // Passing through a valid code clears the typed verdict. For AB-12 the field was already
        // red, so only a change to valid and back shows that the scan itself was judged.
        EXPECT_TRUE(code->verifyLegal());
        form->takeScannedCode(std::string(c.code));
        EXPECT_EQ(code->text(), c.code);
        EXPECT_EQ(code->verifyLegal(), c.valid) << "scanned";
        EXPECT_EQ(code->textColor, c.valid ? kBlack : kRed);
        EXPECT_EQ(form->confirmButton()->isEnabled(), c.valid);
        if (!c.valid) render("laboratory_form_bad_code.png");
    }
}

TEST_F(LaboratoryFormTest, AnEmptyScanEmptiesTheCodeAndNoScanLeavesIt) {
    open();
    fill();
    // No value means the scan brought nothing back, and the field stays. An empty string counts as
    // a code and replaces the text, so the two must not be merged.
    form->takeScannedCode(std::nullopt);
    EXPECT_EQ(form->field(Form::kCodeTag)->text(), "AB12");
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    form->takeScannedCode(std::string());
    EXPECT_EQ(form->field(Form::kCodeTag)->text(), "");
    EXPECT_FALSE(form->field(Form::kCodeTag)->verifyLegal());
    EXPECT_FALSE(form->confirmButton()->isEnabled());
}

TEST_F(LaboratoryFormTest, ANameEmptiedKeyByKeyEndsInvalid) {
    open();
    fill();
    auto patient = form->field(Form::kConsumerTag);
    // Two deletions empty the name because they count characters; 王五 is two characters but six
    // bytes in UTF-8.
    ASSERT_TRUE(UIDriver::deleteBackward(patient, 2));
    EXPECT_EQ(patient->text(), "");
    EXPECT_FALSE(patient->verifyLegal());
    EXPECT_EQ(patient->textColor, kRed);
    EXPECT_FALSE(form->confirmButton()->isEnabled());
}

// Digits enter from the right; with a minimum of 100 yuan, 99.99 stays red and 100.00 passes.
TEST_F(LaboratoryFormTest, TheAmountIsEnteredAsOnATillAndHeldToTheMinimumInCents) {
    // The quota string joins the business code and the minimum in yuan with an underscore. It is
    // set before open() so that the form has it from the start.
    GlobleData::sharedInstance()->setMemeberShipQuota(MemberShipQuota(std::string(Form::kBusinessCode) + "_100"));
    open();
    fill("AB12", "9999");
    auto amount = form->field(Form::kAmountTag);
    EXPECT_EQ(amount->text(), "99.99");
    EXPECT_FALSE(amount->verifyLegal());
    EXPECT_EQ(amount->textColor, kRed);
    EXPECT_FALSE(form->confirmButton()->isEnabled());
    render("laboratory_form_below_minimum.png");

    // Each deletion drops the rightmost digit and shifts the rest: 99.99, 9.99, 0.99, 0.09, 0.00.
    ASSERT_TRUE(UIDriver::deleteBackward(amount, 4));
    EXPECT_EQ(amount->text(), "0.00");
    ASSERT_TRUE(UIDriver::type(amount, "10000"));
    EXPECT_EQ(amount->text(), "100.00");
    // 100.00 yuan is 10000 cents, equal to the minimum, so the bound is inclusive. One deletion
    // then leaves 1000 cents, which is below it.
    EXPECT_TRUE(amount->verifyLegal());
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    ASSERT_TRUE(UIDriver::deleteBackward(amount));
    EXPECT_EQ(amount->text(), "10.00");
    EXPECT_FALSE(amount->verifyLegal());
}

TEST_F(LaboratoryFormTest, TheKindPickerOffersBothKindsFromTheFirstEveryTime) {
    open();
    EXPECT_EQ(form->barCodeTypeLabel()->text(), "标准条码");
    form->tableView()->userSelectRow({0, 0});
    auto picker = form->barCodeTypePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title, Form::kPickerTitle);
    EXPECT_EQ(picker->selectedIndex, 0);
    ASSERT_TRUE(waitFor([&] { return UIDriver::isTextVisible("发票"); }));
    render("laboratory_kind_picker.png");
    // Moving the index alone is not the choice; the label is read after Done has handed the kind
    // over.
    picker->selectedIndex = 1;
    picker->actionPickerDone();
    EXPECT_EQ(form->barCodeTypeLabel()->text(), "发票");

    form->tableView()->userSelectRow({0, 0});
    // The first picker is still held here, so its address cannot be reused and a different pointer
    // really means a new picker.
    ASSERT_NE(form->barCodeTypePicker(), picker);
    EXPECT_EQ(form->barCodeTypePicker()->selectedIndex, 0) << "the first kind, whatever the label shows";
    // Cancel is pressed while the picker stands on the first kind, so a label still reading 发票
    // shows that the index was not applied.
    form->barCodeTypePicker()->actionPickerCancel();
    EXPECT_EQ(form->barCodeTypeLabel()->text(), "发票");
}

TEST_F(LaboratoryFormTest, TheKeyboardBarWalksTheFieldsInOrder) {
    open();
    auto fields = form->allTextFields();
    ASSERT_TRUE(UIDriver::tap(fields.front()));
    EXPECT_EQ(form->previousBarButton()->title, "");
    // Stepping back from the first field gives up the focus instead of wrapping round to the last
    // one.
    form->previousButtonIsClicked();
    EXPECT_FALSE(fields.front()->isFirstResponder()) << "no field before the first";
    for (size_t i = 1; i < fields.size(); ++i) {
        // Focus is set again on each pass, so one failed step does not spoil the checks after it.
        // The loop ends on the last field, where the next button becomes the done button.
        ASSERT_TRUE(fields[i - 1]->becomeFirstResponder());
        form->nextButtonIsClicked();
        EXPECT_TRUE(fields[i]->isFirstResponder()) << i;
    }
    EXPECT_EQ(form->nextBarButton()->title, Form::kDoneTitle);
    EXPECT_EQ(form->previousBarButton()->title, Form::kPreviousTitle);
    form->nextButtonIsClicked();
    EXPECT_FALSE(fields.back()->isFirstResponder()) << "完成 closes the keyboard";
}

// Walking the fields with the keyboard up keeps each one above it: what is typed goes where
// the operator sees it.
TEST_F(LaboratoryFormTest, EachFieldWalkedToStaysAboveTheKeyboard) {
    open();
    auto above = [](const std::shared_ptr<platform::TextField>& field) {
        // A null target converts to window coordinates, which makes the field comparable with the
        // keyboard's frame. The half point added below absorbs rounding.
        const platform::Rect onScreen = field->convertRectTo(field->bounds(), nullptr);
        return onScreen.maxY() <= platform::Keyboard::frame().minY() + 0.5;
    };
    auto fields = form->allTextFields();
    ASSERT_TRUE(fields.front()->becomeFirstResponder());
    for (size_t i = 1; i < fields.size(); ++i) {
        form->nextButtonIsClicked();
        ASSERT_TRUE(fields[i]->isFirstResponder()) << i;
        ASSERT_TRUE(platform::Keyboard::isVisible());
        // The field may still be scrolling into place when it gets the focus, so its position is
        // awaited and not read once.
        EXPECT_TRUE(waitFor([&] { return above(fields[i]); })) << i;
    }
}

TEST_F(LaboratoryFormTest, WithoutTheScanScreenTheScanButtonSaysSo) {
    // The registry is shared, and another test may have registered the scan screen in it. It is
    // emptied and only the form's own scenes are put back.
    platform::Storyboard::clearRegistry();
    Form::registerScenes();
    open();
    ASSERT_TRUE(UIDriver::tap(form->scanButton()));
    EXPECT_TRUE(UIDriver::waitForText(Form::kScanUnavailableText, kWait));
    EXPECT_EQ(top(), form);
}

TEST_F(LaboratoryFormTest, EveryConfirmationHandsOnAPaymentOfItsOwn) {
    open();
    fill();
    // The second kind is picked so that the payment's codeType differs from the label's initial
    // 标准条码 and must come from the choice.
    form->tableView()->userSelectRow({0, 0});
    form->barCodeTypePicker()->selectedIndex = 1;
    form->barCodeTypePicker()->actionPickerDone();
    ASSERT_TRUE(UIDriver::tap(form->confirmButton()));
    auto confirm = std::dynamic_pointer_cast<RazazUdoConfirmTableViewController>(top());
    ASSERT_TRUE(confirm);
    const auto first = form->razazUDOTrade();
    ASSERT_TRUE(first);
    // The confirm screen holds the same payment object as the form, not an equal copy.
    EXPECT_EQ(confirm->razazUDOTrade(), first);
    EXPECT_EQ(first->codeType, "发票");
    EXPECT_EQ(first->codeNum, "AB12");
    EXPECT_EQ(first->consumerName, "王五");
    EXPECT_EQ(first->hosName, "第一医院");
    EXPECT_EQ(first->clientName, "赵六");
    EXPECT_EQ(first->amount, "88.00");
    // The payment refers to its printer delegate weakly, hence the lock. The cast gives the form's
    // PrinterDelegate part, whose address may differ from that of the form itself.
    EXPECT_EQ(first->priterDelegate.lock().get(), static_cast<PrinterDelegate*>(form.get()));
    EXPECT_TRUE(waitFor([] { return UIDriver::isTextVisible("发票号"); }));

    navigation->popViewController(false);
    settle();
    // The same form is confirmed again without retyping, so its fields must have kept their
    // values. first is still held, so the pointers can differ only if a second payment was made.
    ASSERT_TRUE(UIDriver::tap(form->confirmButton()));
    EXPECT_NE(form->razazUDOTrade(), first) << "a new payment for the second confirmation";
}
