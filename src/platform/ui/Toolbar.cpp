/*
 * Builds one view per bar item and lays the views out in a row. setItems fills items_ and views_
 * in step, with a null view for a space, and layoutSubviews and viewForItem rely on equal indexes
 * in both. Layout first sums the fixed widths, then places the views.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/Button.h"

namespace platform {

Toolbar::Toolbar(const Rect& frame) : View(frame) {}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // Old views leave before new ones are added; the other way round, a custom view used in both
    // lists would end up removed.
    for (auto& v : views_)
        if (v) v->removeFromSuperview();
    views_.clear();
    items_ = std::move(items);
    for (auto& item : items_) {
        std::shared_ptr<View> view;
        if (item->customView) {
            view = item->customView;
        } else if (!item->isSpace()) {
            auto button = std::make_shared<Button>(Rect(), ButtonType::System);
            button->setTitle(item->displayTitle());
            button->titleLabel()->setFont(item->style == BarButtonItemStyle::Done ? Font::boldSystemFont(16) : Font::systemFont(16));
            // A clear item tint stands for none, and the bar's own tint is used. Item properties
            // are read here once, so later changes to an item need another setItems.
            button->setTitleColor(item->tintColor.isClear() ? tintColor() : item->tintColor);
            if (item->image) button->setImage(item->image);
            button->setEnabled(item->enabled);
            button->setTag(item->tag);
            if (item->systemItem == BarButtonSystemItem::Cancel) button->keyEquivalent = Control::kEscapeKey;
            // The handler does not keep the item alive; once the item is gone, a tap does nothing.
            std::weak_ptr<BarButtonItem> weak = item;
            button->addTarget(this, [weak](Control&) {
                if (auto i = weak.lock()) i->trigger();
            }, TouchUpInside);
            Size s = button->sizeThatFits({});
            // A positive item width wins; otherwise the button takes its natural width, but at
            // least 30.
            button->setFrame(Rect(0, 0, item->width > 0 ? item->width : std::max(30.0, s.width), 44));
            view = button;
        }
        if (view) addSubview(view);
        // Pushed even when null, to keep the indexes equal.
        views_.push_back(view);
    }
    setNeedsLayout();
}

std::shared_ptr<View> Toolbar::viewForItem(const BarButtonItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return views_[i];
    return nullptr;
}

void Toolbar::layoutSubviews() {
    Rect b = bounds();
    double fixed = 0;
    int flexible = 0, shown = 0;
    const double gap = 8;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem == BarButtonSystemItem::FlexibleSpace) ++flexible;
        else if (item->systemItem == BarButtonSystemItem::FixedSpace) fixed += item->width;
        else if (views_[i]) {
            fixed += views_[i]->frame().width();
            ++shown;
        }
    }
    fixed += gap * std::max(0, shown - 1);
    // In a bar 320 wide, views of 60 and 80 with one flexible space between them make fixed 148
    // and spare 156, so they start at 8 and 232 and the last ends 8 before the edge. Views too
    // wide for the bar leave spare 0 and run past the right edge.
    double spare = std::max(0.0, b.width() - 2 * gap - fixed);
    double flex = flexible ? spare / flexible : 0;
    double x = gap;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem == BarButtonSystemItem::FlexibleSpace) { x += flex; continue; }
        if (item->systemItem == BarButtonSystemItem::FixedSpace) { x += item->width; continue; }
        if (!views_[i]) continue;
        Rect f = views_[i]->frame();
        views_[i]->setFrame(Rect(x, (b.height() - f.height()) / 2, f.width(), f.height()));
        x += f.width() + gap;
    }
}

void Toolbar::drawRect(GraphicsContext& context, const Rect&) {
    context.setFillColor(barStyle == BarStyle::Default ? barTintColor : Color::white(0.1, 0.9));
    context.fillRect(bounds());
    context.setFillColor(Color::white(0.7));
    context.fillRect(Rect(0, 0, bounds().width(), 0.5));
}

}  // namespace platform
