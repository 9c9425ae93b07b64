// The reader choice list: rows from the data source, one selection report, cancel and dismissal.
#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/PopoverListView.h"

using namespace platform;
using pos::PopoverListView;

namespace {

// Exercises a choice list that lies on the key window above an overlay of its own. One recording
// object serves as data source and delegate; showWithReaders connects it, reloads the table, shows
// the list and waits for its entrance to end. The tests then leave by a row, the overlay, the
// title or dismiss, and wait until list and overlay are both off the window. Two more tests leave
// out the data source or the delegate.
class Readers : public pos::PopoverListViewDataSource, public pos::PopoverListViewDelegate {
public:
    std::shared_ptr<TableViewCell> popoverListViewCellForIndexPath(PopoverListView&, IndexPath ip) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "reader");
        cell->textLabel()->setText(names[ip.row]);
        return cell;
    }
    int popoverListViewNumberOfRowsInSection(PopoverListView&, int) override { return static_cast<int>(names.size()); }
    void popoverListViewDidSelectIndexPath(PopoverListView&, IndexPath ip) override { chosen.push_back(ip.row); }
    void popoverListViewCancel(PopoverListView&) override { ++cancels; }
    std::optional<double> popoverListViewHeightForRowAtIndexPath(PopoverListView&, IndexPath) override { return 44; }

    std::vector<std::string> names{"R8-10001", "R8-10002", "R8-10003"};
    std::vector<int> chosen;
    int cancels = 0;
};

class PopoverListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Clock::setTimeScale(0.05);
        window = std::make_shared<Window>();
        window->setRootViewController(std::make_shared<ViewController>());
        window->makeKeyAndVisible();
        list = PopoverListView::initWithFrame(Rect(0, 0, 260, 200));
        list->setTitle("请选择设备");
    }
    void TearDown() override {
        Application::shared().reset();
        Clock::setTimeScale(1);
    }
    // Both views must have left their superviews, as either one alone could still cover the
    // screen. The limit is counted in real seconds, whatever the clock's scale.
    bool waitUntilGone() {
        return testsupport::runUntilReal([&] { return !list->superview() && !list->overlayView()->superview(); },
                                         std::chrono::seconds(30));
    }
    // The data source is set before reloadData, which reads the rows from it. A failed ASSERT in
    // here returns from this helper only, not from the test that called it.
    void showWithReaders() {
        // The list is given the address of the fixture's member, so assigning fresh Readers to
        // that member later leaves both pointers valid.
        list->datasource = &readers;
        list->delegate = &readers;
        list->listView()->reloadData();
        list->show();
        // A finger touches the list once it has come in.
        ASSERT_TRUE(testsupport::runUntilReal([&] { return !list->isAppearing(); }, std::chrono::seconds(30)));
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<PopoverListView> list;
    Readers readers;
};

}  // namespace

TEST_F(PopoverListViewTest, ChoosingARowReportsItOnceThenRemovesOverlayAndPanel) {
    showWithReaders();
    EXPECT_EQ(list->overlayView()->superview(), window.get());
    EXPECT_EQ(list->superview(), window.get());
    EXPECT_EQ(list->center().x, window->bounds().center().x);
    EXPECT_EQ(list->center().y, window->bounds().center().y);
    EXPECT_TRUE(UIDriver::isTextVisible("请选择设备"));
    UIDriver::renderToPNG("popover_list.png");

    ASSERT_TRUE(UIDriver::tapText("R8-10003"));
    // Rows count from 0, so the third name, R8-10003, is row 2.
    EXPECT_EQ(readers.chosen, std::vector<int>{2});
    ASSERT_TRUE(waitUntilGone());
    EXPECT_EQ(readers.chosen, std::vector<int>{2});
    EXPECT_EQ(readers.cancels, 0);
}

TEST_F(PopoverListViewTest, OverlayTapDismissesWithoutCancel) {
    showWithReaders();
    // The panel is 260 by 200 and centred, so a point this close to the corner misses it and lands
    // on the overlay.
    window->touchDown({5, 5});
    window->touchUp({5, 5});
    ASSERT_TRUE(waitUntilGone());
    EXPECT_EQ(readers.cancels, 0);
    EXPECT_TRUE(readers.chosen.empty());
}

TEST_F(PopoverListViewTest, TouchOnThePanelOutsideTheTableCancels) {
    showWithReaders();
    // The title belongs to the panel but not to the table. A touch there counts as a cancel,
    // unlike one on the overlay.
    ASSERT_TRUE(UIDriver::tap(list->titleView()));
    EXPECT_EQ(readers.cancels, 1);
    ASSERT_TRUE(waitUntilGone());
    EXPECT_TRUE(readers.chosen.empty());
}

// Once the list is on its way out, its fading overlay and panel still cover the screen but do
// nothing with a touch: a tap right after any way out reaches neither the list nor what lies
// under it, and the list reports nothing more. The first tap after the fade reaches the screen.
TEST_F(PopoverListViewTest, EveryWayOutKeepsTheNextTapUntilTheListIsGone) {
    // Each case pairs a way out with the reports it may leave behind: the row tap yields one
    // chosen row, the panel tap one cancel, and the other two nothing.
    const struct {
        const char* name;
        std::function<void(PopoverListView&)> leave;
        std::vector<int> chosen;
        int cancels;
    } cases[] = {
        {"row chosen", [](PopoverListView&) { ASSERT_TRUE(UIDriver::tapText("R8-10002")); }, {1}, 0},
        {"overlay tapped",
         [this](PopoverListView&) {
             window->touchDown({5, 5}), window->touchUp({5, 5});
         },
         {},
         0},
        {"panel tapped", [](PopoverListView& l) { ASSERT_TRUE(UIDriver::tap(l.titleView())); }, {}, 1},
        {"dismissed by its owner", [](PopoverListView& l) { l.dismiss(); }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case recorded, so each case compares with its own reports
        // alone.
        readers = Readers();
        list = PopoverListView::initWithFrame(Rect(0, 0, 260, 200));
        showWithReaders();
        // A button under the panel's middle, where a tap on the list would land on its title.
        auto under = std::make_shared<Control>(window->bounds());
        int taps = 0;
        under->addTarget(
            this, [&taps](Control&) { ++taps; }, TouchUpInside);
        // Goes into the root view, while list and overlay sit on the window itself, so the control
        // lies beneath both.
        window->rootViewController()->view()->addSubview(under);

        c.leave(*list);
        // Worked out while the title is still in the window; the same point serves again after the
        // list has gone.
        const Point title = list->titleView()->convertPointTo(list->titleView()->bounds().center(), nullptr);
        window->touchDown(title);
        window->touchUp(title);
        EXPECT_EQ(taps, 0) << "a tap on the fading list reached the screen under it";
        EXPECT_EQ(readers.chosen, c.chosen);
        EXPECT_EQ(readers.cancels, c.cancels);
        // Nothing between leaving and this wait lets the fade finish on purpose, so the tap above
        // falls on a list still on its way out.
        ASSERT_TRUE(waitUntilGone());
        window->touchDown(title);
        window->touchUp(title);
        EXPECT_EQ(taps, 1) << "the first tap after the fade did not reach the screen";
        // The callback refers to taps, which ends with this pass, so the control must leave the
        // window before the next one.
        under->removeFromSuperview();
    }
}

TEST_F(PopoverListViewTest, WithoutDataSourceTheListIsEmpty) {
    list->show();
    EXPECT_EQ(list->listView()->numberOfRows(0), 0);
    EXPECT_TRUE(list->listView()->visibleCells().empty());
}

TEST_F(PopoverListViewTest, WithoutDelegateHeightRowsHaveHeightZero) {
    list->datasource = &readers;
    list->listView()->reloadData();
    EXPECT_EQ(list->listView()->numberOfRows(0), 3);
    // The three rows exist, but with no delegate to answer 44 for their height, even the last one
    // measures 0.
    EXPECT_EQ(list->listView()->rectForRow({0, 2}).height(), 0);
}
