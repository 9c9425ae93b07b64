// A partner's call taken while the scan screen, or its help page, stands over the screens, with
// the clicks put into the desktop window's event queue under a virtual display (skipped when
// none starts): the call starts the app again at the log-in, the scan screen and its help close
// with the screens they stood over, a click where their 取消 or 完成 was reaches nothing that is
// gone, and the log-in takes clicks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "barcode/BarcodeHelpController.h"
#include "barcode/ScanViewController.h"
#include "core/GlobleData.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sim/partner/PartnerApp.h"
#include "tests/support/DesktopClicks.h"
#include "tests/app/support/PartnerCallWindowSuite.h"
#include "tests/support/DesktopWindowSession.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"

using namespace platform;
using pos::ScanViewController;
using testsupport::click;
using testsupport::pointOfText;

namespace {

enum class OverTheScreens { ScanScreen, ScanHelp };

struct ScanCase {
    OverTheScreens what;
    const char* button;  // the button of the top page a person clicks after the call
    const char* name;
};

std::shared_ptr<Image> greyPicture(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 200);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return Image::fromPixels(width, height, rgba);
}

class PartnerCallOverScanWindowTest : public apptest::PartnerCallWindowSuite<ScanCase> {
protected:
    void SetUp() override {
        startApp(pos::AppSettings{}, [] {
            CaptureEnvironment::shared().reset();
            CaptureEnvironment::shared().defaultVideoDevice()->setFeed({greyPicture(640, 480)});
        });
    }
    void TearDown() override {
        endApp([] { CaptureEnvironment::shared().reset(); });
    }

    bool waitFor(const std::function<bool()>& predicate) {
        return testsupport::waitTakingEvents(*desktop, predicate, std::chrono::seconds(60));
    }
    // Where a person clicks the view holding the text inside the page, once the page has come in.
    std::optional<Point> clickable(const std::string& text, View& page) {
        return testsupport::waitForPointOfText(*desktop, text, std::chrono::seconds(60), &page);
    }

};

}  // namespace

TEST_P(PartnerCallOverScanWindowTest, TheCallClosesWhatStoodOverTheScreensAndTheLogInTakesClicks) {
    std::shared_ptr<pos::LoginView> before;
    ASSERT_TRUE(waitFor([&] { return (before = shownLogin()) != nullptr; }));
    ScanViewController::registerScene();
    auto scan = std::dynamic_pointer_cast<ScanViewController>(
        Storyboard::named(ScanViewController::kStoryboard)->instantiateViewController(ScanViewController::kScene));
    ASSERT_TRUE(scan);
    before->presentViewController(scan, true);
    std::weak_ptr<ScanViewController> scanLeft = scan;
    std::weak_ptr<pos::BarcodeHelpController> helpLeft;
    View* page = scan->view().get();
    if (GetParam().what == OverTheScreens::ScanHelp) {
        auto info = UIDriver::find(
            [](View& v) {
                auto* button = dynamic_cast<Button*>(&v);
                return button && button->buttonType() == ButtonType::InfoLight;
            },
            page);
        ASSERT_TRUE(info);
        page->window()->layoutIfNeeded();
        std::optional<Point> where;
        ASSERT_TRUE(waitFor([&] { return (where = DesktopWindow::touchPointOf(*info)).has_value(); }));
        click(*desktop, *where);
        ASSERT_TRUE(scan->helpController()) << "the info button did not open the help page";
        helpLeft = scan->helpController();
        page = scan->helpController()->view().get();
    }
    const auto button = clickable(GetParam().button, *page);
    ASSERT_TRUE(button) << GetParam().button << " cannot be clicked before the call";
    scan.reset();
    before.reset();

    ASSERT_TRUE(partner.open(partner.callURL(sim::PartnerApp::Call{})));
    ASSERT_TRUE(pos::GlobleData::sharedInstance()->callinParameter()) << "the call was not taken";
    std::shared_ptr<pos::LoginView> login;
    ASSERT_TRUE(waitFor([&] { return (login = shownLogin()) != nullptr; }));
    if (auto left = scanLeft.lock()) {
        EXPECT_EQ(left->view()->window(), nullptr) << "the scan screen stayed drawn";
    }
    if (auto left = helpLeft.lock()) {
        EXPECT_EQ(left->view()->window(), nullptr) << "the help page stayed drawn";
    }

    // The click meant for the page that has gone reaches the log-in, which lives and takes the
    // next click in its name field.
    click(*desktop, *button);
    expectTheLogInTakesAClick(*login, std::chrono::seconds(60));
}

INSTANTIATE_TEST_SUITE_P(
    EveryPageOverTheScreens, PartnerCallOverScanWindowTest,
    ::testing::Values(ScanCase{OverTheScreens::ScanScreen, "取消", "ScanScreen"},
                      ScanCase{OverTheScreens::ScanHelp, "完成", "ScanHelp"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });
