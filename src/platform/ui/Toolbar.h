#pragma once
// A bar of items laid out left to right; flexible spaces share the free width.
#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace platform {

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class Toolbar : public View {
public:
    explicit Toolbar(const Rect& frame = Rect());

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle = BarStyle::Default;
    Color barTintColor = Color::white(0.97);
    bool translucent = true;
    // The view that shows an item (a button or the item's custom view), null for spaces.
    std::shared_ptr<View> viewForItem(const BarButtonItem* item) const;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "Toolbar"; }

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_;
};

}  // namespace platform
