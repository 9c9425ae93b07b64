// The toolbar picker panel: starts hidden below its place, slides up centred and back down,
// and reports the row kept on the wheel across a cancel.
#include <gtest/gtest.h>

#include "SheetPickerFixture.h"
#include "ui/widgets/Pickers/ToolBarPickerView.h"

using namespace platform;
using pos::ToolBarPickerView;
using pickertest::SheetPickerFixture;

namespace {

// Checks a picker panel that slides within the app's own window. The fixture places it at y 308
// with a height of 260, and the tests move it with show and hide, tap its toolbar items and read
// what the recording delegate received. Done and cancel only report; taking the panel away is left
// to its owner.
class AmountOwner : public pos::ToolBarPickerViewDelegate {
public:
    void didDoneSelect(int64_t row) override { done.push_back(row); }
    void didCancelSelect() override { ++cancels; }
    std::vector<int64_t> done;
    int cancels = 0;
};

class ToolBarPickerViewTest : public SheetPickerFixture {
protected:
    void SetUp() override {
        SheetPickerFixture::SetUp();
        panel = ToolBarPickerView::initWithFrame(Rect(0, 308, 320, 260));
        panel->titles = {"30元", "50元", "100元", "200元"};
        panel->toolBarPickerDelegate = owner;
        window->rootViewController()->view()->addSubview(panel);
        // The titles were assigned after the panel was built, so the wheel is reloaded to take up
        // the four rows.
        panel->pickerView->reloadAllComponents();
    }
    bool tapTitle(const std::shared_ptr<BarButtonItem>& item) {
        return UIDriver::tap(panel->toolBar->viewForItem(item.get()));
    }
    std::shared_ptr<ToolBarPickerView> panel;
    std::shared_ptr<AmountOwner> owner = std::make_shared<AmountOwner>();
};

}  // namespace

TEST_F(ToolBarPickerViewTest, ShowsCentredInItsPlaceAndHidesBelowIt) {
    const Point place{160, 308 + 130};
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->oriCenterPoint, place);
    // Hidden, the panel lies one full height lower: 438 + 260 = 698, so its top edge is at 568.
    EXPECT_EQ(panel->center(), (Point{160, place.y + 260}));

    panel->show();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->center(), place);
    EXPECT_TRUE(UIDriver::isTextVisible("完成"));
    EXPECT_TRUE(UIDriver::isTextVisible("取消"));
    EXPECT_TRUE(UIDriver::renderToPNG("toolbar_picker_shown.png"));

    panel->hide();
    EXPECT_EQ(panel->center(), (Point{160, place.y + 260}));
    // The centre already reads as the end position when hide returns, while the hidden flag may
    // follow later, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return panel->isHidden(); }));
    panel->show();
    EXPECT_EQ(panel->center(), place);
}

TEST_F(ToolBarPickerViewTest, DoneReportsRowZeroFirstThenTheRowKeptAcrossACancel) {
    panel->show();
    ASSERT_TRUE(tapTitle(panel->doneBarButton));
    EXPECT_EQ(owner->done, std::vector<int64_t>{0});
    EXPECT_FALSE(panel->isHidden());  // the owner hides it

    panel->pickerView->spinToRow(2, 0);
    ASSERT_TRUE(tapTitle(panel->cancelBarButton));
    EXPECT_EQ(owner->cancels, 1);
    panel->hide();
    ASSERT_TRUE(waitUntil([&] { return panel->isHidden(); }));
    panel->show();
    ASSERT_TRUE(tapTitle(panel->doneBarButton));
    // The second report is 2: neither the cancel nor the hide and show turned the wheel back to 0.
    EXPECT_EQ(owner->done, (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(panel->selectComponent, 0);
}
