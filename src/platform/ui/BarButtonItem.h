#pragma once
// An item of a navigation bar or toolbar: a title or image with a target-action, a custom
// view, or a system item (done, cancel, flexible and fixed space ...).
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace platform {

class View;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem { None = -1, Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, FlexibleSpace = 5, FixedSpace = 6 };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem() = default;
    BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
        : title(std::move(title)), style(style), action(std::move(action)) {}
    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, BarButtonItemStyle style, Action action);
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action);
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = nullptr);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::string title;
    std::shared_ptr<Image> image;
    BarButtonItemStyle style = BarButtonItemStyle::Plain;
    BarButtonSystemItem systemItem = BarButtonSystemItem::None;
    std::shared_ptr<View> customView;
    double width = 0;
    bool enabled = true;
    int tag = 0;
    Color tintColor = Color::clearColor();  // clear: the bar's
    Action action;

    bool isSpace() const { return systemItem == BarButtonSystemItem::FlexibleSpace || systemItem == BarButtonSystemItem::FixedSpace; }
    // The title a system item shows.
    std::string displayTitle() const;
    void trigger();
};

}  // namespace platform
