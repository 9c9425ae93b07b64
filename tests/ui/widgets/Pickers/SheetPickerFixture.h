#pragma once
// What the sheet picker tests share: a key window with a screen under the sheet, the clock
// shortened for the sheet's slides, and taps on the toolbar's items.
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/Pickers/AbstractSheetPicker.h"
#include "ui/widgets/Pickers/PickerActionSheet.h"

namespace pickertest {

class SheetPickerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Application::shared().reset();
        platform::Clock::setTimeScale(0.05);
        window = std::make_shared<platform::Window>();
        auto root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        root->view()->setBackgroundColor(platform::Color::rgb255(40, 120, 200));
        auto label = std::make_shared<platform::Label>(platform::Rect(20, 100, 280, 40));
        label->setText("化验单类型");
        root->view()->addSubview(label);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        platform::Application::shared().reset();
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 568));
        platform::Clock::setTimeScale(1);
    }
    // Taps the toolbar item as a finger would, through the sheet window's hit testing.
    static bool tapItem(pos::AbstractSheetPicker& picker, const std::shared_ptr<platform::BarButtonItem>& item) {
        auto view = picker.toolbar ? picker.toolbar->viewForItem(item.get()) : nullptr;
        return view && platform::UIDriver::tap(view);
    }
    static bool waitUntil(const std::function<bool()>& predicate) {
        return testsupport::runUntilReal(predicate, std::chrono::seconds(30));
    }
    // Lets the sheet's fall end: the picker has let go of itself once nothing else holds it.
    static bool waitUntilReleased(const std::weak_ptr<pos::AbstractSheetPicker>& weak) {
        return waitUntil([&] { return weak.expired(); });
    }
    std::shared_ptr<platform::Window> window;
};

}  // namespace pickertest
