/*
 * Runs a sheet picker from creation to release. initWithTarget stores the target, makes the
 * toolbar items and has the picker hold itself; showSheetPicker then builds the toolbar and the
 * subclass's picker view into a panel and gives it to a PickerActionSheet. Done, cancel, selector
 * and block buttons, rotation and the closing of the presenting screen all lead to dismissPicker,
 * while a value button only moves the wheel. dismissing_ makes that end happen once, and
 * releaseSelf drops the picker's hold on itself. Callbacks capture weak pointers, so none of them
 * prolongs its life.
 */
#include "ui/widgets/Pickers/AbstractSheetPicker.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Screen.h"
#include "ui/widgets/Pickers/PickerActionSheet.h"

namespace pos {

using namespace platform;

namespace {

constexpr double kSideBarWidth = 8;
constexpr double kNewerSystemFoundation = 993.0;
constexpr double kVersion8Foundation = 1047.25;

// The comparison is strict: a version of exactly 993.0 still gets the older look, with a black
// translucent bar, bordered buttons, a white default title and no side bars.
bool sheetOnNewerSystem() { return Device::foundationVersionNumber > kNewerSystemFoundation; }

}  // namespace

Logger& AbstractSheetPicker::log() {
    static Logger logger("SheetPicker", false);
    return logger;
}

// The panel shares ownership of the picker view, so the view can outlive this object. Cutting its
// delegate, data source and targets keeps it from calling into a destroyed picker. The view may be
// a wheel or a control, hence two casts; each gives null for the other kind and for a missing
// view.
AbstractSheetPicker::~AbstractSheetPicker() {
    if (auto picker = std::dynamic_pointer_cast<PickerView>(pickerView)) {
        picker->delegate = nullptr;
        picker->dataSource = nullptr;
    }
    if (auto control = std::dynamic_pointer_cast<Control>(pickerView)) control->removeTarget(nullptr, AllEvents);
    // A token of 0 means no observer. releaseSelf resets it after removal, so the same observer is
    // not removed twice.
    if (rotationToken_) NotificationCenter::defaultCenter().removeObserver(rotationToken_);
}

// Must be called on an object a shared_ptr already owns, so not from a constructor:
// shared_from_this would throw there, and the weak pointers taken for the buttons would be empty.
void AbstractSheetPicker::initWithTarget(std::weak_ptr<SheetPickerTarget> newTarget, std::string success,
                                         std::string cancel, SheetPickerOrigin origin) {
    target = std::move(newTarget);
    successAction = std::move(success);
    cancelAction = std::move(cancel);
    presentFromRect = Rect();
    auto& app = Application::shared();
    // Read once, here. didRotate later tests against this stored mask, not against what the
    // application supports at that moment.
    supportedInterfaceOrientations = app.supportedInterfaceOrientations(app.keyWindow().get());
    // get_if returns null for an alternative the variant does not hold, so at most one of the two
    // members is set, and neither for an origin left empty.
    if (auto* item = std::get_if<std::shared_ptr<BarButtonItem>>(&origin)) barButtonItem = *item;
    if (auto* view = std::get_if<std::shared_ptr<View>>(&origin)) containerView = *view;
    std::weak_ptr<AbstractSheetPicker> weak = weak_from_this();
    // The picker owns this item and the item owns the action; a strong capture would close a cycle
    // that releaseSelf does not break.
    doneBarButtonItem = createButtonWithType(BarButtonSystemItem::Done, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->actionPickerDone();
    });
    cancelBarButtonItem = createButtonWithType(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->actionPickerCancel();
    });
    // From here the picker lives until releaseSelf, even if the caller keeps no pointer. One that
    // is created but never shown still needs dismissPicker to be let go.
    selfReference_ = shared_from_this();
}

std::shared_ptr<BarButtonItem> AbstractSheetPicker::createButtonWithType(BarButtonSystemItem type,
                                                                         BarButtonItem::Action action) {
    return BarButtonItem::withSystemItem(type, std::move(action));
}

// The item must not be null, unlike in setCancelButton. An item built around a Button gets the
// handler both on the button and on the item; should both fire, the second call stops at the
// dismissing_ test. Call this before the picker is shown, because the toolbar copies the item
// then.
void AbstractSheetPicker::setDoneButton(const std::shared_ptr<BarButtonItem>& item) {
    std::weak_ptr<AbstractSheetPicker> weak = weak_from_this();
    if (auto button = std::dynamic_pointer_cast<Button>(item->customView)) {
        button->addTarget(this, [weak](Control&) {
            if (auto self = weak.lock()) self->actionPickerDone();
        }, TouchUpInside);
    }
    item->action = [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->actionPickerDone();
    };
    doneBarButtonItem = item;
}

void AbstractSheetPicker::setCancelButton(const std::shared_ptr<BarButtonItem>& item) {
    // The default cancel item stays stored; the toolbar leaves it out because it looks at
    // hideCancel first.
    if (!item) {
        hideCancel = true;
        return;
    }
    std::weak_ptr<AbstractSheetPicker> weak = weak_from_this();
    if (auto button = std::dynamic_pointer_cast<Button>(item->customView)) {
        button->addTarget(this, [weak](Control&) {
            if (auto self = weak.lock()) self->actionPickerCancel();
        }, TouchUpInside);
    } else {
        item->action = [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->actionPickerCancel();
        };
    }
    cancelBarButtonItem = item;
}

// The value is the row to select. An empty value is stored as the int 0, so the button selects the
// first row.
void AbstractSheetPicker::addCustomButtonWithTitleValue(const std::string& buttonTitle, std::any value) {
    CustomButton record;
    record.buttonTitle = buttonTitle;
    record.buttonAction = ValueButton;
    record.buttonValue = value.has_value() ? std::move(value) : std::any(0);
    customButtons.push_back(std::move(record));
}

// The target is held weakly: if it is gone when the button is pressed, the sheet closes and
// nothing is called.
void AbstractSheetPicker::addCustomButtonWithTitle(const std::string& buttonTitle,
                                                   std::weak_ptr<SheetPickerTarget> buttonTarget,
                                                   const std::string& selector) {
    CustomButton record;
    record.buttonTitle = buttonTitle;
    record.buttonAction = SelectorButton;
    record.selector = selector;
    record.buttonActionTarget = std::move(buttonTarget);
    customButtons.push_back(std::move(record));
}

void AbstractSheetPicker::addCustomButtonWithTitleActionBlock(const std::string& buttonTitle, std::function<void()> actionBlock) {
    CustomButton record;
    record.buttonTitle = buttonTitle;
    record.buttonAction = BlockButton;
    // An empty block is replaced by one that does nothing, so the button still closes the sheet.
    record.block = actionBlock ? std::move(actionBlock) : [] {};
    customButtons.push_back(std::move(record));
}

// Gives the size the panel takes its width from. A pad gets a fixed 320 by 320; a phone gets the
// screen's own size on later systems and a fixed one otherwise, turned to match the status bar.
Size AbstractSheetPicker::viewSize() {
    if (Device::current().userInterfaceIdiom == UserInterfaceIdiom::Pad) return {320, 320};
    const Rect screen = Screen::main().bounds();
    // The version is rounded down before the comparison, so the switch happens at 1048: 1047.9
    // becomes 1047 and falls through, 1048.0 passes.
    if (std::floor(Device::foundationVersionNumber) > kVersion8Foundation) return screen.size;
    // The tolerance is smaller than the gap between neighbouring doubles near 568, so only a
    // height of exactly 568 gives 568. Any other height gives 480, and a landscape screen then
    // gets 480 by 320.
    const double longSide = std::fabs(screen.height() - 568) < 2.220446049250313e-16 ? 568 : 480;
    return isViewPortrait() ? Size{320, longSide} : Size{longSide, 320};
}

bool AbstractSheetPicker::isViewPortrait() {
    auto o = Application::shared().statusBarOrientation();
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

// Both members are public and could both be set; the bar button item wins, here as in
// originArgument.
SheetPickerOrigin AbstractSheetPicker::storedOrigin() const {
    if (barButtonItem) return barButtonItem;
    if (containerView) return containerView;
    return std::monostate{};
}

// A variant that holds a null pointer is as invalid as an empty one, so the pointer is tested and
// not just the alternative.
bool AbstractSheetPicker::isValidOrigin(const SheetPickerOrigin& origin) {
    if (auto* item = std::get_if<std::shared_ptr<BarButtonItem>>(&origin)) return *item != nullptr;
    if (auto* view = std::get_if<std::shared_ptr<View>>(&origin)) return *view != nullptr;
    return false;
}

// The receiver must any_cast to the exact type stored, a shared_ptr to BarButtonItem or to View.
// Without an origin the any is empty.
std::any AbstractSheetPicker::originArgument() const {
    if (barButtonItem) return barButtonItem;
    if (containerView) return containerView;
    return {};
}

// Buttons, title and colours must be set before this call, since the toolbar is built from them
// here. The toolbar comes first because addSideBars reads its frame and tint. A subclass that
// supplies no picker view gets a panel with the toolbar alone.
void AbstractSheetPicker::showSheetPicker() {
    const Size size = viewSize();
    auto panel = std::make_shared<View>(Rect(0, 0, size.width, kPanelHeight));
    toolbar = createPickerToolbarWithTitle(title);
    panel->addSubview(toolbar);
    if (sheetOnNewerSystem()) addSideBars(*panel);
    pickerView = configuredPickerView();
    if (pickerView) panel->addSubview(pickerView);
    presentPickerForView(panel);
}

void AbstractSheetPicker::showSheetPickerFor(ViewController& screen) {
    // The weak pointer makes the callback harmless once the picker has gone, and the isDismissing
    // test leaves a sheet that is already falling alone.
    screen.closeWithScreen(this, [weak = weak_from_this()] {
        if (auto picker = weak.lock(); picker && !picker->isDismissing()) picker->dismissPicker();
    });
    showSheetPicker();
}

// Two narrow bars in the toolbar's tint beside the wheel, so the panel's edges match the bar.
void AbstractSheetPicker::addSideBars(View& panel) {
    const double top = toolbar->frame().origin.y;
    const double height = panel.bounds().height() - top;
    // On a panel 320 wide the bars start at 0 and 312. They go in at index 0, behind the toolbar,
    // and the picker view added afterwards lies in front of them too.
    for (double x : {0.0, panel.bounds().width() - kSideBarWidth}) {
        auto bar = std::make_shared<Toolbar>(Rect(x, top, kSideBarWidth, height));
        bar->barTintColor = toolbar->barTintColor;
        panel.insertSubview(bar, 0);
    }
}

void AbstractSheetPicker::presentPickerForView(const std::shared_ptr<View>& panel) {
    presentFromRect = panel->frame();
    // The pad's popover is not part of the toolkit: a pad shows the sheet as a phone does.
    configureAndPresentActionSheetForView(panel);
}

void AbstractSheetPicker::configureAndPresentActionSheetForView(const std::shared_ptr<View>& panel) {
    std::weak_ptr<AbstractSheetPicker> weak = weak_from_this();
    // The token guards against a second observer if the picker is shown again before it is
    // released.
    if (!rotationToken_) {
        rotationToken_ = NotificationCenter::defaultCenter().addObserver(
            Application::willChangeStatusBarOrientationNotification, nullptr, [weak](const Notification&) {
                if (auto self = weak.lock()) self->didRotate();
            });
    }
    actionSheet_ = PickerActionSheet::initWithView(panel);
    if (barButtonItem)
        actionSheet_->showFromBarButtonItem();
    else
        actionSheet_->showInContainerView();
}

// Items run from left to right: cancel, custom buttons, space, title, space, done. The two
// flexible spaces share the free width around the title; without a title a single one pushes done
// to the right edge.
std::shared_ptr<Toolbar> AbstractSheetPicker::createPickerToolbarWithTitle(const std::optional<std::string>& text) {
    auto bar = std::make_shared<Toolbar>(Rect(0, 0, viewSize().width, kToolbarHeight));
    bar->barStyle = sheetOnNewerSystem() ? BarStyle::Default : BarStyle::BlackTranslucent;
    std::vector<std::shared_ptr<BarButtonItem>> items;
    if (!hideCancel && cancelBarButtonItem) items.push_back(cancelBarButtonItem);
    std::weak_ptr<AbstractSheetPicker> weak = weak_from_this();
    for (size_t i = 0; i < customButtons.size(); ++i) {
        auto item = BarButtonItem::withTitle(customButtons[i].buttonTitle,
                                             sheetOnNewerSystem() ? BarButtonItemStyle::Plain : BarButtonItemStyle::Bordered,
                                             [weak](BarButtonItem& sender) {
                                                 if (auto self = weak.lock()) self->customButtonPressed(sender);
                                             });
        // The tag is the button's index in customButtons and the only link back to its record, so
        // the vector must not be reordered or shortened while this toolbar is in use.
        item->tag = static_cast<int>(i);
        items.push_back(item);
    }
    items.push_back(BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace));
    if (text) {
        items.push_back(createToolbarLabelWithTitle(*text, titleTextAttributes, attributedTitle));
        items.push_back(BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace));
    }
    if (doneBarButtonItem) items.push_back(doneBarButtonItem);
    bar->setItems(std::move(items), false);
    return bar;
}

// Plain attributes take precedence over an attributed title, and then the attributed text is
// ignored too. With neither, the title is bold 16 point in a colour that suits the bar.
std::shared_ptr<BarButtonItem> AbstractSheetPicker::createToolbarLabelWithTitle(
    const std::string& text, const std::optional<TextAttributes>& attributes,
    const std::optional<AttributedTitle>& attributed) {
    auto label = std::make_shared<Label>(Rect(0, 0, kTitleWidth, kTitleHeight));
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clearColor());
    TextAttributes look;
    std::string shown = text;
    if (attributes) {
        look = *attributes;
    } else if (attributed) {
        look = attributed->attributes;
        shown = attributed->text;
    } else {
        look.font = Font::boldSystemFont(16);
        look.color = sheetOnNewerSystem() ? Color::blackColor() : Color::whiteColor();
    }
    label->setFont(look.font);
    label->setTextColor(look.color);
    label->setText(shown);
    const double width = TextLayout::sizeOfLine(shown, look.font).width;
    // Shrinks the label to its text so that the flexible spaces centre what is seen: a text 120
    // wide gets a label of 120, while one of 180 or more keeps 180.
    if (width < kTitleWidth) label->setFrame(Rect(0, 0, width, kTitleHeight));
    return BarButtonItem::withCustomView(label);
}

void AbstractSheetPicker::actionPickerDone() {
    if (dismissing_) return;
    // Dismissing can drop the picker's hold on itself at once, so this local pointer keeps the
    // object alive until the method returns. The target is told first, while isDismissing() is
    // still false; if its action dismisses the picker, the call below does nothing.
    auto keep = shared_from_this();
    notifyTargetDidSucceed(target.lock(), successAction, storedOrigin());
    dismissPicker();
}

void AbstractSheetPicker::actionPickerCancel() {
    if (dismissing_) return;
    auto keep = shared_from_this();
    notifyTargetDidCancel(target.lock(), cancelAction, storedOrigin());
    dismissPicker();
}

// The base has no choice to report, so success is left to a subclass that overrides this.
void AbstractSheetPicker::notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>&, const std::string&,
                                                 const SheetPickerOrigin&) {}

void AbstractSheetPicker::notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& cancelTarget,
                                                const std::string& action, const SheetPickerOrigin&) {
    // A target that has gone, an empty action name or an action the target does not answer is
    // passed over silently; the picker closes all the same.
    if (cancelTarget && !action.empty() && cancelTarget->respondsToAction(action))
        cancelTarget->performAction(action, {originArgument()});
}

void AbstractSheetPicker::logInvalidTargetAction(const std::shared_ptr<SheetPickerTarget>& failed,
                                                 const std::string& action) const {
    log().log("Invalid target/action ( %s / %s ) combination used for SheetPicker",
              failed ? failed->className().c_str() : "(null)", action.c_str());
}

// The sheet falls away; the picker lets go of itself only when the fall has ended, so that
// a tap during the fall finds it alive (and ignored).
void AbstractSheetPicker::dismissPicker() {
    if (dismissing_) return;
    // Never set back to false, so a dismissed picker ignores its buttons for good; make a new one
    // for the next choice.
    dismissing_ = true;
    if (actionSheet_ && actionSheet_->presented()) {
        std::weak_ptr<AbstractSheetPicker> weak = weak_from_this();
        actionSheet_->onDismissed = [weak] {
            if (auto self = weak.lock()) self->releaseSelf();
        };
        // Moved to a local first, so actionSheet() is already null if the sheet calls back at
        // once. No member is touched after the dismissal, as onDismissed may have released the
        // picker by then.
        auto sheet = std::move(actionSheet_);
        actionSheet_ = nullptr;
        sheet->dismissWithClickedButtonIndex(0, true);
        return;
    }
    actionSheet_ = nullptr;
    // With no sheet on screen there is no fall to wait for, so the picker lets go right away.
    releaseSelf();
}

void AbstractSheetPicker::releaseSelf() {
    if (rotationToken_) {
        NotificationCenter::defaultCenter().removeObserver(rotationToken_);
        rotationToken_ = 0;
    }
    // May destroy the object, so it has to stay the last statement; a caller that goes on using
    // the picker needs its own shared pointer.
    selfReference_ = nullptr;
}

// With two custom buttons, tags 0 and 1 find a record and anything else gives null. The pointer
// leads into the vector, so adding a button can invalidate it.
const AbstractSheetPicker::CustomButton* AbstractSheetPicker::customButtonForItem(const BarButtonItem& item) const {
    if (item.tag < 0 || static_cast<size_t>(item.tag) >= customButtons.size()) return nullptr;
    return &customButtons[static_cast<size_t>(item.tag)];
}

void AbstractSheetPicker::customButtonPressed(BarButtonItem& item) {
    if (dismissing_) return;
    if (const CustomButton* record = customButtonForItem(item)) handleCustomButton(*record);
}

void AbstractSheetPicker::handleCustomButton(const CustomButton& record) {
    // The selector and block kinds dismiss the picker and then carry on, so the object has to be
    // held across that call.
    auto keep = shared_from_this();
    switch (record.buttonAction) {
        case ValueButton: {
            auto wheel = std::dynamic_pointer_cast<PickerView>(pickerView);
            if (!wheel) return;
            long long row = 0;
            // Only int, long long and double are understood; any other type leaves row 0. A double
            // is cut towards zero, so 2.9 selects row 2.
            if (auto* i = std::any_cast<int>(&record.buttonValue)) row = *i;
            else if (auto* l = std::any_cast<long long>(&record.buttonValue)) row = *l;
            else if (auto* d = std::any_cast<double>(&record.buttonValue)) row = static_cast<long long>(*d);
            wheel->selectRow(static_cast<int>(row), 0, true);
            // Informs the subclass directly when it is a wheel delegate, so that its idea of the
            // chosen row follows the wheel. The sheet stays open.
            if (auto* delegate = dynamic_cast<PickerViewDelegate*>(this)) delegate->didSelectRow(*wheel, static_cast<int>(row), 0);
            return;
        }
        case SelectorButton: {
            auto selectorTarget = record.buttonActionTarget.lock();
            // Copied before the dismissal so that the call does not depend on the record, a
            // reference into customButtons. Here the sheet is dismissed first and the action runs
            // after, the reverse of done and cancel.
            const std::string selector = record.selector;
            dismissPicker();
            if (selectorTarget && selectorTarget->respondsToAction(selector)) selectorTarget->performAction(selector, {});
            return;
        }
        case BlockButton: {
            auto block = record.block;
            dismissPicker();
            if (block) block();
            return;
        }
        default:
            return;
    }
}

// The panel is sized once, when shown, so a turn closes the sheet instead of laying it out again.
// The orientation's number picks a bit in the mask: 3 tests the bit worth 8. If that bit is not
// set, the sheet stays. Neither the done nor the cancel action is sent.
void AbstractSheetPicker::didRotate() {
    const auto orientation = static_cast<unsigned>(Device::current().orientation());
    if (supportedInterfaceOrientations & (1u << orientation)) dismissPicker();
}

}  // namespace pos
