#pragma once
// The amount keypad screen at the root of a navigation stack, over a reader without the
// signature pad, so that a sale asks for the signature on the phone.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/PayView.h"

namespace test {

class KeypadSaleSuite : public SignedInScreenSuite {
protected:
    sim::ReaderCommandHandler::Config readerConfig() const override {
        sim::ReaderCommandHandler::Config config;
        config.capabilities &= static_cast<uint8_t>(~sim::ReaderCommandHandler::kSignatureBit);
        return config;
    }

    void SetUp() override {
        SignedInScreenSuite::SetUp();
        auto globals = pos::GlobleData::sharedInstance();
        globals->setMemeberShipQuota(std::nullopt);
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        pay = std::make_shared<pos::PayView>();
        navigation = std::make_shared<platform::NavigationController>(pay);
        openWindow(navigation);
        window->layoutIfNeeded();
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
    // Taps the keys of a number pad through the window.
    static void tapKeys(const std::vector<std::shared_ptr<platform::Button>>& pad, const std::string& keys) {
        for (char k : keys) {
            for (const auto& button : pad) {
                if (pos::NumberKey::keyForTag(button->tag()) != std::string(1, k)) continue;
                ASSERT_TRUE(platform::UIDriver::tap(button));
            }
        }
    }

    std::shared_ptr<pos::PayView> pay;
};

}  // namespace test
