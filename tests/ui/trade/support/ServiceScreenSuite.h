#pragma once
// A service screen pushed onto a navigation stack over a plain root, on a terminal signed in
// to the payment host, with the quota text the test gives.
#include <memory>
#include <optional>
#include <string>

#include "core/GlobleData.h"
#include "core/MemberShipQuota.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/ReaderHold.h"

namespace test {

class ServiceScreenSuite : public SignedInScreenSuite {
protected:
    void SetUp() override {
        SignedInScreenSuite::SetUp();
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        root = std::make_shared<platform::ViewController>();
        navigation = std::make_shared<platform::NavigationController>(root);
        openWindow(navigation);
        window->layoutIfNeeded();
    }
    void TearDown() override {
        pos::GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        SignedInScreenSuite::TearDown();
    }

    static void setQuota(const std::string& quotaText) {
        pos::GlobleData::sharedInstance()->setMemeberShipQuota(pos::MemberShipQuota(quotaText));
    }
    // Pushes a scene of storyboard "Other" and waits until it has appeared.
    template <typename Screen>
    std::shared_ptr<Screen> open(const std::string& scene) {
        auto controller = platform::Storyboard::named("Other")->instantiateViewController(scene);
        navigation->pushViewController(controller, false);
        return waitForScreen<Screen>();
    }
    // The screen on top of the navigation once it has appeared, or null at the time-out.
    template <typename Screen>
    std::shared_ptr<Screen> waitForScreen() {
        std::shared_ptr<Screen> found;
        trade_test::runUntil([&] {
            found = std::dynamic_pointer_cast<Screen>(navigation->topViewController());
            return found && found->appearance() == platform::ViewController::Appearance::Appeared;
        });
        return found;
    }
    // Lets posted work and finished transitions run.
    static void settle() {
        for (int i = 0; i < 5; ++i) platform::RunLoop::main()->runOnce(platform::seconds(0));
    }
    // Types the keys one by one, as the keyboard does.
    static void type(platform::TextField& field, const std::string& keys) {
        for (char key : keys) field.insertText(std::string(1, key));
    }

    std::shared_ptr<platform::ViewController> root;
};

}  // namespace test
