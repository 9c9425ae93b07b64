/*
 * Draws columns of rows around a fixed middle band and turns drags and taps into a selected row
 * per column. Counts are fetched from the data source on first use and kept in wheels_; a change
 * of selection goes through rebuild(), which makes views for the nearby rows, and layoutSubviews()
 * then places them relative to the selection. Code selects through selectRow() silently, while
 * gestures also tell the delegate. After the data changes, a reload call is needed to refresh the
 * stored counts.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Label.h"

namespace platform {

PickerView::PickerView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::whiteColor());
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->addTarget(this, [this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
    addGestureRecognizer(pan_);
    // A tap on a row spins it to the middle and chooses it, as a drag onto it does.
    tap_ = std::make_shared<TapGestureRecognizer>();
    tap_->addTarget(this, [this](GestureRecognizer& g) { handleTap(g.locationInView(this)); });
    addGestureRecognizer(tap_);
}

int PickerView::numberOfComponents() {
    if (!loaded_) reloadAllComponents();
    return static_cast<int>(wheels_.size());
}

int PickerView::numberOfRows(int component) {
    if (!loaded_) reloadAllComponents();
    return component >= 0 && component < static_cast<int>(wheels_.size()) ? wheels_[component].rows : 0;
}

// Being const, it does not trigger the first load; before that there are no wheels and the answer
// is -1.
int PickerView::selectedRow(int component) const {
    if (component < 0 || component >= static_cast<int>(wheels_.size())) return -1;
    return wheels_[component].rows > 0 ? wheels_[component].selected : -1;
}

void PickerView::reloadAllComponents() {
    // Set before the data source is asked: if it queries the picker's counts from inside these
    // calls, that must not start another reload.
    loaded_ = true;
    int count = dataSource ? dataSource->numberOfComponents(*this) : 0;
    // Selections are saved by column index and survive the reload where the column still exists.
    std::vector<int> keep;
    for (auto& w : wheels_) keep.push_back(w.selected);
    for (auto& w : wheels_)
        for (auto& [row, v] : w.shown) v->removeFromSuperview();
    wheels_.assign(static_cast<size_t>(std::max(0, count)), Wheel{});
    for (int c = 0; c < count; ++c) {
        wheels_[c].rows = dataSource->numberOfRows(*this, c);
        int sel = c < static_cast<int>(keep.size()) ? keep[c] : 0;
        // A saved row 5 in a wheel that now has 3 rows becomes 2. With no rows the upper limit is
        // held at 0, which keeps the clamp range valid.
        wheels_[c].selected = std::clamp(sel, 0, std::max(0, wheels_[c].rows - 1));
        rebuild(c);
    }
    setNeedsLayout();
}

void PickerView::reloadComponent(int component) {
    if (!loaded_) return reloadAllComponents();
    if (component < 0 || component >= static_cast<int>(wheels_.size()) || !dataSource) return;
    auto& w = wheels_[component];
    w.rows = dataSource->numberOfRows(*this, component);
    w.selected = std::clamp(w.selected, 0, std::max(0, w.rows - 1));
    rebuild(component);
}

// Zero from the delegate is accepted as a width; only a negative answer shares out the view. At
// width 320 three wheels get (320 - 20) / 3 = 100 each.
double PickerView::componentWidth(int component) {
    double w = delegate ? delegate->widthForComponent(*this, component) : -1;
    if (w >= 0) return w;
    int n = std::max(1, static_cast<int>(wheels_.size()));
    return (bounds().width() - 20) / n;
}

// Unlike the width, zero also falls back to 32: the pan and tap code divide by this height.
double PickerView::rowHeight(int component) {
    double h = delegate ? delegate->rowHeightForComponent(*this, component) : -1;
    return h > 0 ? h : 32;
}

Size PickerView::rowSize(int component) { return {componentWidth(component), rowHeight(component)}; }

// The columns are centred as a group. Three of 100 in a width of 320 leave 20, so the first starts
// at 10 and the second at 110.
Rect PickerView::componentRect(int component) {
    double total = 0;
    for (int c = 0; c < static_cast<int>(wheels_.size()); ++c) total += componentWidth(c);
    double x = (bounds().width() - total) / 2;
    for (int c = 0; c < component; ++c) x += componentWidth(c);
    return Rect(x, 0, componentWidth(component), bounds().height());
}

void PickerView::rebuild(int component) {
    auto& w = wheels_[component];
    // The old views are taken out of the hierarchy but held in this list, so they can be offered
    // to the delegate again.
    std::vector<std::pair<int, std::shared_ptr<View>>> old = std::move(w.shown);
    w.shown.clear();
    for (auto& [row, v] : old) v->removeFromSuperview();
    if (w.rows == 0) return;
    size_t reuse = 0;
    // At most two rows on either side of the selection get views: with 10 rows and row 4 selected
    // these are 2 to 6, and with row 0 selected 0 to 2.
    for (int row = std::max(0, w.selected - visibleRowsAround); row <= std::min(w.rows - 1, w.selected + visibleRowsAround); ++row) {
        // Old views are handed out in list order, whatever row they showed before, so the delegate
        // has to set their content afresh.
        std::shared_ptr<View> recycled = reuse < old.size() ? old[reuse++].second : nullptr;
        std::shared_ptr<View> v = delegate ? delegate->viewForRow(*this, row, component, recycled) : nullptr;
        if (!v) {
            auto label = std::make_shared<Label>();
            label->setText(delegate ? delegate->titleForRow(*this, row, component) : "");
            label->setFont(Font::systemFont(row == w.selected ? 21 : 17));
            label->setTextColor(row == w.selected ? Color::blackColor() : Color::white(0.6));
            label->setTextAlignment(TextAlignment::Center);
            v = label;
        }
        addSubview(v);
        w.shown.emplace_back(row, v);
    }
    // The new views get their frames only in layoutSubviews().
    setNeedsLayout();
}

void PickerView::layoutSubviews() {
    if (!loaded_) reloadAllComponents();
    for (int c = 0; c < static_cast<int>(wheels_.size()); ++c) {
        Rect col = componentRect(c);
        double h = rowHeight(c);
        for (auto& [row, v] : wheels_[c].shown) {
            // The selected row is centred and the others are offset by whole rows. With height 216
            // and rows of 32 the selected one starts at 108 - 16 = 92 and the next at 124.
            double y = bounds().midY() - h / 2 + (row - wheels_[c].selected) * h;
            v->setFrame(Rect(col.minX(), y, col.width(), h));
        }
    }
}

std::shared_ptr<View> PickerView::viewForRow(int row, int component) const {
    if (component < 0 || component >= static_cast<int>(wheels_.size())) return nullptr;
    for (auto& [r, v] : wheels_[component].shown)
        if (r == row) return v;
    return nullptr;
}

void PickerView::selectRow(int row, int component, bool) {
    if (!loaded_) reloadAllComponents();
    if (component < 0 || component >= static_cast<int>(wheels_.size())) return;
    auto& w = wheels_[component];
    if (w.rows == 0) return;
    // Out-of-range rows are pulled to the nearest end, which lets a drag run past the first or
    // last row.
    w.selected = std::clamp(row, 0, w.rows - 1);
    rebuild(component);
}

void PickerView::spinToRow(int row, int component) {
    selectRow(row, component, true);
    // Reports the stored row after clamping, not the one asked for.
    if (delegate && component >= 0 && component < static_cast<int>(wheels_.size()))
        delegate->didSelectRow(*this, wheels_[component].selected, component);
}

void PickerView::handlePan(PanGestureRecognizer& pan) {
    switch (pan.state()) {
    case GestureState::Began: {
        Point p = pan.locationInView(this);
        // Stays -1 when the drag starts outside the columns, and the later states then do nothing.
        panComponent_ = -1;
        for (int c = 0; c < static_cast<int>(wheels_.size()); ++c)
            if (componentRect(c).contains(p)) panComponent_ = c;
        if (panComponent_ >= 0) panStartRow_ = wheels_[panComponent_].selected;
        break;
    }
    case GestureState::Changed:
        if (panComponent_ >= 0) {
            // Counted from the row at the start of the drag, since the translation is the total so
            // far. Moving up by 70 with rows of 32 gives 2.19, rounded to 2, so a drag begun on
            // row 3 selects row 5.
            int delta = static_cast<int>(std::lround(-pan.translationInView(this).y / rowHeight(panComponent_)));
            selectRow(panStartRow_ + delta, panComponent_);
        }
        break;
    case GestureState::Ended:
        // The delegate hears once, at the end, not for the rows passed on the way.
        if (panComponent_ >= 0 && delegate) delegate->didSelectRow(*this, wheels_[panComponent_].selected, panComponent_);
        panComponent_ = -1;
        break;
    default: panComponent_ = -1; break;
    }
}

void PickerView::handleTap(Point p) {
    for (int c = 0; c < static_cast<int>(wheels_.size()); ++c) {
        if (!componentRect(c).contains(p) || wheels_[c].rows == 0) continue;
        const double h = rowHeight(c);
        // Whole rows between the top of the middle band and the tap. With the band at 92 and rows
        // of 32, a tap at 130 gives 1 and one at 80 gives -1; floor is needed because a plain cast
        // would turn -12 / 32 into 0.
        const int row = wheels_[c].selected + static_cast<int>(std::floor((p.y - (bounds().midY() - h / 2)) / h));
        if (row >= 0 && row < wheels_[c].rows) spinToRow(row, c);
        return;
    }
}

void PickerView::drawRect(GraphicsContext& context, const Rect&) {
    if (!showsSelectionIndicator) return;
    // One band spans the full width, so its height comes from the first wheel, or 32 when there is
    // none.
    double h = wheels_.empty() ? 32 : rowHeight(0);
    Rect b = bounds();
    context.setFillColor(Color::white(0.8));
    context.fillRect(Rect(0, b.midY() - h / 2, b.width(), 0.5));
    context.fillRect(Rect(0, b.midY() + h / 2, b.width(), 0.5));
}

}  // namespace platform
