/*
 * Runs a five-field bill form whose confirm button is enabled only while each field carries a
 * legal mark. viewDidLoad builds the toolbar, the fields and the buttons once, and the table cells
 * merely place those ready views. Typed edits pass through textFieldShouldChangeCharacters before
 * the text changes and, for names and the code, through textChanged afterwards; both store a
 * verdict with mark and then refresh the button. A scanned code arrives by the unwind segue and is
 * marked the same way. doPay copies the field texts into a new trade, which prepareForSegue hands
 * to the confirmation screen.
 */
#include "ui/trade/medical/RazazUdoViewController.h"

#include "barcode/ScanViewController.h"
#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Toolbar.h"
#include "trade/engine/VJUtil.h"
#include "ui/trade/PayView.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/medical/RazazUdoConfirmTableViewController.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

constexpr const char* kMedicalFormCell = "RazazUdoFormCell";
// changeAmount puts this into an empty amount field, so that the VJUtil digit helpers start from a
// complete amount.
constexpr const char* kEmptyAmount = "0.00";

// buildFields reads the placeholder and keyboard, cellForRow the title; both index the same table,
// so a row's position ties its caption to its field.
struct FieldRow {
    const char* title;
    const char* placeholder;
    platform::KeyboardType keyboard;
};

// Row titles by field, in the order of the fields (tags 2021 to 2025).
const FieldRow kFieldRows[] = {
    {"患者姓名", "请输入患者姓名", platform::KeyboardType::Default},
    {"医院名称", "请输入医院名称", platform::KeyboardType::Default},
    {"条码号", "请输入或扫描条码号", platform::KeyboardType::ASCIICapable},
    {"业务员", "请输入业务员姓名", platform::KeyboardType::Default},
    {"金额", "0.00", platform::KeyboardType::NumberPad},
};

}  // namespace

void RazazUdoViewController::registerScenes() {
    using platform::Storyboard;
    Storyboard::registerScene(kStoryboard, kSceneIdentifier, [] { return std::make_shared<RazazUdoViewController>(); });
    Storyboard::registerScene(kStoryboard, kConfirmScene,
                              [] { return std::make_shared<RazazUdoConfirmTableViewController>(); });
    Storyboard::registerSegue(kStoryboard, kSceneIdentifier, kConfirmSegue, kConfirmScene);
    // The scan scene is only named as a destination here, not registered; scanButtonIsClicked
    // handles the case where the segue cannot run.
    Storyboard::registerSegue(kStoryboard, kSceneIdentifier, kScanSegue, ScanViewController::kScene,
                              platform::SegueKind::Modal);
}

bool RazazUdoViewController::isValidCode(const std::string& code) { return Algorithm::verifyHospitalOrderBarCode(code); }

RazazUdoViewController::RazazUdoViewController() : BaseTradeTableViewController(platform::TableViewStyle::Grouped) {}

// Fields are shared pointers that allTextFields() hands out and cells display, so they can outlive
// the form. Clearing each delegate keeps such a field from calling back into a destroyed object.
RazazUdoViewController::~RazazUdoViewController() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    for (const auto& field : allTextFields_) field->delegate = nullptr;
}

void RazazUdoViewController::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    setTitle(kTitle);
    // The toolbar has to come first, because buildFields attaches toolbar_ to each field as its
    // input accessory.
    buildToolbar();
    buildFields();
    buildButtons();
    barCodeTypeLabel_ = std::make_shared<platform::Label>(platform::Rect(100, 7, 170, 30));
    barCodeTypeLabel_->setText(barCodeTypeArray().front());
    const auto quota = GlobleData::sharedInstance()->memeberShipQuota();
    // With no quota object the lookup is replaced by nullopt. If minimumCents_ ends up empty,
    // amountIsValid applies no lower limit.
    minimumCents_ = PayView::minimumCents(quota ? quota->getQuotaForBusinessCode(kBusinessCode) : std::nullopt);
    // Needs both the fields and the button: it derives the button's first state from the fields'
    // initial marks, before anything is typed.
    activateButton();
    initView();
}

void RazazUdoViewController::buildToolbar() {
    // The form owns the toolbar items and they own these handlers, so a strong pointer would form
    // a cycle and the form would never be destroyed.
    std::weak_ptr<RazazUdoViewController> weak = std::static_pointer_cast<RazazUdoViewController>(shared());
    toolbar_ = std::make_shared<platform::Toolbar>(platform::Rect(0, 0, view()->bounds().width(), 44));
    previousBarButton_ = platform::BarButtonItem::withTitle(kPreviousTitle, platform::BarButtonItemStyle::Bordered,
                                                            [weak](platform::BarButtonItem&) {
                                                                if (auto self = weak.lock()) self->previousButtonIsClicked();
                                                            });
    nextBarButton_ = platform::BarButtonItem::withTitle(kNextTitle, platform::BarButtonItemStyle::Bordered,
                                                        [weak](platform::BarButtonItem&) {
                                                            if (auto self = weak.lock()) self->nextButtonIsClicked();
                                                        });
    toolbar_->setItems({previousBarButton_,
                        platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace),
                        nextBarButton_});
}

void RazazUdoViewController::buildFields() {
    std::weak_ptr<RazazUdoViewController> weak = std::static_pointer_cast<RazazUdoViewController>(shared());
    // Tags count up in the order of kFieldRows, so tag minus kConsumerTag is the index into
    // allTextFields_: the code field has tag 2023 and index 2. Reordering the rows requires the
    // same change in the Tag enum.
    int tag = kConsumerTag;
    for (const auto& row : kFieldRows) {
        auto field = std::make_shared<VerifyStateUITextField>(platform::Rect(100, 7, 150, 30));
        field->setTag(tag++);
        field->placeholder = row.placeholder;
        field->keyboardType = row.keyboard;
        field->delegate = this;
        field->setInputAccessoryView(toolbar_);
        std::weak_ptr<VerifyStateUITextField> observed = field;
        // Each field gets its own observer, with the field as the sender to listen to. The
        // callback stays registered until the destructor removes its token, so a strong pointer to
        // the form here would keep that destructor from running.
        observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            platform::TextField::textDidChangeNotification, nullptr,
            [weak, observed](const platform::Notification&) {
                auto self = weak.lock();
                auto changed = observed.lock();
                if (self && changed) self->textChanged(*changed);
            },
            field.get()));
        allTextFields_.push_back(std::move(field));
    }
}

// Both buttons are made once and kept as members, so their enabled state and handlers do not
// depend on the cells that show them.
void RazazUdoViewController::buildButtons() {
    std::weak_ptr<RazazUdoViewController> weak = std::static_pointer_cast<RazazUdoViewController>(shared());
    confirmButton_ = std::make_shared<platform::Button>(platform::Rect(20, 0, 280, 44), platform::ButtonType::Custom);
    confirmButton_->setTitle(kConfirmTitle);
    confirmButton_->setTitleColor(platform::Color::whiteColor());
    confirmButton_->setBackgroundColor(platform::Color::rgb255(0, 122, 255));
    confirmButton_->setTag(kConfirmButtonTag);
    confirmButton_->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto self = weak.lock()) self->doPay();
        },
        platform::TouchUpInside);
    scanButton_ = std::make_shared<platform::Button>(platform::Rect(0, 0, 50, 30), platform::ButtonType::System);
    scanButton_->setTitle(kScanTitle);
    scanButton_->setTag(kScanButtonTag);
    scanButton_->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto self = weak.lock()) self->scanButtonIsClicked();
        },
        platform::TouchUpInside);
}

// The counts must agree with the index arithmetic in cellForRow. A third row in section 1 would
// give index 2 + 3 = 5, past the five entries of kFieldRows.
int RazazUdoViewController::numberOfRows(platform::TableView&, int section) {
    switch (section) {
        case 0: return 4;
        case 1: return 2;
        default: return 1;
    }
}

// Makes a new cell on each call. Typed text, marks and the chosen kind live in the member views
// placed into the cell, so nothing the user entered is lost when cells are rebuilt.
std::shared_ptr<platform::TableViewCell> RazazUdoViewController::cellForRow(platform::TableView&,
                                                                           platform::IndexPath indexPath) {
    auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kMedicalFormCell);
    cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
    if (indexPath.section == 2) {
        // The empty background view and clear colour leave just the button visible in this row.
        cell->backgroundView = std::make_shared<platform::View>();
        cell->setBackgroundColor(platform::Color::clearColor());
        cell->contentView()->addSubview(confirmButton_);
        return cell;
    }
    if (indexPath.section == 0 && indexPath.row == 0) {
        cell->textLabel()->setText("条码类型");
        cell->accessoryType = platform::TableViewCellAccessoryType::DisclosureIndicator;
        cell->contentView()->addSubview(barCodeTypeLabel_);
        return cell;
    }
    // Section 0 holds the patient, hospital and code; section 1 the agent and amount.
    const int index = indexPath.section == 0 ? indexPath.row - 1 : indexPath.row + 3;
    // Rows 1 to 3 of section 0 give indexes 0 to 2, skipping the kind row, and rows 0 and 1 of
    // section 1 give 3 and 4. Section 1, row 1 is therefore 1 + 3 = 4, the amount.
    cell->textLabel()->setText(kFieldRows[index].title);
    cell->contentView()->addSubview(allTextFields_[index]);
    // 2023 - 2021 = 2, so the scan button appears in the code row alone.
    if (index == kCodeTag - kConsumerTag) cell->setAccessoryView(scanButton_);
    return cell;
}

void RazazUdoViewController::didSelectRow(platform::TableView&, platform::IndexPath indexPath) {
    if (indexPath.section == 0 && indexPath.row == 0) showBarCodeTypePicker();
}

void RazazUdoViewController::showBarCodeTypePicker() {
    std::weak_ptr<platform::Label> label = barCodeTypeLabel_;
    // The label is held weakly, and a value without a text description leaves the kind already
    // shown in place.
    auto done = [label](SheetStringPicker&, int64_t, const std::any& value) {
        auto shown = label.lock();
        const auto text = SheetStringPicker::descriptionOf(value);
        if (shown && text) shown->setText(*text);
    };
    barCodeTypePicker_ = SheetStringPicker::initWithTitle(
        kPickerTitle, SheetStringPicker::rowsFromStrings(barCodeTypeArray()), 0, done, [](SheetStringPicker&) {},
        std::static_pointer_cast<platform::View>(barCodeTypeLabel_));
    barCodeTypePicker_->setDoneButton(
        platform::BarButtonItem::withTitle(kDoneTitle, platform::BarButtonItemStyle::Plain, nullptr));
    barCodeTypePicker_->setCancelButton(
        platform::BarButtonItem::withTitle("取消", platform::BarButtonItemStyle::Plain, nullptr));
    barCodeTypePicker_->showSheetPickerFor(*this);
}

// Compares addresses rather than tags, so a foreign field that happens to share a tag is not
// mistaken for one of the form's own. Callers must handle -1.
int RazazUdoViewController::indexForCurrentEditTextField(const platform::TextField& field) const {
    for (size_t i = 0; i < allTextFields_.size(); ++i) {
        if (allTextFields_[i].get() == &field) return static_cast<int>(i);
    }
    return -1;
}

// Returns null outside the list, which lets the navigation methods ask for the neighbour of the
// first or last field. The index is signed so that -1 can be tested.
std::shared_ptr<VerifyStateUITextField> RazazUdoViewController::fieldAt(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(allTextFields_.size())) return nullptr;
    return allTextFields_[index];
}

// Keeps activateIndex_ in step with the field being edited, whether it was reached by touch or by
// the toolbar. An unknown field leaves the index as it was.
bool RazazUdoViewController::textFieldShouldBeginEditing(platform::TextField& field) {
    const int index = indexForCurrentEditTextField(field);
    if (index >= 0) activateIndex_ = index;
    // With five fields the last index is 4; there the next button reads as done, and
    // nextButtonIsClicked finds no field to move to.
    const bool last = activateIndex_ == static_cast<int64_t>(allTextFields_.size()) - 1;
    // On the first field the button loses its title but stays in the toolbar; pressing it just
    // ends editing.
    previousBarButton_->title = activateIndex_ == 0 ? "" : kPreviousTitle;
    nextBarButton_->title = last ? kDoneTitle : kNextTitle;
    toolbar_->setItems(toolbar_->items());
    return true;
}

bool RazazUdoViewController::textFieldShouldReturn(platform::TextField&) {
    nextButtonIsClicked();
    return true;
}

// Does not change activateIndex_ itself: textFieldShouldBeginEditing does so when the next field
// starts editing. On the last field there is no next one, so the call simply ends editing.
void RazazUdoViewController::nextButtonIsClicked() {
    auto current = fieldAt(activateIndex_);
    if (current) current->resignFirstResponder();
    if (auto next = fieldAt(activateIndex_ + 1)) next->becomeFirstResponder();
}

void RazazUdoViewController::previousButtonIsClicked() {
    auto current = fieldAt(activateIndex_);
    if (current) current->resignFirstResponder();
    if (activateIndex_ >= 1) {
        if (auto previous = fieldAt(activateIndex_ - 1)) previous->becomeFirstResponder();
    }
}

void RazazUdoViewController::doneButtonIsClicked() {
    if (auto current = fieldAt(activateIndex_)) current->resignFirstResponder();
    activateIndex_ = 0;
}

// Sets the colour the user sees and the flag verifyAll reads, so the two cannot disagree. It does
// not refresh the confirm button; the caller has to reach activateButton afterwards.
void RazazUdoViewController::mark(VerifyStateUITextField& field, bool valid) {
    field.textColor = valid ? platform::Color::blackColor() : platform::Color::redColor();
    field.setNeedsDisplay();
    field.setVerifyLegal(valid);
}

// Before a change: the code is judged as it will read, the amount is entered as on a till
// (and refused as a text change), names are accepted and judged after the change.
bool RazazUdoViewController::textFieldShouldChangeCharacters(platform::TextField& edited, platform::TextRange range,
                                                             const std::string& replacement) {
    const int index = indexForCurrentEditTextField(edited);
    // A field that is not part of the form has no mark to keep: it turns red, the change goes
    // through and the confirm button is left alone.
    if (index < 0) {
        edited.textColor = platform::Color::redColor();
        return true;
    }
    auto& field = *allTextFields_[index];
    bool accepted = true;
    switch (field.tag()) {
        // An illegal code is not blocked, only marked. Adding \"-\" to \"A12\" is judged as
        // \"A12-\", which turns red and disables the button, yet the character still appears.
        case kCodeTag: mark(field, isValidCode(platform::TextInput::replace(field.text(), range, replacement))); break;
        case kAmountTag: accepted = changeAmount(field, replacement); break;
        // This mark is provisional. textChanged has to follow with the real verdict, or a name
        // that was just emptied would still count as legal.
        default: mark(field, true); break;
    }
    activateButton();
    return accepted;
}

// Writes the new text itself and returns false on each path; returning true would let the field
// insert the replacement a second time. The edited range is not passed in, so the cursor position
// has no influence.
bool RazazUdoViewController::changeAmount(VerifyStateUITextField& field, const std::string& replacement) {
    if (field.text().empty()) field.setText(kEmptyAmount);
    // Return ends editing without adding a digit, though an empty field has already been filled
    // with 0.00 by then.
    if (replacement == "\n") {
        field.resignFirstResponder();
        return false;
    }
    // An empty replacement is how a deletion arrives, so it removes the last digit instead of
    // adding one.
    const std::string amount =
        replacement.empty() ? VJUtil::divLastNum(field.text()) : VJUtil::addLastNum(field.text(), replacement);
    field.setText(amount);
    mark(field, amountIsValid(amount));
    return false;
}

// The limit is inclusive and compared in whole cents, which avoids rounding: with a minimum of
// 100, 100 cents pass and 99 do not. An amount that cannot be converted is refused.
bool RazazUdoViewController::amountIsValid(const std::string& yuan) const {
    if (!Algorithm::verifyAmount(yuan)) return false;
    const auto cents = AmountText::centsFromYuan(yuan);
    return cents && (!minimumCents_ || *cents >= *minimumCents_);
}

// After a change: the names must not be empty, the code is judged again.
void RazazUdoViewController::textChanged(VerifyStateUITextField& field) {
    switch (field.tag()) {
        case kConsumerTag:
        case kClientTag: mark(field, Algorithm::verifyName(field.text())); break;
        case kHospitalTag: mark(field, Algorithm::verifyHospitalName(field.text())); break;
        case kCodeTag: mark(field, isValidCode(field.text())); break;
        // The amount ends here, since changeAmount has already marked it and its caller refreshes
        // the button.
        default: return;
    }
    activateButton();
}

// Reads the stored marks, not the texts. Code that sets a field's text must therefore mark the
// field too, or the form is judged by the old text.
bool RazazUdoViewController::verifyAll() const {
    for (const auto& field : allTextFields_) {
        if (!field->verifyLegal()) return false;
    }
    return true;
}

// A button that does nothing looks it: faded, as on the repayment and transfer forms.
void RazazUdoViewController::activateButton() {
    // Allows a call before buildButtons has made the button.
    if (!confirmButton_) return;
    const bool ready = verifyAll();
    confirmButton_->setEnabled(ready);
    confirmButton_->setAlpha(ready ? 1.0 : 0.5);
}

void RazazUdoViewController::scanButtonIsClicked() {
    auto board = platform::Storyboard::named(kStoryboard);
    if (board && board->performSegue(*this, kScanSegue, std::any{})) return;
    ProgressOverlayCustom::prompt(kScanUnavailableText);
}

void RazazUdoViewController::takeScannedCode(const std::optional<std::string>& code) {
    // No code means nothing was read, so the text and mark already in the field stay.
    if (!code) return;
    auto& field = *allTextFields_[kCodeTag - kConsumerTag];
    field.setText(*code);
    // Marks the field directly, so the verdict does not depend on setText announcing a change.
    mark(field, isValidCode(*code));
    activateButton();
}

bool RazazUdoViewController::canPerformUnwindSegueAction(const std::string& action, platform::ViewController&,
                                                         const std::any&) {
    return action == ScanViewController::kUnwindAction;
}

void RazazUdoViewController::unwindSegueAction(const std::string& action, platform::StoryboardSegue& segue) {
    if (action != ScanViewController::kUnwindAction) return;
    // Any other kind of source controller gives null here, which becomes an empty code and leaves
    // the field untouched.
    auto* scan = dynamic_cast<ScanViewController*>(segue.sourceViewController().get());
    takeScannedCode(scan ? scan->barCode() : std::nullopt);
}

void RazazUdoViewController::doPay() {
    // doPay is public and can be called without the button, so the enabled state alone is not
    // relied on.
    if (!verifyAll()) return;
    // Every confirmation runs a payment of its own: a trade that ran once is never started again.
    auto trade = RazazUdoTrade::make();
    trade->codeType = barCodeTypeLabel_->text();
    trade->consumerName = field(kConsumerTag)->text();
    trade->hosName = field(kHospitalTag)->text();
    trade->codeNum = field(kCodeTag)->text();
    trade->clientName = field(kClientTag)->text();
    // The amount is passed on as the text shown in the field, not as cents.
    trade->amount = field(kAmountTag)->text();
    TradeLaunch::configureHost(*trade);
    answerPromptsOf(*trade);
    // The trade must be stored before the segue starts, because prepareForSegue reads it from this
    // member. The move empties the local pointer, so host and prompt set-up have to come earlier.
    razazUDOTrade_ = std::move(trade);
    performSegue(kConfirmSegue, std::any(static_cast<platform::ViewController*>(this)));
}

void RazazUdoViewController::prepareForSegue(platform::StoryboardSegue& segue, const std::any&) {
    // Only the confirm segue carries a trade; others, such as the scan segue, pass through
    // unchanged.
    if (segue.identifier() != kConfirmSegue) return;
    auto confirm = std::dynamic_pointer_cast<RazazUdoConfirmTableViewController>(segue.destinationViewController());
    if (confirm) confirm->setRazazUDOTrade(razazUDOTrade_);
}

// Hides the navigation bar while a message is up. hideMessage brings it back, so the two calls
// belong in pairs. A form without a navigation controller skips the bar and still shows the
// message.
void RazazUdoViewController::showMessage(const std::string& text) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void RazazUdoViewController::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

}  // namespace pos
