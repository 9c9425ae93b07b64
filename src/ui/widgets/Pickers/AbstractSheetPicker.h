#pragma once
// The base of the sheet pickers: a toolbar (cancel, custom buttons, title, done) above a picker
// view that a subclass supplies, shown in a sheet rising from the bottom of the screen, with
// the choice reported to a target's actions or to blocks. A shown picker keeps itself alive
// until its sheet has fallen away.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/TextAttributes.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "ui/widgets/Pickers/SheetPickerTarget.h"

namespace pos {

class PickerActionSheet;

class AbstractSheetPicker : public std::enable_shared_from_this<AbstractSheetPicker> {
public:
    enum CustomButtonKind { ValueButton = 0, SelectorButton = 1, BlockButton = 2 };
    struct CustomButton {
        std::string buttonTitle;
        int buttonAction = ValueButton;
        std::any buttonValue;                // value kind
        std::function<void()> block;         // block kind
        std::string selector;                // selector kind
        std::weak_ptr<SheetPickerTarget> buttonActionTarget;
    };
    struct AttributedTitle {
        std::string text;
        platform::TextAttributes attributes;
    };

    static constexpr double kPanelHeight = 260;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kTitleWidth = 180;
    static constexpr double kTitleHeight = 30;

    virtual ~AbstractSheetPicker();

    // Stores the target and actions, takes the origin and the orientations that close the
    // picker, makes the done and cancel items and holds the picker itself.
    void initWithTarget(std::weak_ptr<SheetPickerTarget> target, std::string successAction,
                        std::string cancelAction, SheetPickerOrigin origin);

    void setDoneButton(const std::shared_ptr<platform::BarButtonItem>& item);
    // Null hides the cancel item.
    void setCancelButton(const std::shared_ptr<platform::BarButtonItem>& item);
    void addCustomButtonWithTitleValue(const std::string& title, std::any value);
    void addCustomButtonWithTitle(const std::string& title, std::weak_ptr<SheetPickerTarget> target,
                                  const std::string& selector);
    void addCustomButtonWithTitleActionBlock(const std::string& title, std::function<void()> actionBlock);

    void showSheetPicker();
    // Shows the picker as the screen's own: when the screen closes what it presented, the sheet
    // falls away with neither the done nor the cancel action.
    void showSheetPickerFor(platform::ViewController& screen);
    void actionPickerDone();
    void actionPickerCancel();
    void hidePickerWithCancelAction() { actionPickerCancel(); }
    void dismissPicker();
    virtual void customButtonPressed(platform::BarButtonItem& item);
    void didRotate();

    SheetPickerOrigin storedOrigin() const;
    static bool isValidOrigin(const SheetPickerOrigin& origin);
    static bool isViewPortrait();
    static platform::Size viewSize();
    std::shared_ptr<platform::BarButtonItem> createButtonWithType(platform::BarButtonSystemItem type,
                                                                  platform::BarButtonItem::Action action);
    std::shared_ptr<platform::Toolbar> createPickerToolbarWithTitle(const std::optional<std::string>& title);
    std::shared_ptr<platform::BarButtonItem> createToolbarLabelWithTitle(
        const std::string& title, const std::optional<platform::TextAttributes>& titleTextAttributes,
        const std::optional<AttributedTitle>& attributedTitle);

    std::shared_ptr<platform::Toolbar> toolbar;
    std::optional<std::string> title;
    std::shared_ptr<platform::View> pickerView;
    std::vector<CustomButton> customButtons;
    bool hideCancel = false;
    platform::Rect presentFromRect;
    std::optional<platform::TextAttributes> titleTextAttributes;
    std::optional<AttributedTitle> attributedTitle;
    unsigned supportedInterfaceOrientations = 0;
    std::shared_ptr<platform::BarButtonItem> barButtonItem;
    std::shared_ptr<platform::View> containerView;
    std::shared_ptr<platform::BarButtonItem> doneBarButtonItem;
    std::shared_ptr<platform::BarButtonItem> cancelBarButtonItem;
    std::weak_ptr<SheetPickerTarget> target;
    std::string successAction;
    std::string cancelAction;

    const std::shared_ptr<PickerActionSheet>& actionSheet() const { return actionSheet_; }
    // The picker while it keeps itself alive (from creation until its sheet has gone).
    std::shared_ptr<AbstractSheetPicker> selfReference() const { return selfReference_; }
    bool isDismissing() const { return dismissing_; }

    static platform::Logger& log();

protected:
    AbstractSheetPicker() = default;

    // Hooks, in the order the base calls them.
    virtual std::shared_ptr<platform::View> configuredPickerView() { return nullptr; }
    virtual void notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                                        const SheetPickerOrigin& origin);
    virtual void notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                                       const SheetPickerOrigin& origin);

    // The base's handling of a custom button (subclasses pass the selector and block kinds on).
    void handleCustomButton(const CustomButton& record);
    // The custom-button record behind a toolbar item, null for a stale tag.
    const CustomButton* customButtonForItem(const platform::BarButtonItem& item) const;
    // The origin as a value handed to target actions.
    std::any originArgument() const;
    // "Invalid target/action ..." for a target that does not answer the action.
    void logInvalidTargetAction(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action) const;

private:
    void presentPickerForView(const std::shared_ptr<platform::View>& panel);
    void configureAndPresentActionSheetForView(const std::shared_ptr<platform::View>& panel);
    void addSideBars(platform::View& panel);
    void releaseSelf();

    std::shared_ptr<PickerActionSheet> actionSheet_;
    std::shared_ptr<AbstractSheetPicker> selfReference_;
    platform::NotificationCenter::Token rotationToken_ = 0;
    bool dismissing_ = false;
};

}  // namespace pos
