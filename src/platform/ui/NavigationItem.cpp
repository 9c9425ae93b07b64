/*
 * Setters that replace the whole left or right list with one item; null leaves the list empty, and
 * the change handler runs either way.
 */
#include "platform/ui/NavigationItem.h"

namespace platform {

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    leftBarButtonItems.clear();
    if (item) leftBarButtonItems.push_back(std::move(item));
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    rightBarButtonItems.clear();
    if (item) rightBarButtonItems.push_back(std::move(item));
    changed();
}

}  // namespace platform
