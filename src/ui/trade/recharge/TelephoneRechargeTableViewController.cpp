/*
 * Runs a form whose confirm button comes alive when both the phone number and the amount have
 * passed their checks. Edits to the phone field and choices on the picker panel each set their own
 * flag in verifyArr_, and activateButton turns the two flags into the button's state. Confirming
 * copies the inputs into a new trade, makes this screen its delegate, stores it in
 * telephoneRechargeTrade_ and performs the segue, where prepareForSegue hands it to the
 * confirmation screen. viewDidLoad has to build the controls first, since the cells and the picker
 * and field callbacks use them directly.
 */
#include "ui/trade/recharge/TelephoneRechargeTableViewController.h"

#include <cstdlib>

#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Toolbar.h"
#include "ui/trade/PayView.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/recharge/TelephoneRecharge2TableViewController.h"
#include "ui/trade/recharge/TelephoneRechargeConfirmTableViewController.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

constexpr double kPanelHeight = 260;
constexpr double kMinimumHeaderHeight = 40;
constexpr const char* kRechargeFormCell = "TelephoneRechargeFormCell";

platform::Color validityColor(bool valid) { return valid ? platform::Color::blackColor() : platform::Color::redColor(); }

// The navigation bar's height above the panel: the newer systems draw under the status bar.
double barAllowance() { return std::atoi(platform::DeviceSettings::systemVersion().c_str()) < 7 ? 44 : 64; }

}  // namespace

void TelephoneRechargeTableViewController::registerScenes() {
    using platform::Storyboard;
    Storyboard::registerScene(
        kStoryboard, kSceneIdentifier, [] { return std::make_shared<TelephoneRechargeTableViewController>(); }, true);
    Storyboard::registerScene(kStoryboard, TelephoneRecharge2TableViewController::kSceneIdentifier,
                              [] { return std::make_shared<TelephoneRecharge2TableViewController>(); });
    Storyboard::registerScene(kStoryboard, kConfirmScene,
                              [] { return std::make_shared<TelephoneRechargeConfirmTableViewController>(); });
    Storyboard::registerSegue(kStoryboard, "", kConfirmSegue, kConfirmScene);
}

std::string TelephoneRechargeTableViewController::minimumHeader(uint64_t minimumCents) {
    return "金额大于等于" + AmountText::yuanText(minimumCents) + "元";
}

TelephoneRechargeTableViewController::TelephoneRechargeTableViewController()
    : BaseTradeTableViewController(platform::TableViewStyle::Grouped) {}

// The field keeps a plain pointer to this controller as its delegate, and a cell or a caller of
// telephoneTF() may hold the field longer than the controller lives. Clearing the pointer stops
// later edits from calling a destroyed object. The field is null when the view never loaded.
TelephoneRechargeTableViewController::~TelephoneRechargeTableViewController() {
    if (telephoneTF_) telephoneTF_->delegate = nullptr;
}

// For closures stored in controls this controller owns: a shared pointer there would form a cycle,
// controller to button to closure and back, and neither would be freed.
std::weak_ptr<TelephoneRechargeTableViewController> TelephoneRechargeTableViewController::weakSelf() {
    return std::static_pointer_cast<TelephoneRechargeTableViewController>(shared());
}

void TelephoneRechargeTableViewController::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    setTitle(kTitle);
    buildPickerPanel();
    buildPhoneField();
    buildConfirmButton();
    amountLabel_ = std::make_shared<platform::Label>(platform::Rect(100, 7, 170, 30));
    amountLabel_->setText(kAmountPlaceholder);
    const auto quota = GlobleData::sharedInstance()->memeberShipQuota();
    // A missing quota record is passed on as nullopt. When the result is empty, there is no header
    // line and didDoneSelect tests no minimum. businessCode() is virtual, so a derived form gets
    // the minimum of its own code.
    minimumCents_ = PayView::minimumCents(quota ? quota->getQuotaForBusinessCode(businessCode()) : std::nullopt);
    activateButton();
    initView();
}

void TelephoneRechargeTableViewController::buildPickerPanel() {
    const platform::Rect bounds = view()->bounds();
    // Measured up from the bottom, less the bar's share: for a view 568 high on system 7.1, atoi
    // reads 7, so the top is 568 - 64 - 260 = 244; on 6.1 it is 568 - 44 - 260 = 264.
    const double top = bounds.height() - barAllowance() - kPanelHeight;
    pickerView_ = ToolBarPickerView::initWithFrame(platform::Rect(0, top, bounds.width(), kPanelHeight));
    pickerView_->toolBarPickerDelegate =
        std::static_pointer_cast<TelephoneRechargeTableViewController>(shared());
    pickerView_->titles = amountTitles();
    view()->addSubview(pickerView_);
}

void TelephoneRechargeTableViewController::buildPhoneField() {
    auto weak = weakSelf();
    auto toolbar = std::make_shared<platform::Toolbar>(platform::Rect(0, 0, view()->bounds().width(), 44));
    auto done = platform::BarButtonItem::withTitle("完成", platform::BarButtonItemStyle::Bordered,
                                                   [weak](platform::BarButtonItem&) {
                                                       if (auto self = weak.lock()) self->nextButtonIsClicked();
                                                   });
    toolbar->setItems({platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace), done});
    telephoneTF_ = std::make_shared<platform::TextField>(platform::Rect(100, 7, 190, 30));
    telephoneTF_->placeholder = "请输入手机号码";
    telephoneTF_->keyboardType = platform::KeyboardType::NumberPad;
    telephoneTF_->setTag(kPhoneFieldTag);
    telephoneTF_->delegate = this;
    telephoneTF_->setInputAccessoryView(toolbar);
}

void TelephoneRechargeTableViewController::buildConfirmButton() {
    confirmButton_ = std::make_shared<platform::Button>(platform::Rect(20, 0, 280, 44), platform::ButtonType::Custom);
    confirmButton_->setTitle(kConfirmTitle);
    confirmButton_->setTitleColor(platform::Color::whiteColor());
    confirmButton_->setBackgroundColor(platform::Color::rgb255(0, 122, 255));
    confirmButton_->setTag(kConfirmButtonTag);
    auto weak = weakSelf();
    confirmButton_->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto self = weak.lock()) self->confirmBtnClick();
        },
        platform::TouchUpInside);
}

void TelephoneRechargeTableViewController::viewDidAppear(bool animated) {
    // The base's appearance work is not wanted: the form keeps its own bar state.
    platform::ViewController::viewDidAppear(animated);
}

// A new cell is made on every call, but the field, the label and the button are the controller's
// own and are placed in it again. What was typed or chosen therefore outlives a reload of the
// table.
std::shared_ptr<platform::TableViewCell> TelephoneRechargeTableViewController::cellForRow(
    platform::TableView&, platform::IndexPath indexPath) {
    auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kRechargeFormCell);
    cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
    switch (indexPath.section) {
        case 0:
            cell->textLabel()->setText("手机号码");
            cell->contentView()->addSubview(telephoneTF_);
            break;
        case 1:
            cell->textLabel()->setText("充值金额");
            cell->accessoryType = platform::TableViewCellAccessoryType::DisclosureIndicator;
            cell->contentView()->addSubview(amountLabel_);
            break;
        default:
            // The button's row shows no cell background.
            cell->backgroundView = std::make_shared<platform::View>();
            cell->setBackgroundColor(platform::Color::clearColor());
            cell->contentView()->addSubview(confirmButton_);
            break;
    }
    return cell;
}

std::string TelephoneRechargeTableViewController::titleForHeader(platform::TableView&, int section) {
    return section == 1 && minimumCents_ ? minimumHeader(*minimumCents_) : "";
}

// The minimum's line needs its own room below the phone row's footer.
double TelephoneRechargeTableViewController::heightForHeader(platform::TableView&, int section) {
    return section == 1 && minimumCents_ ? kMinimumHeaderHeight : -1;
}

void TelephoneRechargeTableViewController::didSelectRow(platform::TableView&, platform::IndexPath indexPath) {
    if (indexPath.section == 1 && indexPath.row == 0) {
        // The keyboard goes first, because it and the panel both take the lower part of the
        // screen; textFieldShouldBeginEditing does the reverse.
        telephoneTF_->resignFirstResponder();
        pickerView_->show();
    } else {
        pickerView_->hide();
    }
}

// Takes an amount from the panel. A row out of range or an amount under the minimum returns before
// any field changes, so an earlier valid choice and its flag stay as they were.
void TelephoneRechargeTableViewController::didDoneSelect(int64_t row) {
    pickerView_->hide();
    const auto titles = amountTitles();
    if (row < 0 || row >= static_cast<int64_t>(titles.size())) return;
    const std::string& title = titles[row];
    // The suffix is cut by its length in bytes, not characters: in UTF-8 "元" is three bytes, so
    // "50元" has five and the first two, "50", remain.
    const std::string yuan = title.substr(0, title.size() - std::string("元").size());
    const auto cents = AmountText::centsFromYuan(yuan);
    // With a minimum of 10000 cents, "50元" is 5000 cents and is refused, while "100元" equals the
    // minimum and passes.
    if (minimumCents_ && cents && *cents < *minimumCents_) {
        ProgressOverlayCustom::prompt(PayView::belowMinimumText(*minimumCents_));
        return;
    }
    amountLabel_->setText(title);
    verifyArr_[kAmountFlag] = true;
    telephoneRechargeInfo_.amount = yuan;
    activateButton();
}

// Cancelling leaves the label and the stored amount alone. The flag is worked out again from that
// amount, which is still empty if none was ever taken.
void TelephoneRechargeTableViewController::didCancelSelect() {
    pickerView_->hide();
    verifyArr_[kAmountFlag] = Algorithm::verifyAmount(telephoneRechargeInfo_.amount);
    activateButton();
}

bool TelephoneRechargeTableViewController::textFieldShouldBeginEditing(platform::TextField&) {
    pickerView_->hide();
    return true;
}

bool TelephoneRechargeTableViewController::textFieldShouldReturn(platform::TextField& field) {
    field.resignFirstResponder();
    if (auto next = view()->viewWithTag(field.tag() + 1)) next->becomeFirstResponder();
    return true;
}

// Called before the field's text changes, so the check runs on the text as it would be after the
// edit. A refused edit leaves the text, the flag and the colour as they are.
bool TelephoneRechargeTableViewController::textFieldShouldChangeCharacters(platform::TextField& field,
                                                                           platform::TextRange range,
                                                                           const std::string& replacement) {
    // Edits starting at positions 0 to 10 are taken. With eleven digits in place, typing at the
    // end has location 11 and is refused, while deleting the last digit has location 10 and goes
    // through.
    const bool accepted = range.location < kPhoneLength;
    if (accepted) {
        const bool wellFormed = Algorithm::verifyPhone(platform::TextInput::replace(field.text(), range, replacement));
        verifyArr_[kPhoneFlag] = wellFormed;
        paintPhone(wellFormed);
    }
    activateButton();
    return accepted;
}

void TelephoneRechargeTableViewController::paintPhone(bool wellFormed) {
    telephoneTF_->textColor = validityColor(wellFormed);
    telephoneTF_->setNeedsDisplay();
}

void TelephoneRechargeTableViewController::nextButtonIsClicked() {
    pickerView_->hide();
    telephoneTF_->resignFirstResponder();
}

// Stops and logs at the first false flag, so an unfinished form adds a log line on each call,
// including those made while the number is being typed.
bool TelephoneRechargeTableViewController::verifyAll() const {
    for (bool valid : verifyArr_) {
        if (!valid) {
            TradeScreenLog::log().log("输入项有不合法输入项");
            return false;
        }
    }
    return true;
}

// A button that does nothing looks it: faded, as on the other forms.
void TelephoneRechargeTableViewController::activateButton() {
    if (!confirmButton_) return;
    const bool ready = verifyAll();
    confirmButton_->setEnabled(ready);
    confirmButton_->setAlpha(ready ? 1.0 : 0.5);
}

// Reads the number from the field now, whereas the amount was stored when it was chosen. The idle
// test comes before makeTrade, so a tap while another trade runs leaves the previously prepared
// trade in place.
void TelephoneRechargeTableViewController::confirmBtnClick() {
    telephoneRechargeInfo_.telephone = telephoneTF_->text();
    TradeScreenLog::log().log("top-up amount:%s", telephoneRechargeInfo_.amount.c_str());
    if (!GlobleData::sharedInstance()->isIDLE()) {
        ProgressOverlayCustom::prompt(kBusyText);
        return;
    }
    // Every confirmation runs a trade of its own: a trade that ran once is never started again.
    auto trade = makeTrade();
    trade->amount = telephoneRechargeInfo_.amount;
    trade->telephoneNO = telephoneRechargeInfo_.telephone;
    trade->businessCode = businessCode();
    TradeLaunch::configureHost(*trade);
    auto self = std::static_pointer_cast<TelephoneRechargeTableViewController>(shared());
    trade->signatureDelegate = self;
    trade->signatureConfirmDelegate = self;
    trade->receiptDelegate = self;
    trade->networkDelegate = self;
    // Must be stored before the segue starts: prepareForSegue passes on this member, not the
    // local, which is empty after the move.
    telephoneRechargeTrade_ = std::move(trade);
    performSegue(kConfirmSegue, std::any(static_cast<platform::ViewController*>(this)));
}

void TelephoneRechargeTableViewController::prepareForSegue(platform::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != kConfirmSegue) return;
    auto confirm = std::dynamic_pointer_cast<TelephoneRechargeConfirmTableViewController>(segue.destinationViewController());
    if (confirm) confirm->setTelephoneRechargeTrade(telephoneRechargeTrade_);
}

// The bar is hidden for as long as the message is up; hideMessage brings it back, so the two calls
// belong in pairs.
void TelephoneRechargeTableViewController::showMessage(const std::string& text) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void TelephoneRechargeTableViewController::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

}  // namespace pos
