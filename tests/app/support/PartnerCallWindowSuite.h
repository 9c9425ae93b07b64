#pragma once
// The app launched at its log-in in the desktop window on the shared virtual display, with a
// partner app installed that can call it: for tests that send a partner's call over what a
// screen shows and then click and type through the window's event queue. A test that cannot
// open a window here is skipped; one that leaves the reader held fails at its end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "core/GlobleData.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "sim/partner/PartnerApp.h"
#include "tests/support/DesktopClicks.h"
#include "tests/support/DesktopWindowSession.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"

namespace apptest {

template <typename Param>
class PartnerCallWindowSuite : public ::testing::TestWithParam<Param> {
protected:
    // Starts the app with `settings`: `beforeLaunch` runs once the app is reset and before its
    // delegate launches (peers a screen needs), `afterLaunch` once it has launched.
    void startApp(const pos::AppSettings& settings, const std::function<void()>& beforeLaunch = {},
                  const std::function<void()>& afterLaunch = {}) {
        if (const auto why = testsupport::whyNoDesktopWindow()) GTEST_SKIP() << *why;
        platform::Application::shared().reset();
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        auto global = pos::GlobleData::sharedInstance();
        global->setCallinParameter(std::nullopt);
        global->setHasLogin(false);
        if (beforeLaunch) beforeLaunch();
        delegate = std::make_shared<pos::AppDelegate>(settings);
        platform::Application::shared().setDelegate(delegate);
        ASSERT_TRUE(platform::Application::shared().launch());
        if (afterLaunch) afterLaunch();
        partner.install();
        desktop = platform::DesktopWindow::open(1.0);
        ASSERT_TRUE(desktop);
    }
    // Ends the app; `afterReset` stops what `startApp` was given to start.
    void endApp(const std::function<void()>& afterReset = {}) {
        desktop.reset();
        if (auto* responder = platform::Responder::firstResponder()) responder->resignFirstResponder();
        platform::Application::shared().reset();
        if (afterReset) afterReset();
        pos::GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        delegate.reset();  // a call it took holds the reader until it goes
        EXPECT_FALSE(pos::ReaderHold::isHeld()) << "the test left the reader held";
    }

    // The log-in, once it stands in the centre.
    std::shared_ptr<pos::LoginView> shownLogin() const {
        auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(
            delegate->mainController()->centerViewController());
        auto login = navigation ? std::dynamic_pointer_cast<pos::LoginView>(navigation->topViewController()) : nullptr;
        return login && login->appearance() == platform::ViewController::Appearance::Appeared ? login : nullptr;
    }
    // A click on the log-in's name field, once it can be reached, reaches it.
    void expectTheLogInTakesAClick(pos::LoginView& login, std::chrono::steady_clock::duration bound) {
        std::optional<platform::Point> name;
        ASSERT_TRUE(testsupport::waitTakingEvents(
            *desktop, [&] { return (name = platform::DesktopWindow::touchPointOf(*login.loginName())).has_value(); },
            bound))
            << "the log-in cannot be clicked after the call";
        testsupport::click(*desktop, *name);
        EXPECT_TRUE(testsupport::waitTakingEvents(
            *desktop, [&] { return login.loginName()->isFirstResponder(); }, bound))
            << "a click on the log-in's name field did not reach it";
    }

    sim::PartnerApp partner;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::unique_ptr<platform::DesktopWindow> desktop;
};

}  // namespace apptest
