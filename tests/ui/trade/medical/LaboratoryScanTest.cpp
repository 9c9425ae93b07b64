// The laboratory bill form's scan button opens the scan screen; the code it reads comes back
// through the unwind segue and is judged as a typed code is, and the scan screen goes away.
#include <gtest/gtest.h>

#include "barcode/BarcodeImage.h"
#include "barcode/BarcodeImageScanner.h"
#include "barcode/ScanViewController.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "tests/barcode/support/BarcodePictures.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "ui/trade/medical/RazazUdoViewController.h"

using namespace pos;
using platform::UIDriver;
using Form = RazazUdoViewController;

namespace {

class LaboratoryScanTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        platform::CaptureEnvironment::shared().reset();
        Form::registerScenes();
        ScanViewController::registerScene();
        show(std::make_shared<platform::ViewController>());
        form = std::dynamic_pointer_cast<Form>(
            platform::Storyboard::named(Form::kStoryboard)->instantiateViewController(Form::kSceneIdentifier));
        ASSERT_TRUE(form);
        navigation->pushViewController(form, false);
        window->layoutIfNeeded();
        settle();
        camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
        camera->setFrameRate(30);
    }
    void TearDown() override {
        form.reset();
        platform::CaptureEnvironment::shared().reset();
        ScreenFixture::TearDown();
    }
    void showCode(const std::string& text) {
        // In the middle of the frame, where the preview shows it whatever the zoom.
        auto code = barcode_test::drawCode(barcode_test::Symbology::Code128, text, 2);
        camera->setFeed({barcode_test::inMiddle(*code, 640, 480)});
    }

    // What the reader view hands the scan screen for a picture of the code.
    static std::shared_ptr<BarcodeSymbolSet> symbolsOf(const std::string& text) {
        auto code = barcode_test::drawCode(barcode_test::Symbology::Code128, text, 3);
        auto grey = BarcodeImage::fromPicture(*barcode_test::onCanvas(*code, 640, 480, 120, 200));
        BarcodeImageScanner scanner;
        return grey && scanner.scanImage(*grey) > 0 ? scanner.results() : nullptr;
    }

    std::shared_ptr<Form> form;
    std::shared_ptr<platform::CaptureDevice> camera;
};

}  // namespace

TEST_F(LaboratoryScanTest, AScannedCodeFillsTheCodeFieldThroughTheTypedCodesCheck) {
    const struct {
        const char* code;
        bool valid;
    } cases[] = {{"RZ2026121300017", true}, {"AB-12", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        showCode(c.code);
        ASSERT_TRUE(UIDriver::tap(form->scanButton()));
        ASSERT_TRUE(std::dynamic_pointer_cast<ScanViewController>(form->presentedViewController()));
        auto code = form->field(Form::kCodeTag);
        ASSERT_TRUE(waitFor([&] { return code->text() == c.code && !form->presentedViewController(); }));
        EXPECT_EQ(code->verifyLegal(), c.valid);
        EXPECT_EQ(code->textColor, c.valid ? platform::Color::blackColor() : platform::Color::redColor());
        EXPECT_EQ(top(), form);
    }
}

// The camera may read a code while the scan screen is still sliding in: the form must come back
// in view, and its scan button must open the scan screen again.
TEST_F(LaboratoryScanTest, ACodeReadWhileTheScanScreenComesInLeavesTheFormInView) {
    auto symbols = symbolsOf("RZ2026121300017");
    ASSERT_TRUE(symbols);
    ASSERT_TRUE(UIDriver::tap(form->scanButton()));
    auto scan = std::dynamic_pointer_cast<ScanViewController>(form->presentedViewController());
    ASSERT_TRUE(scan);
    scan->readerViewDidReadSymbols(*scan->readerView(), symbols, nullptr);
    ASSERT_TRUE(waitFor([&] { return !form->presentedViewController(); }));
    settle();
    EXPECT_EQ(form->field(Form::kCodeTag)->text(), "RZ2026121300017");
    EXPECT_FALSE(navigation->view()->isHidden());
    EXPECT_EQ(form->appearance(), platform::ViewController::Appearance::Appeared);
    ASSERT_TRUE(UIDriver::tap(form->scanButton()));
    EXPECT_TRUE(std::dynamic_pointer_cast<ScanViewController>(form->presentedViewController()));
}

// The scan screen's Cancel is the way back without a code: what was typed in the form stays.
TEST_F(LaboratoryScanTest, CancellingTheScanKeepsWhatTheFormHolds) {
    const std::pair<Form::Tag, const char*> typed[] = {{Form::kConsumerTag, "王五"},
                                                       {Form::kHospitalTag, "第一医院"},
                                                       {Form::kCodeTag, "SC2026001"},
                                                       {Form::kClientTag, "赵六"}};
    for (const auto& [tag, text] : typed) ASSERT_TRUE(UIDriver::type(form->field(tag), text));
    ASSERT_TRUE(UIDriver::type(form->field(Form::kAmountTag), "8800"));
    form->doneButtonIsClicked();
    ASSERT_TRUE(form->confirmButton()->isEnabled());
    camera->setFeed({barcode_test::plainPicture(640, 480, 200)});

    ASSERT_TRUE(UIDriver::tap(form->scanButton()));
    auto scan = std::dynamic_pointer_cast<ScanViewController>(form->presentedViewController());
    ASSERT_TRUE(scan);
    ASSERT_TRUE(waitFor([&] { return scan->readerView()->isRunning(); }));
    ASSERT_TRUE(UIDriver::tap(UIDriver::findByText("取消", scan->controls().get())));
    ASSERT_TRUE(waitFor([&] { return !form->presentedViewController(); }));
    for (const auto& [tag, text] : typed) EXPECT_EQ(form->field(tag)->text(), text);
    EXPECT_EQ(form->field(Form::kAmountTag)->text(), "88.00");
    EXPECT_TRUE(form->confirmButton()->isEnabled());
    EXPECT_EQ(top(), form);
    EXPECT_FALSE(scan->readerView()->session()->isRunning());
}

// The scan screen opened while a field is being typed in comes up without the keyboard: the
// keyboard and its bar would cover the hint and the Cancel at the bottom of the scan screen.
TEST_F(LaboratoryScanTest, TheScanScreenOpensWithoutTheKeyboardOfTheFieldBeingTyped) {
    camera->setFeed({barcode_test::plainPicture(640, 480, 200)});
    auto hospital = form->field(Form::kHospitalTag);
    ASSERT_TRUE(UIDriver::type(hospital, "第一医院"));
    ASSERT_TRUE(platform::Keyboard::isVisible());

    ASSERT_TRUE(UIDriver::tap(form->scanButton()));
    auto scan = std::dynamic_pointer_cast<ScanViewController>(form->presentedViewController());
    ASSERT_TRUE(scan);
    EXPECT_FALSE(platform::Keyboard::isVisible());
    EXPECT_FALSE(hospital->isFirstResponder());
    EXPECT_EQ(hospital->text(), "第一医院");

    ASSERT_TRUE(waitFor([&] { return scan->readerView()->isRunning(); }));
    ASSERT_TRUE(UIDriver::tap(UIDriver::findByText("取消", scan->controls().get())));
    ASSERT_TRUE(waitFor([&] { return !form->presentedViewController(); }));
    EXPECT_EQ(hospital->text(), "第一医院");
}
