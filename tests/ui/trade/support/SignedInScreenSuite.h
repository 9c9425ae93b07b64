#pragma once
// A trade screen in a headless key window, on a terminal signed in to the payment host (see
// SignedInSuite) and logged in to an emulated member system the suite shares.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "net/http/MemberSystemManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sim/member/MemberServer.h"
#include "tests/trade/engine/support/SignedInSuite.h"
#include "tests/ui/trade/support/ScreenFixture.h"

namespace test {

class SignedInScreenSuite : public trade_test::SignedInSuite {
protected:
    static void SetUpTestSuite() {
        SignedInSuite::SetUpTestSuite();
        sim::MemberServer::Options options;
        options.port = 0;  // any free port: other test binaries run at the same time
        member = new sim::MemberServer(options);
        ASSERT_TRUE(member->start());
        pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", member->port());
    }
    static void TearDownTestSuite() {
        member->stop();
        delete member;
        SignedInSuite::TearDownTestSuite();
    }

    void SetUp() override {
        SignedInSuite::SetUp();
        platform::Application::shared().reset();
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        pos::HostSettings::shared().setTradePort(host.trade().port());
        pos::GlobleData::sharedInstance()->setDeviceInfo(
            pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1));
    }
    void TearDown() override {
        platform::Application::shared().reset();
        pos::HostSettings::shared().reset();
    }

    // A new key window that the overlay prompts take as the main one, showing root if given.
    void openWindow(const std::shared_ptr<platform::ViewController>& root = nullptr) {
        window = std::make_shared<platform::Window>();
        if (root) window->setRootViewController(root);
        window->makeKeyAndVisible();
        delegate->window = window;
        platform::Application::shared().setDelegate(delegate);
    }
    void render(const std::string& name) { EXPECT_TRUE(platform::UIDriver::renderToPNG(name, window)); }

    static inline sim::MemberServer* member = nullptr;
    std::shared_ptr<WindowDelegate> delegate = std::make_shared<WindowDelegate>();
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<platform::Window> window;
};

}  // namespace test
