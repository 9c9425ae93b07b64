/*
 * Builds a toolbar above a wheel and slides the whole panel between its resting centre and a place
 * one panel height lower. The panel starts hidden in the low place. Turning the wheel only records
 * the row; the delegate hears of it when the done button is tapped. Neither button hides the
 * panel, so that is left to the delegate or owner calling hide().
 */
#include "ui/widgets/Pickers/ToolBarPickerView.h"

namespace pos {

using namespace platform;

// The button actions are set here and not in the constructor, because a weak pointer to the panel
// can be had only once make_shared has returned.
std::shared_ptr<ToolBarPickerView> ToolBarPickerView::initWithFrame(const Rect& frame) {
    auto panel = std::make_shared<ToolBarPickerView>(frame);
    // The bar items reach the panel weakly, so that the panel's owner alone decides its life.
    std::weak_ptr<ToolBarPickerView> weak = panel;
    panel->doneBarButton->action = [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->doneButtonDidClicked();
    };
    panel->cancelBarButton->action = [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->cancelButtonDidClicked();
    };
    return panel;
}

ToolBarPickerView::ToolBarPickerView(const Rect& frame) : View(frame) {
    const double width = frame.width(), height = frame.height();
    toolBar = std::make_shared<Toolbar>(Rect(0, 0, width, kToolBarHeight));
    toolBar->barStyle = BarStyle::Default;
    doneBarButton = BarButtonItem::withTitle("完成", BarButtonItemStyle::Bordered, nullptr);
    cancelBarButton = BarButtonItem::withTitle("取消", BarButtonItemStyle::Bordered, nullptr);
    toolBar->setItems({cancelBarButton, BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), doneBarButton});
    // The wheel takes what the bar leaves: a panel 260 high gives it 216, starting at y 44.
    pickerView = std::make_shared<PickerView>(Rect(0, kToolBarHeight, width, height - kToolBarHeight));
    pickerView->delegate = this;
    pickerView->dataSource = this;
    pickerView->showsSelectionIndicator = true;
    setHidden(true);
    addSubview(toolBar);
    addSubview(pickerView);
    // Must be read before the panel is moved down, since show() and hide() both work from it. A
    // panel 260 high with its centre at y 130 waits at y 390.
    oriCenterPoint = center();
    setCenter(Point{oriCenterPoint.x, oriCenterPoint.y + height});
}

// The wheel points back with raw pointers and, being shared, may outlive the panel.
ToolBarPickerView::~ToolBarPickerView() {
    pickerView->delegate = nullptr;
    pickerView->dataSource = nullptr;
}

void ToolBarPickerView::show() {
    View::animate(kSlideDuration, 0, AnimationOptionNone, [this] {
        setHidden(false);
        setCenter(oriCenterPoint);
    });
}

void ToolBarPickerView::hide() {
    // The strong reference keeps the panel alive until the slide ends; it is hidden only then, so
    // the movement stays visible.
    auto self = std::static_pointer_cast<ToolBarPickerView>(shared());
    const Point below{oriCenterPoint.x, oriCenterPoint.y + frame().height()};
    View::animate(kSlideDuration, 0, AnimationOptionNone, [this, below] { setCenter(below); },
                  [self](bool) { self->setHidden(true); });
}

void ToolBarPickerView::doneButtonDidClicked() {
    // Sends the last row the wheel reported, or 0 if it was never turned.
    if (auto delegate = toolBarPickerDelegate.lock()) delegate->didDoneSelect(selectRow);
}

void ToolBarPickerView::cancelButtonDidClicked() {
    if (auto delegate = toolBarPickerDelegate.lock()) delegate->didCancelSelect();
}

int ToolBarPickerView::numberOfRows(PickerView&, int) { return static_cast<int>(titles.size()); }

std::string ToolBarPickerView::titleForRow(PickerView&, int row, int) {
    return row >= 0 && static_cast<size_t>(row) < titles.size() ? titles[static_cast<size_t>(row)] : "";
}

void ToolBarPickerView::didSelectRow(PickerView&, int row, int component) {
    selectRow = row;
    selectComponent = component;
}

}  // namespace pos
