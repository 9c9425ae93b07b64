/*
 * Builds bar items through factories that each fill in one kind of content, works out the text to
 * show and runs the item's action when it is triggered.
 */
#include "platform/ui/BarButtonItem.h"

namespace platform {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, BarButtonItemStyle style, Action action) {
    return std::make_shared<BarButtonItem>(title, style, std::move(action));
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>("", style, std::move(action));
    item->image = std::move(image);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>("", BarButtonItemStyle::Plain, std::move(action));
    item->systemItem = system;
    // Done also gets the matching style; other system items stay Plain.
    if (system == BarButtonSystemItem::Done) item->style = BarButtonItemStyle::Done;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

std::string BarButtonItem::displayTitle() const {
    // A title set on the item wins over the system item's text. Without one, None and the two
    // spaces give an empty string.
    if (!title.empty()) return title;
    switch (systemItem) {
    case BarButtonSystemItem::Done: return "完成";
    case BarButtonSystemItem::Cancel: return "取消";
    case BarButtonSystemItem::Edit: return "编辑";
    case BarButtonSystemItem::Save: return "存储";
    case BarButtonSystemItem::Add: return "+";
    default: return "";
    }
}

void BarButtonItem::trigger() {
    if (!enabled || !action) return;
    // Holds the item for the whole call, so an action that drops the last outside reference cannot
    // destroy it midway. The item must be owned by a shared_ptr for this.
    auto keep = shared_from_this();
    action(*this);
}

}  // namespace platform
