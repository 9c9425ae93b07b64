// Alerts, pickers, toolbars, text views, gestures and the keyboard, driven headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardKeys.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"

using namespace platform;

namespace {

// Puts an empty screen in a key window before each test, so that views added to root can be found
// and touched through UIDriver or the window. The members keep the screen and its views alive
// until after the test body, longer than the body's local delegates; several tests therefore
// detach their delegate before they return.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        root = std::make_shared<ViewController>();
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The first responder is shared by the whole process, so editing is ended before the
        // application is reset and does not carry over into the next test.
        if (auto* r = Responder::firstResponder()) r->resignFirstResponder();
        Application::shared().reset();
        // LongPressBeginsAfterItsDurationOnTheClock changes the scale, which would otherwise stay
        // in force for later tests.
        Clock::setTimeScale(1);
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

// A single wheel of six rows, so the last row is 5. The rows reported to the delegate are kept in
// order in chosen, which lets a test tell a reported spin from a silent selection.
class Fruits : public PickerViewDataSource, public PickerViewDelegate {
public:
    int numberOfComponents(PickerView&) override { return 1; }
    int numberOfRows(PickerView&, int) override { return static_cast<int>(names.size()); }
    std::string titleForRow(PickerView&, int row, int) override { return names[row]; }
    void didSelectRow(PickerView&, int row, int) override { chosen.push_back(row); }
    std::vector<std::string> names{"条码", "订单号", "卡号", "手机号", "身份证", "其他"};
    std::vector<int> chosen;
};

// The on-screen keys now shown, by title.
std::map<std::string, std::shared_ptr<Button>> shownKeys() {
    std::map<std::string, std::shared_ptr<Button>> keys;
    const auto area = UIDriver::findByClass("KeyboardKeys");
    // Without a keyboard on the screen the map is empty.
    if (area.empty()) return keys;
    const auto isKey = [](View& v) { return dynamic_cast<Button*>(&v) != nullptr; };
    // The search starts at the keyboard's own area, so buttons of the screen or of an accessory
    // bar outside it are not counted as keys.
    for (const auto& view : UIDriver::findAll(isKey, area.front().get())) {
        auto key = std::static_pointer_cast<Button>(view);
        // Keys are stored by title, so two keys with the same title would leave one entry and show
        // up as a missing title in the comparisons.
        keys[key->currentTitle()] = key;
    }
    return keys;
}

// A std::map is walked in the order of its keys, so the titles come out sorted and can be compared
// directly with what sortedKeys returns.
std::vector<std::string> titlesOf(const std::map<std::string, std::shared_ptr<Button>>& keys) {
    std::vector<std::string> titles;
    for (const auto& [title, key] : keys) titles.push_back(title);
    return titles;
}

// Builds an expected key list: each character becomes a title of one byte, so characters must be
// ASCII, and the named keys are sorted in among them. The vector is taken by value because it is
// extended and sorted in place.
std::vector<std::string> sortedKeys(const std::string& characters, std::vector<std::string> named) {
    for (char c : characters) named.emplace_back(1, c);
    std::sort(named.begin(), named.end());
    return named;
}

// For example, padKeys(".") gives the ten digits, the point, backspace and return, 13 titles in
// all.
std::vector<std::string> padKeys(const std::string& corner) {
    return sortedKeys("1234567890" + corner, {KeyboardKeys::kBackspace, KeyboardKeys::kReturn});
}

// Every key inside the keyboard's area and clear of every other key, so each takes its taps.
void expectKeysApart(const std::map<std::string, std::shared_ptr<Button>>& keys) {
    const Rect area = Keyboard::window()->bounds();
    for (auto a = keys.begin(); a != keys.end(); ++a) {
        // A frame is relative to the key's own parent, so the bounds are converted before they are
        // compared with the window's area or with another key.
        const Rect frame = a->second->convertRectTo(a->second->bounds(), nullptr);
        EXPECT_TRUE(area.contains(frame)) << a->first;
        EXPECT_GT(frame.width(), 20) << a->first;
        // Starting after a compares each pair once; a pad of 13 keys gives 13 * 12 / 2 = 78 pairs.
        for (auto b = std::next(a); b != keys.end(); ++b)
            EXPECT_TRUE(frame.intersection(b->second->convertRectTo(b->second->bounds(), nullptr)).isEmpty())
                << a->first << " overlaps " << b->first;
    }
}

// The pad's grid: 0 under 8, backspace under 9, the corner keys under 7, return below them all.
void expectPadGrid(const std::map<std::string, std::shared_ptr<Button>>& keys, const std::string& corner) {
    // The lookup throws when a title is missing, so a pad that lacks a key fails here as well. The
    // frames are compared unconverted, which needs the keys to share one parent view.
    auto frameOf = [&](const std::string& title) { return keys.at(title)->frame(); };
    // Each pair is a key and the one right below it, so the pairs chain into the columns 2-5-8-0
    // and 3-6-9-backspace. The left column stops at 7, because what lies under it depends on the
    // corner keys.
    const std::vector<std::pair<std::string, std::string>> columns{
        {"1", "4"}, {"4", "7"}, {"2", "5"}, {"5", "8"}, {"8", "0"},
        {"3", "6"}, {"6", "9"}, {"9", KeyboardKeys::kBackspace}};
    for (const auto& [above, below] : columns) {
        EXPECT_DOUBLE_EQ(frameOf(above).midX(), frameOf(below).midX()) << above << " over " << below;
        EXPECT_LT(frameOf(above).maxY(), frameOf(below).minY()) << above << " over " << below;
    }
    EXPECT_DOUBLE_EQ(frameOf("0").midY(), frameOf(KeyboardKeys::kBackspace).midY());
    // The corner keys together stay within the width of 7: three of them for "+*#", one for ".",
    // and with an empty string the loop checks nothing.
    for (const char c : corner) {
        const std::string key(1, c);
        EXPECT_GE(frameOf(key).minX(), frameOf("7").minX()) << key;
        EXPECT_LE(frameOf(key).maxX(), frameOf("7").maxX()) << key;
        EXPECT_DOUBLE_EQ(frameOf(key).midY(), frameOf("0").midY()) << key;
    }
    EXPECT_GT(frameOf(KeyboardKeys::kReturn).minY(), frameOf("0").maxY());
}

}  // namespace

TEST_F(ControlsTest, AlertButtonRunsItsHandlerThenDismisses) {
    auto alert = AlertController::create("提示", "打印机缺纸，请添加打印纸后，按重新打印键进行打印", AlertControllerStyle::Alert);
    std::vector<std::string> pressed;
    alert->addAction(AlertAction::withTitle("取消打印", AlertActionStyle::Default, [&](AlertAction& a) { pressed.push_back(a.title); }));
    alert->addAction(AlertAction::withTitle("重新打印", AlertActionStyle::Default, [&](AlertAction& a) { pressed.push_back(a.title); }));
    root->presentViewController(alert, false);
    EXPECT_TRUE(UIDriver::isTextVisible("打印机缺纸，请添加打印纸后，按重新打印键进行打印"));
    // The buttons' titles are read as one line, joined by " | " in the order in which the actions
    // were added.
    EXPECT_TRUE(UIDriver::isTextVisible("取消打印 | 重新打印"));
    ASSERT_TRUE(UIDriver::pressAlertButton("重新打印"));
    EXPECT_EQ(pressed, std::vector<std::string>{"重新打印"});
    // The alert remembers the action that was run, so it can still be asked after the press.
    EXPECT_EQ(alert->executedAction()->title, "重新打印");
    // A second tap during the dismissal does nothing.
    UIDriver::pressAlertButton("取消打印");
    EXPECT_EQ(pressed.size(), 1u);
    // What the handler presents replaces the alert at once.
    auto next = std::make_shared<ViewController>();
    // Presented while the alert may still be going away; root must then report the new controller
    // and the alert's buttons must be gone from the screen.
    root->presentViewController(next, false);
    EXPECT_EQ(root->presentedViewController(), next);
    EXPECT_FALSE(UIDriver::isTextVisible("重新打印"));
}

TEST_F(ControlsTest, PickerShowsRowsAroundTheSelectionAndReportsSpins) {
    auto picker = std::make_shared<PickerView>();
    Fruits fruits;
    picker->dataSource = &fruits;
    picker->delegate = &fruits;
    root->view()->addSubview(picker);
    picker->selectRow(4, 0);
    EXPECT_TRUE(fruits.chosen.empty());  // code selection is silent
    EXPECT_EQ(picker->selectedRow(0), 4);
    // Row 0 is four rows away from the selected row 4, while row 5 is its neighbour. Views exist
    // for the rows around the selection, so viewForRow can give null for a valid row.
    EXPECT_EQ(picker->viewForRow(0, 0), nullptr);  // far from the selection: no view
    EXPECT_NE(picker->viewForRow(5, 0), nullptr);
    picker->spinToRow(9, 0);  // clamped to the last row
    // The list holds just this one entry, so the earlier selectRow left no trace in it.
    EXPECT_EQ(fruits.chosen, std::vector<int>{5});
    // A drag of two rows upwards moves the wheel down two rows.
    picker->selectRow(1, 0);
    // A row is 32 points high, so 64 points upwards are two rows, from row 1 to row 3.
    UIDriver::panView(picker, {0, -64});
    EXPECT_EQ(picker->selectedRow(0), 3);
    EXPECT_EQ(fruits.chosen.back(), 3);
    // The picker has one component, so asking for the selection of component 3 gives -1.
    EXPECT_EQ(picker->selectedRow(3), -1);
    // A tap on a row below or above the middle chooses that row.
    for (int row : {4, 2}) {
        // The wheel stands at row 3 after the drag, so row 4 is tapped one below the middle. That
        // puts 4 in the middle, and row 2 is then tapped two above it.
        ASSERT_TRUE(UIDriver::tap(picker->viewForRow(row, 0))) << row;
        EXPECT_EQ(picker->selectedRow(0), row);
        EXPECT_EQ(fruits.chosen.back(), row);
    }
}

TEST_F(ControlsTest, DatePickerComposesTheDateFromItsWheels) {
    auto picker = std::make_shared<DatePicker>();
    // The zone is named here and in every conversion below, so the expected day does not depend on
    // the zone of the machine that runs the test.
    picker->timeZone = "Asia/Shanghai";
    picker->setMode(DatePickerMode::Date);
    auto jan31 = *platform::Date::fromComponents({2026, 1, 31, 10, 0, 0, 0}, "Asia/Shanghai");
    picker->setDate(jan31);
    int changes = 0;
    picker->addTarget(this, [&](Control&) { ++changes; }, ValueChanged);
    // Wheel 1 holds the months, counted from row 0, so row 1 is February.
    picker->pickerView()->spinToRow(1, 1);  // February: the 31st falls back to the 28th
    auto c = picker->date().components("Asia/Shanghai");
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 28);
    // The month and the day both changed, yet the picker sends a single event for the spin.
    EXPECT_EQ(changes, 1);
    picker->maximumDate = jan31;
    // Row 2 is March, which lies after the maximum of 31 January, so the picker falls back to the
    // maximum itself, time of day included.
    picker->pickerView()->spinToRow(2, 1);
    EXPECT_EQ(picker->date(), jan31);  // held at the maximum
    picker->setMode(DatePickerMode::CountDownTimer);
    // Set before the spins, because it decides what a minute row means: with steps of 5, row 3 is
    // 15 minutes.
    picker->setMinuteInterval(5);
    picker->pickerView()->spinToRow(1, 0);
    picker->pickerView()->spinToRow(3, 1);
    // Row 1 of the hour wheel is 3600 seconds and row 3 of the minute wheel is 900, together 4500.
    EXPECT_EQ(picker->countDownDuration(), 3600 + 15 * 60);
}

TEST_F(ControlsTest, ToolbarItemsTriggerAndFlexibleSpacesShareTheWidth) {
    auto bar = std::make_shared<Toolbar>(Rect(0, 0, 320, 44));
    int done = 0, cancel = 0;
    auto cancelItem = BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [&](BarButtonItem&) { ++cancel; });
    auto doneItem = BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [&](BarButtonItem&) { ++done; });
    bar->setItems({cancelItem, BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), doneItem});
    root->view()->addSubview(bar);
    // The items get their frames during layout, so it is forced before the frames are read.
    window->layoutIfNeeded();
    auto left = bar->viewForItem(cancelItem.get()), right = bar->viewForItem(doneItem.get());
    EXPECT_LT(left->frame().maxX(), 120);
    // The single flexible space takes the width that the two items leave, which pushes the last
    // one to 8 points from the bar's right edge: 320 - 8 = 312.
    EXPECT_NEAR(right->frame().maxX(), 312, 1);
    // The system items bring their own titles: 完成 for Done and 取消 for Cancel.
    UIDriver::tapText("完成");
    UIDriver::tapText("取消");
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cancel, 1);
    doneItem->enabled = false;
    // Calling trigger directly goes past the bar's button, so this shows that the item itself
    // honours enabled.
    doneItem->trigger();
    EXPECT_EQ(done, 1);
}

TEST_F(ControlsTest, KeyboardShowsWithTheAccessoryAndHidesOnResign) {
    auto field = std::make_shared<TextField>(Rect(10, 100, 200, 30));
    auto accessory = std::make_shared<Toolbar>(Rect(0, 0, 320, 44));
    int next = 0;
    accessory->setItems({BarButtonItem::withTitle("下一项", BarButtonItemStyle::Plain, [&](BarButtonItem&) { ++next; })});
    field->setInputAccessoryView(accessory);
    root->view()->addSubview(field);
    std::vector<std::string> seen;
    auto& nc = NotificationCenter::defaultCenter();
    auto t1 = nc.addObserver(Keyboard::willShowNotification, nullptr, [&](const Notification& n) {
        seen.push_back("show");
        // The window is 568 high, the keys take 216 and the accessory 44, so the announced frame
        // is 260 high and starts at 308. The lookup and the cast both throw if the notification
        // lacks the key or carries another type.
        EXPECT_EQ(std::any_cast<Rect>(n.userInfo.at(Keyboard::frameEndKey)), Rect(0, 568 - 216 - 44, 320, 260));
    });
    auto t2 = nc.addObserver(Keyboard::didHideNotification, nullptr, [&](const Notification&) { seen.push_back("hide"); });
    UIDriver::tap(field);
    EXPECT_TRUE(Keyboard::isVisible());
    EXPECT_TRUE(UIDriver::pressAlertButton("下一项"));  // the accessory lives in the keyboard's window
    EXPECT_EQ(next, 1);
    // Editing is ended from the root view, which has to find the field among its subviews and make
    // it resign.
    root->view()->endEditing(true);
    EXPECT_FALSE(Keyboard::isVisible());
    EXPECT_EQ(seen, (std::vector<std::string>{"show", "hide"}));
    // The handlers capture locals by reference, so they are removed before those locals go out of
    // scope.
    nc.removeObserver(t1);
    nc.removeObserver(t2);
}

TEST_F(ControlsTest, TextViewEditsThroughItsDelegate) {
    struct Delegate : TextViewDelegate {
        bool textViewShouldChangeText(TextView&, TextRange r, const std::string& s) override {
            // An entry reads location+length=text: "2+0=!" is an insertion of "!" at position 2
            // that replaces nothing.
            log.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + "=" + s);
            // The delegate refuses exactly the text "!", so that insertion is logged but must not
            // reach the view.
            return s != "!";
        }
        void textViewDidChange(TextView& v) override { texts.push_back(v.text()); }
        std::vector<std::string> log, texts;
    } delegate;
    auto view = std::make_shared<TextView>(Rect(0, 100, 300, 100));
    view->setDelegate(&delegate);
    root->view()->addSubview(view);
    UIDriver::tap(view);
    ASSERT_TRUE(view->isFirstResponder());
    view->insertText("意见");
    // The position reported here is 2 although 意见 takes six bytes in UTF-8, so ranges count
    // characters and not bytes.
    view->insertText("!");
    view->insertText("\n好");
    // The text is four characters long at this point, so deleting the last one asks for the range
    // 3+1 with an empty replacement.
    view->deleteBackward();
    EXPECT_EQ(view->text(), "意见\n");
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"0+0=意见", "2+0=!", "2+0=\n好", "3+1="}));
    // Four changes were asked for and one was refused; the refused one reports no change.
    EXPECT_EQ(delegate.texts.size(), 3u);
    view->resignFirstResponder();
    // The delegate is a local and goes away before the view does, so it is detached once editing
    // has ended.
    view->setDelegate(nullptr);
}

// A screen that ends editing on any tap (to close the keyboard) still lets a tap on its text
// view start editing it, once; a tap beside it, or on a text view that cannot be edited, is
// the screen's and ends editing.
TEST_F(ControlsTest, ATapOnATextViewStartsEditingAheadOfTheScreensTap) {
    struct Begins : TextViewDelegate {
        void textViewDidBeginEditing(TextView&) override { ++count; }
        int count = 0;
    } begins;
    auto editable = std::make_shared<TextView>(Rect(10, 100, 300, 100));
    editable->setDelegate(&begins);
    auto readOnly = std::make_shared<TextView>(Rect(10, 220, 300, 100));
    readOnly->editable = false;
    root->view()->addSubview(editable);
    root->view()->addSubview(readOnly);
    int screenTaps = 0;
    // The recognizer sits on the root view, above both text views, so it could take any tap on the
    // screen. The count shows which taps it was given.
    auto endEditing = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) {
        ++screenTaps;
        root->view()->endEditing(true);
    });
    root->view()->addGestureRecognizer(endEditing);

    // One tap at a point in the window, with the editing state before and after it and the number
    // of times the screen's own recognizer must fire.
    struct Case {
        const char* name;
        Point at;
        bool editingBefore;
        bool editingAfter;
        int screenTaps;
    };
    // The editable view covers y from 100 to 200 and the read-only one from 220 to 320, so 150 and
    // 130 hit the first, 270 the second, and 420 lies below both.
    const Case cases[] = {
        {"the text view", {160, 150}, false, true, 0},
        {"the text view while editing", {100, 130}, true, true, 0},
        {"a text view that cannot be edited", {160, 270}, true, false, 1},
        {"beside the text views", {160, 420}, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screenTaps = 0;
        begins.count = 0;
        // Each case sets the focus in code, so it does not depend on how the case before it ended.
        // In the first case the view is not editing, so resigning must return true for an idle
        // view as well.
        if (c.editingBefore) ASSERT_TRUE(editable->becomeFirstResponder());
        else ASSERT_TRUE(editable->resignFirstResponder());
        // Cleared again because taking the focus above can itself report that editing began; what
        // counts is what the tap causes.
        begins.count = 0;
        window->touchDown(c.at);
        window->touchUp(c.at);
        EXPECT_EQ(editable->isFirstResponder(), c.editingAfter);
        EXPECT_FALSE(readOnly->isFirstResponder());
        EXPECT_EQ(screenTaps, c.screenTaps);
        // One report is expected only where the tap takes the view from idle to editing, so a tap
        // on a view that is already editing must not begin it a second time.
        EXPECT_EQ(begins.count, c.editingAfter && !c.editingBefore ? 1 : 0);
    }
    // Typed text goes to the text view the tap started.
    window->touchDown({200, 180});
    window->touchUp({200, 180});
    // The text is sent to whatever holds the focus, not to the view by name, so this follows the
    // path that typed keys take.
    auto* typing = dynamic_cast<TextView*>(Responder::firstResponder());
    ASSERT_EQ(typing, editable.get());
    typing->insertText("读卡慢");
    EXPECT_EQ(editable->text(), "读卡慢");
    editable->resignFirstResponder();
    editable->setDelegate(nullptr);
}

TEST_F(ControlsTest, GesturesReportStateTranslationAndTaps) {
    auto target = std::make_shared<View>(Rect(0, 100, 320, 300));
    root->view()->addSubview(target);
    auto tap = std::make_shared<TapGestureRecognizer>();
    // With two taps required, the first tap below must leave the count at 0 and the second must
    // raise it to 1.
    tap->numberOfTapsRequired = 2;
    int taps = 0;
    tap->addTarget(this, [&](GestureRecognizer&) { ++taps; });
    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<GestureState> states;
    Point last;
    pan->addTarget(this, [&](GestureRecognizer& g) {
        states.push_back(g.state());
        // Overwritten on each report, so after the drag it holds the translation of the last one,
        // measured in target's coordinates.
        last = static_cast<PanGestureRecognizer&>(g).translationInView(target.get());
    });
    target->addGestureRecognizer(tap);
    target->addGestureRecognizer(pan);
    UIDriver::tap(target);
    EXPECT_EQ(taps, 0);
    UIDriver::tap(target);
    EXPECT_EQ(taps, 1);
    UIDriver::pan(window, {100, 200}, {160, 240}, 4);
    // The number of reports in between depends on how the drag is split into steps, so only the
    // first state, the last state and a minimum count are checked.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(states.back(), GestureState::Ended);
    // The whole way from the starting point: 160 - 100 = 60 across and 240 - 200 = 40 down.
    EXPECT_EQ(last, (Point{60, 40}));
    EXPECT_EQ(taps, 1);  // the drag is no tap
}

TEST_F(ControlsTest, LongPressBeginsAfterItsDurationOnTheClock) {
    // Changes the speed of the clock that the recognizer measures its duration on; TearDown sets
    // it back to 1.
    Clock::setTimeScale(0.01);
    auto target = std::make_shared<View>(Rect(0, 100, 320, 300));
    root->view()->addSubview(target);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    std::vector<GestureState> states;
    press->addTarget(this, [&](GestureRecognizer& g) { states.push_back(g.state()); });
    target->addGestureRecognizer(press);
    window->touchDown({50, 150});
    // The finger stays down without moving, so the press has to begin from the run loop alone. If
    // it did not begin in time, the comparison of the states below would fail.
    testsupport::runUntilReal([&] { return !states.empty(); }, std::chrono::seconds(30));
    window->touchUp({50, 150});
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
    // A quick tap is no long press.
    states.clear();
    window->touchDown({50, 150});
    window->touchUp({50, 150});
    // The condition is never true, so the loop runs for its full time and a timer left over from
    // the quick tap would get its chance to fire.
    RunLoop::main()->runUntil([] { return false; }, seconds(0.7));
    EXPECT_TRUE(states.empty());
}

TEST_F(ControlsTest, PinchScalesWithTheDistanceOfTwoFingers) {
    auto target = std::make_shared<View>(Rect(0, 0, 320, 568));
    root->view()->addSubview(target);
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    double scale = 0;
    pinch->addTarget(this, [&](GestureRecognizer& g) { scale = static_cast<PinchGestureRecognizer&>(g).scale; });
    target->addGestureRecognizer(pinch);
    // The fingers start 100 points apart and end 200 apart, so the scale is 200 / 100 = 2. Lifting
    // them at the same points leaves it there.
    window->sendTouches(TouchPhase::Began, {{100, 300}, {200, 300}});
    window->sendTouches(TouchPhase::Moved, {{50, 300}, {250, 300}});
    window->sendTouches(TouchPhase::Ended, {{50, 300}, {250, 300}});
    EXPECT_DOUBLE_EQ(scale, 2.0);
}

// Hidden parts of a page show nothing until its script (played through setElementHidden)
// shows them; the text takes the body's colour.
TEST_F(ControlsTest, WebViewLeavesHiddenPartsOutAndDrawsInTheBodysColour) {
    struct Delegate : WebViewDelegate {
        void didFinishLoad(WebView&) override { ++finished; }
        int finished = 0;
    } delegate;
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 200));
    web->delegate = &delegate;
    web->setBackgroundColor(Color::blackColor());
    root->view()->addSubview(web);
    web->loadHTMLString("<html><body style=\"color: #FFFFFF\"><p>一</p><p hidden>二</p>"
                        "<div id=\"later\" style=\"display: none\"><p>三</p></div></body></html>");
    // The page finishes loading through the run loop, so its paragraphs are read after the
    // delegate has been told.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return delegate.finished == 1; }, seconds(5)));
    EXPECT_EQ(web->paragraphs(), std::vector<std::string>{"一"});
    web->setElementHidden("later", false);
    // The paragraph with the hidden attribute stays out; showing the element "later" brings back
    // just the one inside it, in page order.
    EXPECT_EQ(web->paragraphs(), (std::vector<std::string>{"一", "三"}));

    // The background behind the page is black as well, so a bright pixel in this area can only
    // come from the text.
    root->view()->setBackgroundColor(Color::blackColor());
    window->layoutIfNeeded();
    auto shown = window->renderImage(1);  // white text on black
    ASSERT_TRUE(shown);
    // The image shows the whole window at scale 1, one pixel per point, so the page's area is
    // needed in window coordinates.
    const Rect page = web->convertRectTo(web->bounds(), window.get());
    int brightest = 0;
    for (int y = static_cast<int>(page.minY()); y < static_cast<int>(page.maxY()); ++y)
        for (int x = static_cast<int>(page.minX()); x < static_cast<int>(page.maxX()); ++x)
            brightest = std::max<int>(brightest, shown->pixel(x, y).g);
    // Glyph edges are blended with the black behind them, so the brightest pixel is looked for and
    // 200 of 255 is enough.
    EXPECT_GT(brightest, 200);
}

TEST_F(ControlsTest, WebViewLoadsLocalPagesFollowsLinksAndLetsTheDelegateVeto) {
    // The variable is tested before it is used, because a path cannot be built from a null
    // pointer; without it the pages go under /tmp.
    auto dir = std::filesystem::path(std::getenv("MORVANTA_HOME") ? std::getenv("MORVANTA_HOME") : "/tmp") / "web";
    std::filesystem::create_directories(dir);
    {
        // The stream is a temporary that is closed at the end of the statement, so the page is
        // complete on disk before it is loaded.
        std::ofstream(dir / "help.html") << "<html><head><title>帮助</title><script>function onBarcodeHelp(a){}</script></head>"
                                            "<body><p>将条码置于框内</p><a href=\"more.html\">更多</a>"
                                            "<a href=\"https://example.invalid/\">外部</a></body></html>";
        std::ofstream(dir / "more.html") << "<html><body><div>第二页</div></body></html>";
    }
    struct Delegate : WebViewDelegate {
        bool shouldStartLoad(WebView&, const std::string& url, WebViewNavigationType) override {
            asked.push_back(url);
            // True for addresses that start with "file:". The local pages may load, and the https
            // link is refused.
            return url.rfind("file:", 0) == 0;
        }
        void didFinishLoad(WebView&) override { ++finished; }
        std::vector<std::string> asked;
        int finished = 0;
    } delegate;
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 524));
    web->delegate = &delegate;
    root->view()->addSubview(web);
    web->loadURL("file://" + (dir / "help.html").string());
    // Loading starts at once but ends later, in the run loop, so the page cannot be read yet.
    EXPECT_TRUE(web->isLoading());
    RunLoop::main()->runUntil([&] { return delegate.finished == 1; }, seconds(5));
    EXPECT_EQ(web->title(), "帮助");
    // The two links follow each other without a block between them, so their texts run together
    // into one paragraph.
    EXPECT_EQ(web->paragraphs(), (std::vector<std::string>{"将条码置于框内", "更多外部"}));
    EXPECT_EQ(web->links().size(), 2u);
    web->evaluateScript("onBarcodeHelp({reason:\"INFO\"});");
    EXPECT_EQ(web->scriptsRun().back(), "onBarcodeHelp({reason:\"INFO\"});");
    web->followLink("https://example.invalid/");  // vetoed: stays on the page
    // A refused link adds nothing to the history.
    EXPECT_FALSE(web->canGoBack());
    // A relative address, resolved against the folder of the page now shown.
    web->followLink("more.html");
    RunLoop::main()->runUntil([&] { return delegate.finished == 2; }, seconds(5));
    EXPECT_TRUE(UIDriver::isTextVisible("第二页"));
    EXPECT_TRUE(web->canGoBack());
    web->goBack();
    // Going back loads the page again and counts as the third finish, so the wait is for 3.
    RunLoop::main()->runUntil([&] { return delegate.finished == 3; }, seconds(5));
    EXPECT_EQ(web->title(), "帮助");
    // Back on the first page there is nothing behind it, and the second page is kept ahead.
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
    web->delegate = nullptr;
}

namespace {

// Records each delegate call in order and lets a test refuse the beginning or the end of editing
// through the two flags.
class FieldLog : public TextFieldDelegate {
public:
    bool textFieldShouldBeginEditing(TextField&) override { log.push_back("shouldBegin"); return allowBegin; }
    void textFieldDidBeginEditing(TextField&) override { log.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override { log.push_back("shouldEnd"); return allowEnd; }
    void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
    bool textFieldShouldChangeCharacters(TextField&, TextRange r, const std::string& s) override {
        // An entry reads location,length:text, so "change 1,0:2" is a 2 inserted after the first
        // character.
        log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + ":" + s);
        return true;
    }
    bool textFieldShouldReturn(TextField& f) override {
        log.push_back("return");
        // Resigning inside the callback puts "shouldEnd" and "didEnd" right after "return" in the
        // log. Returning false then refuses the key's default action.
        f.resignFirstResponder();
        return false;
    }
    std::vector<std::string> log;
    bool allowBegin = true, allowEnd = true;
};

}  // namespace

TEST_F(ControlsTest, TextFieldDelegateSeesBeginChangeReturnAndEndInOrder) {
    auto field = std::make_shared<TextField>(Rect(10, 100, 200, 30));
    field->secureTextEntry = true;
    field->keyboardType = KeyboardType::NumberPad;
    field->returnKeyType = ReturnKeyType::Done;
    root->view()->addSubview(field);
    FieldLog delegate;
    field->delegate = &delegate;
    std::vector<std::string> events;
    field->addTarget(this, [&](Control&) { events.push_back("begin"); }, EditingDidBegin);
    field->addTarget(this, [&](Control&) { events.push_back("changed"); }, EditingChanged);
    field->addTarget(this, [&](Control&) { events.push_back("exit"); }, EditingDidEndOnExit);
    field->addTarget(this, [&](Control&) { events.push_back("end"); }, EditingDidEnd);
    int posted = 0;
    auto& nc = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::Token> tokens;
    // The observers are bound to this field, so notifications from another field would not be
    // counted.
    for (const char* name : {TextField::textDidBeginEditingNotification, TextField::textDidChangeNotification,
                             TextField::textDidEndEditingNotification})
        tokens.push_back(nc.addObserver(name, nullptr, [&](const Notification&) { ++posted; }, field.get()));

    delegate.allowBegin = false;
    // A refused beginning types nothing, which type reports as false. The log is cleared
    // afterwards, but events and posted are not, so anything the refused attempt had sent would
    // spoil the comparisons below.
    EXPECT_FALSE(UIDriver::type(field, "1"));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "");
    delegate.allowBegin = true;
    delegate.log.clear();

    ASSERT_TRUE(UIDriver::type(field, "12"));
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(UIDriver::visibleTextLines().front(), "••");  // secure entry shows dots only
    UIDriver::type(field, "\n");  // the delegate ends editing from the return key
    EXPECT_FALSE(field->isFirstResponder());
    // Each typed character asks the delegate on its own, so "12" gives two change entries at
    // positions 0 and 1.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"shouldBegin", "didBegin", "change 0,0:1", "change 1,0:2", "return",
                                                      "shouldEnd", "didEnd"}));
    // Refused by the delegate, the return key sends no end-on-exit event.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed", "changed", "end"}));
    // One beginning, two changes and one end make 4.
    EXPECT_EQ(posted, 4);
    EXPECT_EQ(field->text(), "12");

    // A field that refuses to end editing keeps the keyboard.
    UIDriver::tap(field);
    delegate.allowEnd = false;
    // Resigning must report the refusal, so a caller can tell that the focus did not move.
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(Keyboard::isVisible());
    delegate.allowEnd = true;
    // Set while the field is editing and still holds "12"; it takes effect the next time editing
    // begins, which is why the field resigns and is tapped again.
    field->clearsOnBeginEditing = true;
    field->resignFirstResponder();
    UIDriver::tap(field);
    EXPECT_EQ(field->text(), "");
    // Keys after a return that ended editing do not land in the field.
    EXPECT_FALSE(UIDriver::type(field, "7\n8"));
    // The 7 arrives, the line break makes the delegate end editing, and the 8 finds no focused
    // field, so type gives false.
    EXPECT_EQ(field->text(), "7");
    // The handlers count into a local by reference, so they are removed before the final resign
    // and before the local goes away.
    for (auto& t : tokens) nc.removeObserver(t);
    field->resignFirstResponder();
    field->delegate = nullptr;
}

TEST_F(ControlsTest, KeyboardAnnouncesItsNewFrameWhenTheNextFieldBringsAnAccessory) {
    auto plain = std::make_shared<TextField>(Rect(10, 100, 200, 30));
    auto withBar = std::make_shared<TextField>(Rect(10, 140, 200, 30));
    withBar->setInputAccessoryView(std::make_shared<Toolbar>(Rect(0, 0, 320, 44)));
    auto picker = std::make_shared<PickerView>();
    // An input view takes the place of the keys, so its height of 180 becomes the height of the
    // keyboard.
    picker->setFrame(Rect(0, 0, 320, 180));
    auto withPicker = std::make_shared<TextField>(Rect(10, 180, 200, 30));
    withPicker->setInputView(picker);
    for (auto& f : {plain, withBar, withPicker}) root->view()->addSubview(f);
    std::vector<Rect> shown;
    auto token = NotificationCenter::defaultCenter().addObserver(Keyboard::willShowNotification, nullptr, [&](const Notification& n) {
        shown.push_back(std::any_cast<Rect>(n.userInfo.at(Keyboard::frameEndKey)));
    });
    UIDriver::tap(plain);
    UIDriver::tap(withBar);
    UIDriver::tap(withBar);  // already editing: nothing new to announce
    UIDriver::tap(withPicker);
    NotificationCenter::defaultCenter().removeObserver(token);
    // Four taps give three frames. Each one ends at the window's bottom edge of 568, so the tops
    // are 352, 308 and 388.
    EXPECT_EQ(shown, (std::vector<Rect>{Rect(0, 568 - 216, 320, 216), Rect(0, 568 - 260, 320, 260),
                                        Rect(0, 568 - 180, 320, 180)}));
    EXPECT_EQ(Keyboard::frame(), Rect(0, 568 - 180, 320, 180));
    // The picker appears in the shown views exactly once, hosted by the keyboard, although the
    // test never added it to the screen.
    EXPECT_TRUE(UIDriver::findAll([&](View& v) { return &v == picker.get(); }).size() == 1);
}

// The keys follow the focused field's keyboard type: the pads show no letters, and each pad
// key types its character.
TEST_F(ControlsTest, KeyboardShowsTheKeysOfTheFieldsKeyboardType) {
    const std::vector<std::string> named{KeyboardKeys::kBackspace, KeyboardKeys::kSpace, KeyboardKeys::kReturn};
    // The default type and the type for numbers and punctuation are expected to show this same set
    // of keys.
    const std::vector<std::string> letters = sortedKeys("1234567890qwertyuiopasdfghjklzxcvbnm", named);
    // One keyboard type with the titles it must show, the keys to tap in order and the text they
    // must leave in the field.
    struct Case {
        const char* name;
        KeyboardType type;
        std::string corner;  // a pad's bottom-left keys
        std::vector<std::string> keys;
        std::vector<std::string> taps;
        std::string typed;
    };
    // The backspace in the number pad row removes the 0 just typed: 7, 70, 7, 75, 753.
    const std::vector<Case> cases{
        {"default", KeyboardType::Default, "", letters, {"q", KeyboardKeys::kSpace, "1"}, "q 1"},
        {"numbers and punctuation", KeyboardType::NumbersAndPunctuation, "", letters, {"z", "9"}, "z9"},
        {"number pad", KeyboardType::NumberPad, "", padKeys(""), {"7", "0", KeyboardKeys::kBackspace, "5", "3"}, "753"},
        {"decimal pad", KeyboardType::DecimalPad, ".", padKeys("."), {"1", ".", "5"}, "1.5"},
        {"phone pad", KeyboardType::PhonePad, "+*#", padKeys("+*#"), {"+", "8", "*", "#"}, "+8*#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = std::make_shared<TextField>(Rect(10, 100, 200, 30));
        field->keyboardType = c.type;
        root->view()->addSubview(field);
        UIDriver::tap(field);
        ASSERT_TRUE(Keyboard::isVisible());
        // The keys' frames are read next, so the keyboard's window is laid out first.
        Keyboard::window()->layoutIfNeeded();
        const auto keys = shownKeys();
        EXPECT_EQ(titlesOf(keys), c.keys);
        expectKeysApart(keys);
        // A set drops repeated tags, so it is as large as the map only when each key has a tag of
        // its own.
        std::set<int> tags;
        for (const auto& [title, key] : keys) tags.insert(key->tag());
        EXPECT_EQ(tags.size(), keys.size()) << "one tag per key";
        // The two letter layouts are told apart from the pads by their list of titles; the grid is
        // checked for the pads alone.
        if (c.keys != letters) expectPadGrid(keys, c.corner);
        for (const auto& tap : c.taps) UIDriver::tap(keys.at(tap));
        EXPECT_EQ(field->text(), c.typed);
        field->resignFirstResponder();
        // The next case puts its field in the same place, so this one must be gone or it could
        // take the tap.
        field->removeFromSuperview();
    }
}

// Return on a name field moves the typing to an amount field: the keyboard stays up at its
// height, its letters give way to the number pad, and the keys both show keep their tags.
TEST_F(ControlsTest, KeyboardTurnsIntoANumberPadWhenTheTypingMovesToANumberField) {
    auto name = std::make_shared<TextField>(Rect(10, 100, 200, 30));
    auto amount = std::make_shared<TextField>(Rect(10, 140, 200, 30));
    amount->keyboardType = KeyboardType::NumberPad;
    // The focus moves while the return key is still being handled, so the keyboard passes from one
    // field to the other without closing in between.
    name->addTarget(this, [&](Control&) { amount->becomeFirstResponder(); }, EditingDidEndOnExit);
    root->view()->addSubview(name);
    root->view()->addSubview(amount);
    UIDriver::tap(name);
    const Rect lettersFrame = Keyboard::frame();
    // Titles and tags are copied as plain values, because the keys on the screen change when the
    // focus moves.
    const auto letters = titlesOf(shownKeys());
    std::map<std::string, int> letterTags;
    for (const auto& [title, key] : shownKeys()) letterTags[title] = key->tag();

    UIDriver::tap(shownKeys().at(KeyboardKeys::kReturn));
    ASSERT_TRUE(amount->isFirstResponder());
    EXPECT_EQ(Keyboard::frame(), lettersFrame);
    const auto pad = shownKeys();
    EXPECT_EQ(titlesOf(pad), padKeys(""));
    // The pad's titles, which are the digits, backspace and return, are also found among the
    // letters, so each of them has an earlier tag to compare with.
    for (const auto& [title, key] : pad) EXPECT_EQ(key->tag(), letterTags.at(title)) << title;
    UIDriver::tap(pad.at("4"));
    UIDriver::tap(pad.at("2"));
    EXPECT_EQ(amount->text(), "42");

    UIDriver::tap(name);
    EXPECT_EQ(titlesOf(shownKeys()), letters) << "back on the name field, the letters return";
}

TEST_F(ControlsTest, ButtonShowsTheTitleColourAndImageOfItsState) {
    auto button = std::make_shared<Button>(Rect(20, 200, 200, 44));
    button->setTitle("打印");
    button->setTitle("打印中", StateHighlighted);
    button->setTitle("不可用", StateDisabled);
    button->setTitleColor(Color::rgb255(0, 107, 187));
    button->setTitleColor(Color::rgb255(227, 0, 0), StateSelected);
    // The images are compared as pointers further down, so the two must be separate objects.
    auto normal = Image::fromPixels(1, 1, {0, 0, 0, 255});
    auto pressed = Image::fromPixels(1, 1, {255, 255, 255, 255});
    button->setImage(normal);
    button->setImage(pressed, StateHighlighted);
    root->view()->addSubview(button);

    EXPECT_EQ(button->titleLabel()->text(), "打印");
    EXPECT_EQ(button->imageView()->image(), normal);
    // The button covers x from 20 to 220 and y from 200 to 244, so this point lies inside it.
    window->touchDown({100, 220});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->titleLabel()->text(), "打印中");
    EXPECT_EQ(button->imageView()->image(), pressed);
    window->touchMove({100, 400});  // dragged well off: no longer highlighted
    EXPECT_EQ(button->titleLabel()->text(), "打印");
    // The finger is lifted outside the button, which ends the touch before the states are set from
    // code.
    window->touchUp({100, 400});

    // No colour of its own for highlighted-and-selected: the selected one, not the normal one.
    button->setSelected(true);
    EXPECT_EQ(button->titleLabel()->textColor(), Color::rgb255(227, 0, 0));
    EXPECT_EQ(button->titleLabel()->text(), "打印");  // no selected title: the normal one
    // Highlighted has a title and an image of its own but no colour, and together with selected
    // the colour falls back to the selected one.
    button->setHighlighted(true);
    EXPECT_EQ(button->titleLabel()->textColor(), Color::rgb255(227, 0, 0));
    button->setHighlighted(false);
    button->setSelected(false);
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "不可用");
    // The disabled state has its own title but no colour, so title and colour are looked up
    // separately and the colour is the normal one.
    EXPECT_EQ(button->titleLabel()->textColor(), Color::rgb255(0, 107, 187));
    EXPECT_TRUE(UIDriver::isTextVisible("不可用"));
}

// A number wider than its field: nothing of it is drawn under the right view, and a field
// that fits its text to its width shows the last digit too.
TEST_F(ControlsTest, AWideTextStaysInItsFieldAndShrinksToShowWhole) {
    root->view()->setBackgroundColor(Color::whiteColor());
    // Counts the dark pixels in the rows of the field, y 100 to 129, from column fromX up to but
    // not including toX. On the white background set above, a red value below 128 stands for drawn
    // text.
    auto darkIn = [](const Image& image, double fromX, double toX) {
        int dark = 0;
        for (int x = static_cast<int>(fromX); x < static_cast<int>(toX); ++x)
            for (int y = 100; y < 130; ++y)
                if (image.pixel(x, y).r < 128) ++dark;
        return dark;
    };
    for (bool fits : {false, true}) {
        SCOPED_TRACE(fits ? "fits its width" : "plain");
        auto field = std::make_shared<TextField>(Rect(20, 100, 100, 30));
        // The field covers x from 20 to 120 and the right view takes the last 40 points, so the
        // text has the 60 points from 20 to 80.
        field->setRightView(std::make_shared<View>(Rect(0, 0, 40, 30)));
        field->rightViewMode = TextFieldViewMode::Always;
        field->adjustsFontSizeToFitWidth = fits;
        field->minimumFontSize = 8;
        // Nineteen digits are too wide for those 60 points at the normal size, so the text must be
        // cut off or drawn smaller.
        field->setText("6222021234567890151");
        root->view()->addSubview(field);
        window->layoutIfNeeded();
        auto image = window->renderImage(1);
        ASSERT_TRUE(image);
        // Starts at column 81, which leaves out the column where the text's area meets the right
        // view.
        EXPECT_EQ(darkIn(*image, 81, 120), 0) << "drawn under the right view";
        EXPECT_GT(darkIn(*image, 20, 80), 0);
        if (fits) {
            // Checked for the fitted text alone: once shrunk, its end has to reach the last 8
            // columns before the right view.
            EXPECT_GT(darkIn(*image, 72, 80), 0) << "the last digit ends at the text's edge";
        }
        // The second round uses the same place, so the first field must not be left in the
        // picture.
        field->removeFromSuperview();
    }
}
