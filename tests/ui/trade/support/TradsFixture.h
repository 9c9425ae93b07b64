#pragma once
// The trade records tab in a headless window, logged in to an emulated member system whose
// trade list covers today and the two days before it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sim/member/MemberServer.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/TradsView.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/QueuedAlertView.h"

namespace test {

class TradsFixture : public ::testing::Test {
protected:
    static constexpr double kTimeScale = 0.05;
    static constexpr double kWait = 30 / kTimeScale;  // logical seconds: 30 real ones
    static constexpr const char* kOperator = "13800000001";

    void SetUp() override {
        platform::Clock::setTimeScale(kTimeScale);
        platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
        platform::Application::shared().reset();
        previousVersion = platform::DeviceSettings::setSystemVersion("8.1");
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        sim::MemberServer::Options options;
        options.port = 0;
        server = std::make_unique<sim::MemberServer>(options);
        ASSERT_TRUE(server->start());
        pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", server->port());
        auto global = pos::GlobleData::sharedInstance();
        global->setLogin_appcd("10000");
        global->setLogin_appver(std::string(pos::GlobleData::kAppVersion));
        global->setLogin_hwver("R8-1.0.2");
        global->setLogin_devicecd("SN20261212");
        global->setLogin_username(std::string(kOperator));
        global->setLogin_password("123456");
        global->setLogin_sign("10000|" + std::string(pos::GlobleData::kAppVersion) + "|SN20261212|" + kOperator);
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        pos::KLC_TerminalConfig withPrinter;
        withPrinter.isSuportPrinter = true;
        global->setTerminalCap(withPrinter);
    }
    void TearDown() override {
        closeAlerts();
        screen.reset();
        window.reset();
        platform::Application::shared().reset();
        server->stop();
        platform::Clock::setWallOffset({});
        platform::DeviceSettings::setSystemVersion(previousVersion);
        platform::Timeout::setRealTime(false);
        platform::Clock::setTimeScale(1);
    }

    void closeAlerts() {
        // Lets an alert's show animation end before it is dismissed.
        platform::RunLoop::main()->runUntil([] { return false; }, platform::seconds(1));
        auto& stack = pos::ModalAlertViewStack::sharedInstance();
        for (int i = 0; i < 10 && !stack.alertViews().empty(); ++i) {
            auto top = stack.alertViews().back();
            top->dismissAlertView();
            waitFor([&] { return stack.alertViews().empty() || stack.alertViews().back() != top; });
        }
        pos::QueuedAlertView::cleanAllPenddingAlert();
        if (auto current = pos::QueuedAlertView::currentAlertView()) current->dismiss();
        waitFor([&] {
            return stack.alertViews().empty() && !pos::QueuedAlertView::currentAlertView() && !pos::QueuedAlertView::isAnimating();
        });
        settle();
    }
    // The alert titles on screen.
    static bool alertShows(const std::string& title) { return platform::UIDriver::isTextVisible(title); }

    // Shows the tab as the main screen does when switching to it.
    void show() {
        screen = pos::TradsView::create();
        screen->isNeedRefresh = true;
        window = std::make_shared<platform::Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        settle();
    }
    void showLoaded() {
        show();
        ASSERT_TRUE(waitFor([this] { return screen->datas().size() == 10 && !screen->isLoading(); }));
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) platform::RunLoop::main()->runOnce(platform::seconds(0));
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return platform::RunLoop::main()->runUntil(predicate, platform::seconds(kWait));
    }
    // The header's totals arrive on their own request; until its overlay has faded out it
    // covers the screen and takes the taps meant for the rows.
    bool waitForOverlaysGone() {
        return waitFor([&] {
            for (const auto& view : screen->view()->subviews()) {
                auto overlay = std::dynamic_pointer_cast<pos::ProgressOverlay>(view);
                if (overlay && !overlay->isFinished()) return false;
            }
            return true;
        });
    }
    // The list requests received so far (header requests ask for a smaller page).
    std::vector<platform::Json> pageRequests() const {
        std::vector<platform::Json> pages;
        for (const auto& r : server->received()) {
            if (r.path == "/tally/tallyQuery.service" && r.parms && (*r.parms)["limit"] == 10) pages.push_back(*r.parms);
        }
        return pages;
    }
    // Scrolls the list until its last record row is on screen.
    void scrollToLastRecord() {
        settle();
        auto table = screen->table();
        table->scrollToRow({0, static_cast<int>(screen->datas().size()) - 1}, platform::TableViewScrollPosition::Bottom, false);
        table->layoutIfNeeded();
    }
    std::string labelText(platform::View& root, int tag) {
        auto label = std::dynamic_pointer_cast<platform::Label>(root.viewWithTag(tag));
        return label ? label->text() : "(none)";
    }
    // "yyyyMMdd" of the day that many days before today.
    static std::string dayBefore(int days, const char* pattern = "yyyyMMdd") {
        platform::DateComponents noon = platform::Date::now().components();
        noon.hour = 12;
        noon.minute = noon.second = 0;
        return platform::Date::fromComponents(noon)->addingSeconds(-86400.0 * days).format(pattern);
    }

    std::string previousVersion;
    std::unique_ptr<sim::MemberServer> server;
    std::shared_ptr<pos::TradsView> screen;
    std::shared_ptr<platform::Window> window;
};

}  // namespace test
