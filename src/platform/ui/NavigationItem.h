#pragma once
// What a navigation bar shows for one screen: title or title view, left and right items,
// the back item offered to the next screen, and whether the back button hides.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"

namespace platform {

class View;

class NavigationItem {
public:
    explicit NavigationItem(std::string title = "") : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) {
        title_ = t;
        changed();
    }
    std::shared_ptr<View> titleView;
    std::string prompt;
    std::shared_ptr<BarButtonItem> backBarButtonItem;
    bool hidesBackButton = false;
    std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
    std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    void setHidesBackButton(bool hides, bool /*animated*/ = false) {
        hidesBackButton = hides;
        changed();
    }
    // Called after the title, the bar button items or the back button's hiding change through
    // the setters: the bar showing the item rebuilds itself, also when the screen is already up.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    void changed() {
        if (onChange_) onChange_();
    }
    std::string title_;
    std::function<void()> onChange_;
};

}  // namespace platform
