/*
 * Drives the scan screen from a small host form, with still pictures as the camera's feed, and
 * checks what the form ends up holding. A test that opens the screen sets the feed first, performs
 * the form's segue and then runs the main loop until a condition holds, because scanning, fades
 * and the camera's stop are not waited for by the calls themselves. The result travels back by
 * unwind: the form takes the scanned code if there is one, counts the unwind and dismisses the
 * screen. The camera environment and the application are shared objects, so the fixture resets
 * both around each test.
 */
#include "barcode/ScanViewController.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "support/BarcodePictures.h"

using barcode_test::Symbology;
using platform::Rect;
using platform::RunLoop;
using pos::ScanViewController;

namespace {

// Stands in for the medical-bill form: a code field checked the same way whether the code is
// typed or scanned, a scan button's segue to the scan screen and the form's unwind action.
class MedicalFormHost : public platform::ViewController {
public:
    static constexpr const char* kScene = "MedicalFormHostForScanTest";
    static constexpr const char* kScanSegue = "scanForScanTest";

    // The field is created here, so the view must have loaded before codeChanged writes to it.
    void viewDidLoad() override {
        codeField = std::make_shared<platform::TextField>(Rect(20, 100, 280, 40));
        view()->addSubview(codeField);
    }
    // The typed-code check: letters and digits, 8 to 20 of them.
    static bool isValidCode(const std::string& text) {
        // Both limits are inclusive. "RZ 2026" has 7 characters and is refused here, before its
        // space is looked at.
        if (text.size() < 8 || text.size() > 20)
            return false;
        // The unsigned type matters: std::isalnum is undefined for a negative char, which a
        // non-ASCII byte can be.
        for (unsigned char c : text)
            if (!std::isalnum(c))
                return false;
        return true;
    }
    // A refused code is still shown, in red, so the field's text alone does not tell whether the
    // code was accepted; verifyLegal does.
    void codeChanged(const std::string& text) {
        verifyLegal = isValidCode(text);
        codeField->textColor = verifyLegal ? platform::Color::blackColor() : platform::Color::redColor();
        codeField->setText(text);
    }
    bool canPerformUnwindSegueAction(const std::string& action, platform::ViewController&, const std::any&) override {
        return action == ScanViewController::kUnwindAction;
    }
    // After Cancel barCode() is empty and the field keeps what it held, but the unwind is counted
    // and the screen dismissed all the same. The dismissal is animated, so the tests wait for the
    // presented controller to go as well as for the count.
    void unwindSegueAction(const std::string&, platform::StoryboardSegue& segue) override {
        auto* scan = dynamic_cast<ScanViewController*>(segue.sourceViewController().get());
        if (scan && scan->barCode())
            codeChanged(*scan->barCode());
        ++unwinds;
        dismissViewController(true);
    }
    std::shared_ptr<platform::TextField> codeField;
    bool verifyLegal = false;
    // Counts returns by Cancel as well as by a scan, which lets a test tell one return from two.
    int unwinds = 0;
};

class ScanViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Application::shared().reset();
        platform::CaptureEnvironment::shared().reset();
        ScanViewController::registerScene();
        // The form joins the scan screen's own storyboard, so that the segue registered next can
        // name scenes of the same storyboard at both ends.
        platform::Storyboard::registerScene(ScanViewController::kStoryboard, MedicalFormHost::kScene,
                                            [] { return std::make_shared<MedicalFormHost>(); });
        platform::Storyboard::registerSegue(ScanViewController::kStoryboard, MedicalFormHost::kScene,
                                            MedicalFormHost::kScanSegue, ScanViewController::kScene,
                                            platform::SegueKind::Modal);
        form = std::dynamic_pointer_cast<MedicalFormHost>(
            platform::Storyboard::named(ScanViewController::kStoryboard)->instantiateViewController(MedicalFormHost::kScene));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use form
        // without checking it.
        ASSERT_TRUE(form);
        window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
        window->setRootViewController(form);
        window->makeKeyAndVisible();
        camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
        camera->setFrameRate(30);
    }
    void TearDown() override {
        // The window and the form go before the shared environment is reset, so the fixture no
        // longer holds its screens when the camera's state is cleared.
        window.reset();
        form.reset();
        platform::CaptureEnvironment::shared().reset();
        platform::Application::shared().reset();
    }
    // The check is EXPECT because ASSERT cannot be used in a function that returns a value. The
    // caller therefore has to test the pointer before using it.
    std::shared_ptr<ScanViewController> openScanScreen() {
        form->performSegue(MedicalFormHost::kScanSegue);
        auto scan = std::dynamic_pointer_cast<ScanViewController>(form->presentedViewController());
        EXPECT_TRUE(scan);
        return scan;
    }
    void showCode(const std::string& text) {
        // In the middle of the frame, where the preview shows it whatever the zoom.
        auto code = barcode_test::drawCode(barcode_test::Symbology::Code128, text, 2);
        camera->setFeed({barcode_test::inMiddle(*code, 640, 480)});
    }
    // The callers assert on the result, so a condition that stays false ends in a test failure
    // after 20 seconds and not in an endless wait.
    static bool drainUntil(const std::function<bool()>& condition) {
        return RunLoop::main()->runUntil(condition, platform::seconds(20));
    }
    // The bottom bar's controls, found and tapped as a person would.
    static bool tapCancel(ScanViewController& scan) {
        return platform::UIDriver::tap(platform::UIDriver::findByText("取消", scan.controls().get()));
    }
    static bool tapInfo(ScanViewController& scan) {
        return platform::UIDriver::tap(platform::UIDriver::find(
            [](platform::View& v) {
                // The cast gives null for views that are not buttons, and the search passes over
                // them.
                auto* button = dynamic_cast<platform::Button*>(&v);
                return button && button->buttonType() == platform::ButtonType::InfoLight;
            },
            scan.controls().get()));
    }
    std::shared_ptr<MedicalFormHost> form;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::CaptureDevice> camera;
};

struct ScannedCase {
    const char* code;
    bool legal;
};

TEST_F(ScanViewControllerTest, ScannedCodeFillsTheFormThroughItsOwnCheckAndTheScreenGoesAway) {
    // Code 128 can hold a space, so both codes can be scanned. The second one shows that the
    // screen delivers what it read and leaves the judgement to the form.
    const ScannedCase cases[] = {{"RZ2026121300017", true}, {"RZ 2026", false}};
    for (const auto& c : cases) {
        showCode(c.code);
        auto scan = openScanScreen();
        ASSERT_TRUE(scan);
        // Both cases share one form and its counter keeps growing, so each round compares with the
        // count it started from.
        const int before = form->unwinds;
        ASSERT_TRUE(drainUntil([&] { return form->unwinds == before + 1 && !form->presentedViewController(); }))
            << c.code;
        EXPECT_EQ(scan->barCode(), c.code);
        EXPECT_EQ(form->codeField->text(), c.code);
        EXPECT_EQ(form->verifyLegal, c.legal) << c.code;
        EXPECT_EQ(form->codeField->textColor, c.legal ? platform::Color::blackColor() : platform::Color::redColor());
        EXPECT_FALSE(scan->readerView()->isStarted());
        // The session is held on its own so that it can still be asked whether it runs after the
        // test has let go of the screen.
        auto session = scan->readerView()->session();
        scan.reset();
        EXPECT_FALSE(session->isRunning());
    }
}

TEST_F(ScanViewControllerTest, ScreenShowsTheScanWindowAndStartsWithTheTorchOff) {
    camera->setFeed({barcode_test::plainPicture(640, 480, 200)});
    auto scan = openScanScreen();
    ASSERT_TRUE(scan);
    // The wait includes the configuration lock, so the torch is checked once the camera has been
    // taken for setting up and not just in its reset state.
    ASSERT_TRUE(drainUntil([&] { return scan->readerView()->isRunning() && camera->isLockedForConfiguration(); }));
    EXPECT_EQ(camera->torchMode(), platform::CaptureTorchMode::Off);
    EXPECT_EQ(scan->readerView()->torchMode(), platform::CaptureTorchMode::Off);
    EXPECT_TRUE(scan->readerView()->allowsPinchZoom());
    EXPECT_FALSE(scan->barCode());
    EXPECT_TRUE(platform::UIDriver::findByText(ScanViewController::kPromptText, scan->view().get()));
    // Without a delivered picture the rendering below could be made before the preview has
    // anything to show.
    ASSERT_TRUE(drainUntil([&] { return scan->readerView()->session()->latestPicture() != nullptr; }));

    // Rendered at 2 pixels per point, which is why the point coordinates below are doubled: 8
    // points in from the corner is 16 pixels.
    auto picture = window->renderImage(2);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->writePNG(platform::UIDriver::outputPath("scan_screen.png")));
    const Rect border = scan->borderView()->frame();
    // A corner mark runs along the window's top edge from its left corner.
    const auto mark = picture->pixel(static_cast<int>((border.minX() + 8) * 2), static_cast<int>(border.minY() * 2));
    // The feed's grey has 200 in every channel and would fail both checks, so a pass means the
    // coloured mark was drawn there.
    EXPECT_GT(mark.r, 200);
    EXPECT_LT(mark.b, 80);
    // The scan line sweeps to just below the window, as wide as the window less 5 points.
    const Rect line = scan->borderView()->animationView()->frame();
    // Taking 5 points off the width leaves 2.5 on each side, which is the x of the origin. The y
    // equals the window's height, just past its bottom edge.
    EXPECT_EQ(line.origin, (platform::Point{2.5, border.height()}));
    EXPECT_EQ(line.size.width, border.width() - 5);
    // This leaves without an unwind, so it shows that the reader stops when the screen is
    // dismissed directly too.
    scan->dismissViewController(false);
    ASSERT_TRUE(drainUntil([&] { return !scan->readerView()->isStarted(); }));
}

TEST_F(ScanViewControllerTest, CancelGoesBackToTheFormWithWhatItHeldAndLetsTheCameraGo) {
    form->codeChanged("TYPED2026");
    camera->setFeed({barcode_test::plainPicture(640, 480, 200)});
    auto scan = openScanScreen();
    ASSERT_TRUE(scan);
    ASSERT_TRUE(drainUntil([&] { return scan->readerView()->isRunning(); }));
    ASSERT_TRUE(tapCancel(*scan));
    ASSERT_TRUE(drainUntil([&] { return form->unwinds == 1 && !form->presentedViewController(); }));
    EXPECT_FALSE(scan->barCode());
    EXPECT_EQ(form->codeField->text(), "TYPED2026");
    EXPECT_TRUE(form->verifyLegal);
    EXPECT_FALSE(scan->readerView()->session()->isRunning());

    // A code that comes into view as Cancel is tapped does not send the screen back twice.
    showCode("RZ2026121300017");
    scan = openScanScreen();
    ASSERT_TRUE(scan);
    // The first round left the count at 1, so the 2 expected below means that these two calls
    // together caused a single unwind.
    scan->cancel();
    scan->cancel();
    ASSERT_TRUE(drainUntil([&] { return !form->presentedViewController(); }));
    EXPECT_EQ(form->unwinds, 2);
    EXPECT_EQ(form->codeField->text(), "TYPED2026");
}

TEST_F(ScanViewControllerTest, InfoShowsTheHelpPageAndScanningWaitsForItsDone) {
    camera->setFeed({barcode_test::plainPicture(640, 480, 200)});
    auto scan = openScanScreen();
    ASSERT_TRUE(scan);
    ASSERT_TRUE(drainUntil([&] { return scan->readerView()->isRunning(); }));
    ASSERT_TRUE(tapInfo(*scan));
    auto help = scan->helpController();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->reason(), pos::BarcodeHelpController::kReasonInfo);
    // The title is read only after the web view has been unhidden.
    ASSERT_TRUE(drainUntil([&] { return !help->webView()->isHidden(); }));
    EXPECT_EQ(help->webView()->title(), "扫描帮助");
    EXPECT_FALSE(scan->readerView()->isStarted()) << "no code is read behind the page";
    EXPECT_FALSE(scan->readerView()->session()->isRunning());
    // Called directly, since the point is that a second request keeps the same controller while
    // the page is up.
    scan->info();
    EXPECT_EQ(scan->helpController(), help) << "one page at a time";

    // The reader is stopped at this point, so the code now in view can be read only if closing the
    // page starts scanning again.
    showCode("RZ2026121300017");
    help->dismiss();
    ASSERT_TRUE(drainUntil([&] { return form->unwinds == 1 && !form->presentedViewController(); }));
    EXPECT_FALSE(scan->helpController());
    EXPECT_EQ(form->codeField->text(), "RZ2026121300017");
}

TEST_F(ScanViewControllerTest, ScanCropIsTheAreaInFractionsOfTheBounds) {
    // The area comes first and the bounds second. Each value is divided by the bounds' side:
    // 40/320 = 0.125, 120/480 = 0.25, 240/320 = 0.75.
    const Rect crop = ScanViewController::getScanCrop(Rect(40, 120, 240, 160), Rect(0, 0, 320, 480));
    EXPECT_EQ(crop, Rect(0.125, 0.25, 0.75, 160.0 / 480));
}

}  // namespace
