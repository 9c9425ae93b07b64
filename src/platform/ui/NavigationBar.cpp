/*
 * Shows the top of a stack of items by rebuilding the bar's subviews whenever the stack or one of
 * its items changes. Setting, pushing, popping and the items' change handlers all end in reload,
 * which takes the old views out, makes new ones and asks for layout. The layout pass then places
 * the side views first, since the title's room depends on them. Background and bottom line are
 * painted separately.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/graphics/TextLayout.h"

namespace platform {

// The label is made once and reused; reload adds it as a subview only when the top item has no
// title view.
NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    items_ = std::move(items);
    reload();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
    items_.push_back(std::move(item));
    reload();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool) {
    if (items_.empty()) return nullptr;
    // This copy keeps the item alive past pop_back, so it can be returned after the rebuild.
    auto top = items_.back();
    items_.pop_back();
    reload();
    return top;
}

// A custom view is returned untouched, with its own size and no tap handler added; otherwise a
// system button is built from the item's current values, so later changes to the item need a
// reload to show.
std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    if (item->customView) return item->customView;
    auto button = std::make_shared<Button>(Rect(), ButtonType::System);
    button->titleLabel()->setFont(item->style == BarButtonItemStyle::Done ? Font::boldSystemFont(16) : Font::systemFont(16));
    // A clear tint counts as unset and falls back to the bar's own tint.
    if (!item->tintColor.isClear()) button->setTitleColor(item->tintColor);
    else button->setTitleColor(tintColor());
    button->setTitle(item->displayTitle());
    if (item->image) button->setImage(item->image);
    button->setEnabled(item->enabled);
    button->setTag(item->tag);
    // The button holds its item weakly, so a tap after the item has gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(nullptr, [weak](Control&) {
        if (auto i = weak.lock()) i->trigger();
    }, TouchUpInside);
    Size s = button->sizeThatFits({});
    // A positive item width wins; otherwise the fitted width is used, but at least 44: a title
    // measuring 30 gets 44, one measuring 60 keeps 60.
    button->setFrame(Rect(0, 0, item->width > 0 ? item->width : std::max(44.0, s.width), 44));
    return button;
}

void NavigationBar::reload() {
    // The top item's own changes and the title of the item below (shown on the back button)
    // rebuild the bar.
    std::weak_ptr<Responder> weak = weak_from_this();
    // Handlers are set again on each rebuild, so newly added items are covered. They hold the bar
    // weakly, because an item may outlive it.
    for (auto& item : items_)
        item->setChangeHandler([weak] {
            if (auto self = weak.lock()) static_cast<NavigationBar&>(*self).reload();
        });
    // Old views must come out before the lists are cleared, as the lists are what finds them. A
    // custom view removed here may be added again below.
    for (auto& v : left_) v->removeFromSuperview();
    for (auto& v : right_) v->removeFromSuperview();
    if (titleView_) titleView_->removeFromSuperview();
    titleLabel_->removeFromSuperview();
    left_.clear();
    right_.clear();
    titleView_.reset();
    auto top = topItem();
    if (!top) return setNeedsLayout();
    // The top item's own left items take the place of the back button, even when there is an item
    // below.
    if (!top->leftBarButtonItems.empty()) {
        for (auto& item : top->leftBarButtonItems) left_.push_back(viewForItem(item));
    } else if (auto back = backItem(); back && !top->hidesBackButton) {
        std::string title = back->backBarButtonItem ? back->backBarButtonItem->title : back->title();
        if (title.empty()) title = "返回";
        // The member keeps this item alive, since its button refers to it only weakly. A tap just
        // calls onBack; the stack changes only if that callback changes it.
        backButtonItem_ = BarButtonItem::withTitle("‹ " + title, BarButtonItemStyle::Plain, [this](BarButtonItem&) {
            if (onBack) onBack();
        });
        left_.push_back(viewForItem(backButtonItem_));
    }
    for (auto& item : top->rightBarButtonItems) right_.push_back(viewForItem(item));
    for (auto& v : left_) addSubview(v);
    for (auto& v : right_) addSubview(v);
    if (top->titleView) {
        titleView_ = top->titleView;
        addSubview(titleView_);
    } else {
        titleLabel_->setText(top->title());
        titleLabel_->setFont(titleFont);
        titleLabel_->setTextColor(titleColor);
        addSubview(titleLabel_);
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    double x = 8;
    for (auto& v : left_) {
        Rect f = v->frame();
        v->setFrame(Rect(x, b.midY() - f.height() / 2, f.width(), f.height()));
        x += f.width() + 4;
    }
    double r = b.width() - 8;
    // Right views are placed from the edge inwards, so the first item in the list ends up
    // rightmost.
    for (auto& v : right_) {
        Rect f = v->frame();
        r -= f.width();
        v->setFrame(Rect(r, b.midY() - f.height() / 2, f.width(), f.height()));
        r -= 4;
    }
    // The wider side is reserved on both sides to keep the title centred. In a bar 320 wide, a 44
    // left button gives x = 56 and a 60 right button gives r = 248, so side is 72 and the title
    // spans 72 to 248. The width stops at zero when the sides meet.
    double side = std::max(x, b.width() - r);
    Rect titleRect(side, 0, std::max(0.0, b.width() - 2 * side), b.height());
    // A title view keeps its own size and is centred in the bar, regardless of the room the side
    // views leave.
    if (titleView_) {
        Rect f = titleView_->frame();
        titleView_->setFrame(Rect(b.midX() - f.width() / 2, b.midY() - f.height() / 2, f.width(), f.height()));
    } else {
        titleLabel_->setFrame(titleRect);
    }
}

void NavigationBar::drawRect(GraphicsContext& context, const Rect&) {
    if (backgroundImage) {
        backgroundImage->draw(context, bounds());
    } else {
        context.setFillColor(barTintColor);
        context.fillRect(bounds());
    }
    // The half-unit line along the bottom edge is drawn last so that the background does not cover
    // it.
    context.setFillColor(Color::white(0.7));
    context.fillRect(Rect(0, bounds().height() - 0.5, bounds().width(), 0.5));
}

}  // namespace platform
