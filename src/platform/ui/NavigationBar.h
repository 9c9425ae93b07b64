#pragma once
// The bar at the top of a navigation stack: the top item's title (or title view), its left
// items or a back button for the item below, and its right items.
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/TextAttributes.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

namespace platform {

class NavigationBar : public View {
public:
    static constexpr double height = 44;
    explicit NavigationBar(const Rect& frame = Rect());

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<NavigationItem> backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
    // Rebuilds the bar from the items (after an item changed).
    void reload();

    Color barTintColor = Color::white(0.97);
    std::shared_ptr<Image> backgroundImage;
    Font titleFont = Font::boldSystemFont(17);
    Color titleColor = Color::blackColor();
    bool translucent = true;
    // Called when the back button is tapped (the navigation controller pops).
    std::function<void()> onBack;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "NavigationBar"; }

private:
    std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<View>> left_, right_;
    std::shared_ptr<BarButtonItem> backButtonItem_;  // the item behind the back button
};

}  // namespace platform
