// The string picker on its sheet: the picture over the veiled screen, what done, cancel and the
// custom buttons report, the clamped first row, and the picker's own lifetime around its fall.
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <string>
#include <vector>

#include "SheetPickerFixture.h"
#include "platform/ui/Device.h"
#include "platform/ui/PickerView.h"
#include "ui/widgets/Pickers/PickerActionSheetVC.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"

using namespace platform;
using pos::AbstractSheetPicker;
using pos::SheetStringPicker;
using pickertest::SheetPickerFixture;

namespace {

// Drives the string picker through its sheet and checks what reaches the caller. Several tests
// raise the sheet with showRecording, which turns the done and cancel callbacks into entries of a
// local Report, end it by a toolbar tap or a direct action call, and watch a weak pointer until
// the picker has let go of itself. Others build the picker by hand to reach custom buttons,
// toolbar layout and target reporting, and one works on the sheet container without a picker.
const std::vector<std::string> kOrderKinds{"化验单号", "条码号", "门诊号"};

// What the callbacks have delivered so far. In showRecording each done adds one entry to both
// vectors, so indexes[n] and values[n] belong together; a test that installs its own done callback
// fills indexes alone.
struct Report {
    std::vector<int64_t> indexes;
    std::vector<std::string> values;
    int cancels = 0;
};

// Shows a sheet over kOrderKinds unless other rows are passed, and returns an owning pointer. A
// caller that stores the result straight in a weak_ptr drops that owner at once, and the picker
// then lives by its own self reference. The callbacks hold report by reference, so it must outlive
// their last call.
std::shared_ptr<SheetStringPicker> showRecording(Report& report, int64_t initial,
                                                 std::optional<SheetStringPicker::Rows> rows =
                                                     SheetStringPicker::rowsFromStrings(kOrderKinds)) {
    return SheetStringPicker::showPickerWithTitle(
        std::string("选择类型"), std::move(rows), initial,
        [&report](SheetStringPicker&, int64_t index, const std::any& value) {
            report.indexes.push_back(index);
            // The description is dereferenced without a check, so an empty value is caught first
            // and recorded as "<nil>".
            report.values.push_back(value.has_value() ? *SheetStringPicker::descriptionOf(value) : "<nil>");
        },
        [&report](SheetStringPicker&) { ++report.cancels; }, std::monostate{});
}

// A target that answers just the action names given at construction and logs what it is sent.
// Built with an empty list it answers to nothing, which makes it the silent target.
class Receiver : public pos::SheetPickerTarget {
public:
    explicit Receiver(std::vector<std::string> answers) : answers_(std::move(answers)) {}
    bool respondsToAction(const std::string& action) const override {
        // The whole name has to match, colons included: "picked:origin:" is not found by
        // "picked:".
        return std::find(answers_.begin(), answers_.end(), action) != answers_.end();
    }
    // Does not ask respondsToAction itself, so a call made without that question would still show
    // up in calls.
    void performAction(const std::string& action, const std::vector<std::any>& arguments) override {
        calls.push_back({action, arguments});
    }
    struct Call {
        std::string action;
        std::vector<std::any> arguments;
    };
    std::vector<Call> calls;

private:
    std::vector<std::string> answers_;
};

class SheetStringPickerTest : public SheetPickerFixture {};

}  // namespace

TEST_F(SheetStringPickerTest, SheetRisesOverTheVeiledScreenOnBothScreenHeights) {
    for (double height : {568.0, 480.0}) {
        // Set before the picker is built, so that the sheet is laid out for this height. The
        // fixture's TearDown puts 568 back.
        Screen::main().setBounds(Rect(0, 0, 320, height));
        Report report;
        auto picker = showRecording(report, 1);
        auto sheet = picker->actionSheet();
        ASSERT_TRUE(sheet && sheet->presented());
        auto sheetWindow = sheet->sheetWindow();
        EXPECT_TRUE(sheetWindow->isKeyWindow());
        EXPECT_EQ(sheetWindow->windowLevel, Window::levelAlert);
        EXPECT_EQ(sheetWindow->bounds().height(), height);
        // The panel's top edge sits 260 points above the screen's bottom, under a half veil.
        Rect panel = sheet->view()->convertRectTo(sheet->view()->bounds(), nullptr);
        // With a panel of 260 the top edge is expected at 308 on the 568 screen and at 220 on the
        // 480 one.
        EXPECT_DOUBLE_EQ(panel.origin.y, height - AbstractSheetPicker::kPanelHeight);
        EXPECT_DOUBLE_EQ(sheet->backgroundColor().alpha, pos::PickerActionSheet::kVeilAlpha);
        EXPECT_TRUE(UIDriver::isTextVisible("选择类型"));
        EXPECT_TRUE(UIDriver::renderScreenToPNG("string_picker_" + std::to_string(static_cast<int>(height)) + ".png"));

        std::weak_ptr<AbstractSheetPicker> weak = picker;
        // From here the test holds the picker only weakly, so the wait below succeeds only if the
        // picker gives up its self reference after the fall.
        picker.reset();
        // Each lock() makes a temporary owner that lasts to the end of the full expression, which
        // keeps the picker alive throughout the tap.
        ASSERT_TRUE(tapItem(*weak.lock(), weak.lock()->doneBarButtonItem));
        ASSERT_TRUE(waitUntilReleased(weak));
        EXPECT_EQ(report.indexes, std::vector<int64_t>{1});
    }
}

TEST_F(SheetStringPickerTest, DoneWithoutMovingTheWheelReportsTheFirstRowAndItsTextOnce) {
    Report report;
    // The returned shared_ptr is a temporary that ends with this statement; the lock on the next
    // line can succeed only if something besides the test holds the picker.
    std::weak_ptr<AbstractSheetPicker> weak = showRecording(report, 0);
    auto picker = weak.lock();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(tapItem(*picker, picker->doneBarButtonItem));
    EXPECT_EQ(report.indexes, std::vector<int64_t>{0});
    EXPECT_EQ(report.values, std::vector<std::string>{"化验单号"});
    // Still held by itself while the sheet falls; gone with its window afterwards.
    auto sheetWindow = picker->actionSheet() ? picker->actionSheet()->sheetWindow() : nullptr;
    // Null comes out both when the picker has dropped its sheet and when the sheet has no window
    // left, so either state passes.
    EXPECT_EQ(sheetWindow, nullptr);
    EXPECT_TRUE(picker->selfReference());
    // The test's own strong pointer would keep weak from expiring, so it has to go before the
    // wait.
    picker.reset();
    ASSERT_TRUE(waitUntilReleased(weak));
    EXPECT_EQ(UIDriver::windowsTopFirst().front(), window);
    // Counted again after the fall, which would expose a second report made late.
    EXPECT_EQ(report.indexes.size(), 1u);
    EXPECT_EQ(report.cancels, 0);
}

TEST_F(SheetStringPickerTest, DoneTappedAgainDuringTheFallReportsNothingMore) {
    Report report;
    std::weak_ptr<AbstractSheetPicker> weak = showRecording(report, 2);
    // The item and its view are held apart from the picker, so the item can still be triggered
    // once the picker is gone.
    auto done = weak.lock()->doneBarButtonItem;
    auto doneView = weak.lock()->toolbar->viewForItem(done.get());
    ASSERT_TRUE(UIDriver::tap(doneView));
    // The sheet is falling; the same button and cancel are tapped while it does.
    ASSERT_TRUE(UIDriver::tap(doneView));
    done->trigger();
    // Dereferencing lock() without a check relies on the picker still holding itself while the
    // sheet falls.
    weak.lock()->cancelBarButtonItem->trigger();
    ASSERT_TRUE(waitUntilReleased(weak));
    // After the picker is gone its items may still be held; a tap then reaches nothing.
    done->trigger();
    EXPECT_EQ(report.indexes, std::vector<int64_t>{2});
    EXPECT_EQ(report.values, std::vector<std::string>{"门诊号"});
    EXPECT_EQ(report.cancels, 0);
}

TEST_F(SheetStringPickerTest, FirstRowBeyondTheListIsKeptInsideIt) {
    // Maps the given first row to the row shown. With three rows the last is 2, so 7 and 3 come
    // down to 2, -4 comes up to 0 and 1 stays; 3 equals the row count and is the nearest value
    // past the end.
    const std::map<int64_t, int64_t> cases{{7, 2}, {3, 2}, {-4, 0}, {1, 1}};
    for (auto [given, shown] : cases) {
        Report report;
        std::weak_ptr<AbstractSheetPicker> weak = showRecording(report, given);
        auto picker = std::static_pointer_cast<SheetStringPicker>(weak.lock());
        auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
        ASSERT_TRUE(wheel);
        EXPECT_EQ(wheel->selectedRow(0), shown) << given;
        picker->actionPickerDone();
        picker.reset();
        ASSERT_TRUE(waitUntilReleased(weak));
        // Stops the test before indexes[0] and values[0] could be read from empty vectors.
        ASSERT_EQ(report.indexes.size(), 1u);
        EXPECT_EQ(report.indexes[0], shown) << given;
        EXPECT_EQ(report.values[0], kOrderKinds[static_cast<size_t>(shown)]) << given;
    }
}

// With no rows there is no range to clamp to: the given 4 comes back unchanged, and its value
// arrives empty, recorded as "<nil>".
TEST_F(SheetStringPickerTest, EmptyListCannotBeTurnedAndReportsTheGivenIndexWithNoValue) {
    Report report;
    std::weak_ptr<AbstractSheetPicker> weak = showRecording(report, 4, SheetStringPicker::Rows{});
    auto wheel = std::dynamic_pointer_cast<PickerView>(weak.lock()->pickerView);
    ASSERT_TRUE(wheel);
    EXPECT_FALSE(wheel->isUserInteractionEnabled());
    EXPECT_FALSE(wheel->showsSelectionIndicator);
    weak.lock()->actionPickerDone();
    ASSERT_TRUE(waitUntilReleased(weak));
    EXPECT_EQ(report.indexes, std::vector<int64_t>{4});
    EXPECT_EQ(report.values, std::vector<std::string>{"<nil>"});
}

TEST_F(SheetStringPickerTest, NumbersShowTheirDecimalText) {
    Report report;
    std::weak_ptr<AbstractSheetPicker> weak = showRecording(report, 1, SheetStringPicker::Rows{10, 20.5, std::string("三十")});
    auto wheel = std::dynamic_pointer_cast<PickerView>(weak.lock()->pickerView);
    ASSERT_TRUE(wheel);
    // The temporary owner is gone after this line. The raw pointer stays valid because the picker
    // holds itself until the hide below has run its course.
    auto* picker = static_cast<SheetStringPicker*>(weak.lock().get());
    // The second argument is the row and the third the component, so the three calls walk down a
    // single wheel.
    EXPECT_EQ(picker->titleForRow(*wheel, 0, 0), "10");
    EXPECT_EQ(picker->titleForRow(*wheel, 1, 0), "20.5");
    EXPECT_EQ(picker->titleForRow(*wheel, 2, 0), "三十");
    weak.lock()->hidePickerWithCancelAction();
    ASSERT_TRUE(waitUntilReleased(weak));
    EXPECT_EQ(report.cancels, 1);
}

TEST_F(SheetStringPickerTest, BlockButtonClosesTheSheetBeforeItsBlockRuns) {
    Report report;
    // initWithTitle leaves the sheet closed, which gives room to add the custom button before
    // showSheetPicker.
    auto picker = SheetStringPicker::initWithTitle(std::nullopt, SheetStringPicker::rowsFromStrings(kOrderKinds), 0,
                                                   nullptr, nullptr, std::monostate{});
    // The block reaches the picker through this pointer, as picker itself is already reset when
    // the button is tapped.
    std::weak_ptr<AbstractSheetPicker> weak = picker;
    bool sheetWasFalling = false;
    int runs = 0;
    picker->addCustomButtonWithTitleActionBlock("清除", [&] {
        ++runs;
        auto self = weak.lock();
        // Records the state at the moment the block runs: already dismissing and without its sheet
        // means that closing came first. The flag is checked after the release.
        sheetWasFalling = self && self->isDismissing() && !self->actionSheet();
    });
    picker->showSheetPicker();
    // Index 0 is the cancel item, so the first custom button stands at 1.
    auto item = picker->toolbar->items()[1];
    picker.reset();
    ASSERT_TRUE(UIDriver::tap(weak.lock()->toolbar->viewForItem(item.get())));
    // A second press during the fall must not run the block again; runs stays at 1.
    item->trigger();
    ASSERT_TRUE(waitUntilReleased(weak));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sheetWasFalling);
}

TEST_F(SheetStringPickerTest, ValueButtonTurnsTheWheelAndLeavesTheSheetOpen) {
    Report report;
    auto picker = SheetStringPicker::initWithTitle(std::string("类型"), SheetStringPicker::rowsFromStrings(kOrderKinds),
                                                   0, [&](SheetStringPicker&, int64_t i, const std::any&) {
                                                       report.indexes.push_back(i);
                                                   },
                                                   nullptr, std::monostate{});
    // The value is the row to turn to: 2 selects the third entry of kOrderKinds.
    picker->addCustomButtonWithTitleValue("门诊", std::any(2));
    picker->showSheetPicker();
    picker->toolbar->items()[1]->trigger();
    EXPECT_TRUE(picker->actionSheet() && picker->actionSheet()->presented());
    EXPECT_EQ(std::dynamic_pointer_cast<PickerView>(picker->pickerView)->selectedRow(0), 2);
    EXPECT_EQ(picker->selectedIndex, 2);
    picker->actionPickerDone();
    // Done reports the row set by the button, 2, and not the 0 the picker was opened with.
    EXPECT_EQ(report.indexes, std::vector<int64_t>{2});
}

TEST_F(SheetStringPickerTest, ToolbarHoldsCancelCustomItemsTitleAndDone) {
    struct Case {
        bool cancel;
        bool title;
        std::vector<std::string> expected;
    };
    // Cancel comes first when present, then the custom item. A title is set between two flexible
    // spaces; without one a single space remains and keeps done at the far end.
    const std::vector<Case> cases{
        {true, true, {"取消", "A", "space", "title", "space", "完成"}},
        {false, true, {"A", "space", "title", "space", "完成"}},
        {true, false, {"取消", "A", "space", "完成"}},
    };
    for (const auto& c : cases) {
        auto picker = SheetStringPicker::initWithTitle(c.title ? std::optional<std::string>("一个很长很长很长很长很长很长的标题文字")
                                                               : std::nullopt,
                                                       SheetStringPicker::rowsFromStrings(kOrderKinds), 0, nullptr,
                                                       nullptr, std::monostate{});
        if (!c.cancel) picker->setCancelButton(nullptr);
        picker->addCustomButtonWithTitleValue("A", std::any(1));
        // Builds the bar directly, so its order can be read without raising a sheet.
        auto bar = picker->createPickerToolbarWithTitle(picker->title);
        std::vector<std::string> seen;
        for (auto& item : bar->items()) {
            // Spaces are told by their system item and the title by its custom view; what remains
            // is named by the text it displays.
            if (item->systemItem == BarButtonSystemItem::FlexibleSpace) seen.push_back("space");
            else if (item->customView) {
                seen.push_back("title");
                // The long text must not stretch the title: its view keeps the fixed width.
                EXPECT_EQ(item->customView->frame().width(), AbstractSheetPicker::kTitleWidth);
            } else seen.push_back(item->displayTitle());
        }
        EXPECT_EQ(seen, c.expected);
        picker->dismissPicker();
    }
}

TEST_F(SheetStringPickerTest, TargetGetsIndexAndOriginAndANonAnsweringTargetGetsNothing) {
    auto origin = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto answering = std::make_shared<Receiver>(std::vector<std::string>{"picked:origin:", "cancelled:"});
    auto picker = SheetStringPicker::showPickerWithTitle(std::string("t"), SheetStringPicker::rowsFromStrings(kOrderKinds),
                                                         1, answering, "picked:origin:", "cancelled:", origin);
    picker->actionPickerDone();
    ASSERT_EQ(answering->calls.size(), 1u);
    // any_cast throws unless the stored type is exactly int64_t, so this line pins the argument's
    // type as well as its value.
    EXPECT_EQ(std::any_cast<int64_t>(answering->calls[0].arguments[0]), 1);
    EXPECT_EQ(std::any_cast<std::shared_ptr<View>>(answering->calls[0].arguments[1]), origin);

    auto silent = std::make_shared<Receiver>(std::vector<std::string>{});
    std::weak_ptr<AbstractSheetPicker> weak = SheetStringPicker::showPickerWithTitle(
        std::string("t"), SheetStringPicker::rowsFromStrings(kOrderKinds), 1, silent, "picked:origin:", "", origin);
    weak.lock()->actionPickerDone();
    ASSERT_TRUE(waitUntilReleased(weak));
    // A target that denies the action must not be called at all, and the picker still has to close
    // and release itself.
    EXPECT_TRUE(silent->calls.empty());

    auto cancelPicker = SheetStringPicker::showPickerWithTitle(
        std::string("t"), SheetStringPicker::rowsFromStrings(kOrderKinds), 0, answering, "picked:origin:", "cancelled:", origin);
    cancelPicker->actionPickerCancel();
    // The done call from the first picker is still in the list, so the cancel is the second entry.
    ASSERT_EQ(answering->calls.size(), 2u);
    EXPECT_EQ(answering->calls[1].action, "cancelled:");
}

TEST_F(SheetStringPickerTest, TurningToASupportedOrientationClosesWithoutReporting) {
    Report report;
    std::weak_ptr<AbstractSheetPicker> weak = showRecording(report, 0);
    // Narrowed to portrait so that one of the two turns below is supported and the other is not.
    weak.lock()->supportedInterfaceOrientations = MaskPortrait;
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    // The orientation is set first and the notification posted after it, so a picker that looks at
    // the device on being notified finds the new value.
    NotificationCenter::defaultCenter().post(Application::willChangeStatusBarOrientationNotification);
    // Landscape lies outside the mask, so this notification leaves the sheet open; the same one
    // after the return to portrait closes it.
    EXPECT_FALSE(weak.lock()->isDismissing());
    Device::current().setOrientation(DeviceOrientation::Portrait);
    NotificationCenter::defaultCenter().post(Application::willChangeStatusBarOrientationNotification);
    ASSERT_TRUE(waitUntilReleased(weak));
    EXPECT_TRUE(report.indexes.empty());
    EXPECT_EQ(report.cancels, 0);
}

TEST_F(SheetStringPickerTest, ContainerHandedANewSheetLetsTheOldOneFallFirst) {
    auto first = pos::PickerActionSheet::initWithView(std::make_shared<View>(Rect(0, 0, 320, 260)));
    auto second = pos::PickerActionSheet::initWithView(std::make_shared<View>(Rect(0, 0, 320, 260)));
    first->showInContainerView();
    auto container = first->actionSheetContainer();
    ASSERT_TRUE(first->presented());
    // A single call has to do the whole exchange: the first sheet is no longer presented, the
    // second one is, and the container holds the second.
    container->setActionSheet(second);
    EXPECT_FALSE(first->presented());
    EXPECT_TRUE(second->presented());
    EXPECT_EQ(container->actionSheet(), second);
    // Rules out that the second sheet moves into the window of the first, which may still be
    // falling.
    EXPECT_NE(first->sheetWindow(), second->sheetWindow());
}
