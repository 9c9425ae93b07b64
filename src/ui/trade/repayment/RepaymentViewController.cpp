/*
 * Collects a card number and an amount for the chosen bank and passes them on as a repayment
 * trade. Editing and card reads each set a flag in verifyArr_, and the next button is enabled only
 * while both flags are 1. A number read by the device is shown masked while the full one is kept
 * in panByDevice_, from which it is taken again when the form is left. The bank name has to be set
 * before the view loads, because loading fills the bank row from it. Field observers live from
 * viewDidAppear to viewDidDisappear, and the callbacks given to buttons, observers and trades hold
 * the controller weakly.
 */
#include "ui/trade/repayment/RepaymentViewController.h"

#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/Toolbar.h"
#include "trade/engine/VJUtil.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/InputTableViewCell.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/repayment/RepaymentConfirmTableViewController.h"
#include "ui/trade/repayment/RepaymentSupportBanks.h"
#include "ui/trade/transfer/TransferPayerForm.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

using platform::Color;
using platform::Rect;

namespace {

constexpr const char* kAmountWhenEmpty = "0.00";

}  // namespace

RepaymentViewController::RepaymentViewController() : BaseTradeTableViewController(platform::TableViewStyle::Grouped) {}

// Covers a controller that goes away without viewDidDisappear; after a normal disappearance the
// token list is already empty and this does nothing.
RepaymentViewController::~RepaymentViewController() { stopObservingFields(); }

// The callbacks capture this weak pointer because the controller owns the buttons and the trade
// that store them; a strong capture would form a cycle and keep the controller alive. The
// controller itself has to be owned by a shared_ptr.
std::weak_ptr<RepaymentViewController> RepaymentViewController::weakThis() {
    return std::static_pointer_cast<RepaymentViewController>(shared());
}

void RepaymentViewController::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    // Comes first because the steps below rely on its cells: the placeholder at the end is written
    // to a field that buildCells() creates.
    initView();
    // One entry for each Flag value. The array has to be sized before a field event writes to it
    // by index, and verifyAll() would return true for an empty one.
    verifyArr_ = {0, 0};
    prepareTrade();
    if (const auto membership = GlobleData::sharedInstance()->memeberShipQuota())
        quota_ = membership->getQuotaForBusinessCode(kBusinessCode);
    // The amount's place says the minimum, as the transfer's and the top-up's do.
    if (const uint64_t minimum = minimumCents()) amountTextField_->placeholder = TransferPayerForm::amountPlaceholder(minimum);
}

void RepaymentViewController::initView() {
    setTitle(kTitle);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    buildToolbar();
    buildCells();
    // Must follow buildCells(), which creates the button. Both flags start at 0, so the button
    // starts disabled.
    showNextButtonReady(false);
    bankIconImageView_->setImage(RepaymentSupportBanks::BankMarkFromName(bankName_));
    bankNameLabel_->setText(bankName_);
    BaseTradeTableViewController::initView();
}

void RepaymentViewController::buildToolbar() {
    const double width = platform::Screen::main().bounds().width();
    toolbar_ = std::make_shared<platform::Toolbar>(Rect(0, 0, width, 44));
    auto weak = weakThis();
    previousBarButton_ = platform::BarButtonItem::withTitle("前一项", platform::BarButtonItemStyle::Bordered,
                                                            [weak](platform::BarButtonItem&) {
                                                                if (auto self = weak.lock()) self->previousButtonIsClicked();
                                                            });
    nextBarButton_ = platform::BarButtonItem::withTitle("后一项", platform::BarButtonItemStyle::Bordered,
                                                        [weak](platform::BarButtonItem&) {
                                                            if (auto self = weak.lock()) self->nextButtonIsClicked();
                                                        });
    toolbar_->setItems({previousBarButton_, platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace),
                        nextBarButton_});
}

void RepaymentViewController::buildCells() {
    bankCell_ = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "bank");
    bankCell_->selectionStyle = platform::TableViewCellSelectionStyle::None;
    bankIconImageView_ = std::make_shared<platform::ImageView>(Rect(15, 2, 40, 40));
    bankNameLabel_ = std::make_shared<platform::Label>(Rect(65, 0, 230, 44));
    bankNameLabel_->setNumberOfLines(2);
    bankCell_->contentView()->addSubview(bankIconImageView_);
    bankCell_->contentView()->addSubview(bankNameLabel_);

    cardCell_ = std::make_shared<GetCardNOTableViewCell>();
    // The tags are consecutive so that moveFocus() can reach the neighbouring field by adding or
    // subtracting 1.
    cardCell_->cardNOTF()->setTag(kCardTag);
    auto weak = weakThis();
    cardCell_->imageButton()->addTarget(
        this, [weak](platform::Control&) {
            if (auto self = weak.lock()) self->requestSwiper();
        },
        platform::TouchUpInside);

    amountCell_ = std::make_shared<InputTableViewCell>("amount");
    amountCell_->textLabel()->setText("金额");
    amountCell_->textLabel()->setFont(platform::Font::systemFont(15));
    amountTextField_ = amountCell_->inputField();
    amountTextField_->setFrame(Rect(100, 7, 200, 30));
    amountTextField_->setTag(kAmountTag);
    amountTextField_->placeholder = "请输入还款金额";

    buttonCell_ = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "next");
    buttonCell_->selectionStyle = platform::TableViewCellSelectionStyle::None;
    buttonCell_->setBackgroundColor(Color::clearColor());
    nextButton_ = std::make_shared<platform::Button>(Rect(10, 0, 300, 44), platform::ButtonType::Custom);
    nextButton_->setTitle(kNextTitle);
    nextButton_->setTitleColor(Color::whiteColor());
    nextButton_->setBackgroundColor(Color::rgb255(0, 116, 190));
    nextButton_->layer()->cornerRadius = 5;
    nextButton_->addTarget(
        this, [weak](platform::Control&) {
            if (auto self = weak.lock()) self->nextButtonTouchUpInside();
        },
        platform::TouchUpInside);
    buttonCell_->contentView()->addSubview(nextButton_);
}

// Replaces any trade held so far with one that has no card number or amount from this form yet. It
// serves both purposes of the screen: reading the card, and the repayment that the confirmation
// receives. Whatever a caller wants to put on the trade has to be set after this call.
void RepaymentViewController::prepareTrade() {
    repaymentTrade_ = RepaymentTrade::make();
    auto& trade = *repaymentTrade_;
    trade.requestCreditCardNODelegate = std::static_pointer_cast<RequestCreditCardNO>(weakThis().lock());
    trade.businessCode = kBusinessCode;
    TradeLaunch::configureHost(trade);
    answerPromptsOf(trade);
    // Cleared after the host setup and the prompt setup, so that neither of them can leave a
    // delegate in place here.
    trade.priterDelegate.reset();
    auto weak = weakThis();
    trade.onTradeStart = [] { TradeScreenLog::log().log("Repayment StartTrade"); };
    trade.onTradeProgress = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->showMessage(text);
    };
    // Builds the end handler for either outcome; the two differ only in the line they log. The
    // handler stores just the pointer to that line, which is fine for the string literals passed
    // below because they live as long as the program.
    auto ended = [weak](const char* line) {
        return [weak, line](const TradeResult& result) {
            TradeScreenLog::log().log("%s", line);
            if (auto self = weak.lock()) {
                // The ended trade is dropped before the result view opens. The next card read then
                // finds a null pointer and prepares a new trade.
                self->repaymentTrade_.reset();
                self->goResultView(result);
            }
        };
    };
    trade.onTradeSuccess = ended("Repayment Complete!");
    trade.onTradeFailed = ended("Repayment Failed!");
}

void RepaymentViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::viewWillAppear(animated);
}

void RepaymentViewController::viewDidAppear(bool animated) {
    BaseTradeTableViewController::viewDidAppear(animated);
    // Worked out on each appearance, since the date depends on today. The reload that follows
    // makes the table ask titleForFooter() for the new text.
    arrivalText_ = "预计到账时间:" + RepaymentSupportBanks::arrivalDateText(bankName_);
    tableView()->reloadData();
    observeFields();
    // Only the amount gets this controller as its delegate here, because its edits are rewritten
    // key by key. The card field is followed through its change notification instead.
    amountTextField_->delegate = this;
}

void RepaymentViewController::viewDidDisappear(bool animated) {
    BaseTradeTableViewController::viewDidDisappear(animated);
    stopObservingFields();
}

void RepaymentViewController::observeFields() {
    // Dropping the old tokens first means a repeated call cannot register the same handlers twice.
    stopObservingFields();
    auto& center = platform::NotificationCenter::defaultCenter();
    auto weak = weakThis();
    for (platform::TextField* field : {cardField().get(), amountTextField_.get()}) {
        observers_.push_back(center.addObserver(
            platform::TextField::textDidBeginEditingNotification, nullptr,
            [weak, field](const platform::Notification&) {
                // The raw field pointer is used only once the controller is locked, as the
                // controller holds the cells the fields belong to.
                if (auto self = weak.lock()) self->didBeginEditing(*field);
            },
            field));
        observers_.push_back(center.addObserver(
            platform::TextField::textDidEndEditingNotification, nullptr,
            [weak](const platform::Notification&) {
                if (auto self = weak.lock()) self->activeTextField_ = nullptr;
            },
            field));
    }
    // Registered for the card field alone. The amount is checked in
    // textFieldShouldChangeCharacters(), which writes the text itself.
    observers_.push_back(center.addObserver(
        platform::TextField::textDidChangeNotification, nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->cardTextChanged();
        },
        cardField().get()));
}

void RepaymentViewController::stopObservingFields() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Emptying the list lets this method run again without removing a token twice.
    observers_.clear();
}

std::shared_ptr<platform::TextField> RepaymentViewController::cardField() const { return cardCell_->cardNOTF(); }

// ---- the static table ----

std::shared_ptr<platform::TableViewCell> RepaymentViewController::cellForRow(platform::TableView&,
                                                                            platform::IndexPath indexPath) {
    // The cells are built once and kept as members, so a reload returns the same objects and the
    // typed text and colours survive it.
    if (indexPath.section == 0) return bankCell_;
    if (indexPath.section == 1) return indexPath.row == 0 ? std::static_pointer_cast<platform::TableViewCell>(cardCell_)
                                                          : std::static_pointer_cast<platform::TableViewCell>(amountCell_);
    return buttonCell_;
}

double RepaymentViewController::heightForFooter(platform::TableView&, int section) { return section == 0 ? 34 : -1; }

std::string RepaymentViewController::titleForFooter(platform::TableView&, int section) {
    return section == 0 ? arrivalText_ : "";
}

// ---- fields ----

void RepaymentViewController::didBeginEditing(platform::TextField& field) {
    activeTextField_ = &field;
    field.setInputAccessoryView(toolbar_);
    if (field.tag() == kCardTag) {
        previousBarButton_->title = "前一项";
        nextBarButton_->title = "后一项";
    } else if (field.tag() == kAmountTag) {
        previousBarButton_->title = "前一项";
        // There is no further input after the amount: the step leads to tag 1002, and with no view
        // of that tag moveFocus() only closes the keyboard.
        nextBarButton_->title = "完成";
    }
    toolbar_->setItems(toolbar_->items());
}

void RepaymentViewController::cardTextChanged() {
    auto field = cardField();
    const bool valid = Algorithm::verifyCardNO(field->text());
    // Typed text is judged as it stands. Editing a masked number leaves stars in the text, so it
    // does not count as a card number and the flag falls back to 0.
    verifyArr_[kCardFlag] = valid ? 1 : 0;
    field->textColor = valid ? Color::blackColor() : Color::redColor();
    field->setNeedsDisplay();
    activateButton();
}

// A quota that is no amount, or zero, sets no minimum.
uint64_t RepaymentViewController::minimumCents() const {
    return quota_ ? AmountText::centsFromYuan(*quota_).value_or(0) : 0;
}

bool RepaymentViewController::amountIsValid(const std::string& text) const {
    if (!Algorithm::verifyAmount(text)) return false;
    const uint64_t minimum = minimumCents();
    if (minimum == 0) return true;
    const auto cents = AmountText::centsFromYuan(text);
    // The comparison is made in whole cents and the minimum itself is accepted: with a minimum of
    // 10000 cents, "99.99" gives 9999 and fails, while "100.00" passes.
    return cents && *cents >= minimum;
}

// Applies each key to the amount itself, then checks the result and updates the colour, the flag
// and the button. The range is ignored, so a key or a deletion acts on the end of the amount
// wherever the cursor stands.
bool RepaymentViewController::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange,
                                                              const std::string& replacement) {
    if (field.tag() != kAmountTag) return true;
    // An empty field counts as "0.00", which gives the two helpers below an amount to work on.
    std::string text = field.text().empty() ? kAmountWhenEmpty : field.text();
    if (replacement.empty()) {
        text = VJUtil::divLastNum(text);
    } else if (replacement == "\n") {
        // Return closes the keyboard without adding a character; the unchanged text still goes
        // through the check below, and an empty field comes out as "0.00".
        field.resignFirstResponder();
    } else {
        text = VJUtil::addLastNum(text, replacement);
    }
    field.setText(text);
    const bool valid = amountIsValid(text);
    field.textColor = valid ? Color::blackColor() : Color::redColor();
    field.setNeedsDisplay();
    verifyArr_[kAmountFlag] = valid ? 1 : 0;
    activateButton();
    // The new text is already in the field. Returning true would let the platform apply the same
    // key a second time.
    return false;
}

void RepaymentViewController::moveFocus(int step) {
    if (!activeTextField_) return;
    // A local copy is needed because giving up focus ends editing, and the observer for that
    // clears activeTextField_. The target is looked up beforehand for the same reason: from the
    // amount, 1001 - 1 finds the card field at 1000.
    platform::TextField* active = activeTextField_;
    auto target = view()->viewWithTag(active->tag() + step);
    active->resignFirstResponder();
    if (target) target->becomeFirstResponder();
}

void RepaymentViewController::previousButtonIsClicked() { moveFocus(-1); }
void RepaymentViewController::nextButtonIsClicked() { moveFocus(+1); }

void RepaymentViewController::hideKeyBoard() {
    cardField()->resignFirstResponder();
    amountTextField_->resignFirstResponder();
}

// ---- card reading ----

void RepaymentViewController::requestSwiper() {
    hideKeyBoard();
    // The trade is null after an earlier one has ended. Otherwise the one prepared at load, or by
    // the last use, serves this read.
    if (!repaymentTrade_) prepareTrade();
    repaymentTrade_->requestCreditCard();
}

std::optional<std::string> RepaymentViewController::fieldTextForReadNumber(const std::string& number) {
    // The check must come before the masking below: the star count is size() - 10 in unsigned
    // arithmetic, which would wrap for a shorter string. For 12 digits it gives 2 stars, as in
    // "123456**9012"; for 15 digits it gives 5.
    if (!Algorithm::verifyCardNO(number)) return std::nullopt;
    if (auto masked = Algorithm::maskPan(number)) return masked;
    // 12 to 15 digits: the same first 6 and last 4, fewer stars.
    return number.substr(0, 6) + std::string(number.size() - 10, '*') + number.substr(number.size() - 4);
}

// Takes the number from the reader. The field gets only the masked form and panByDevice_ the full
// one, and both are replaced or cleared together so that a masked text never stands beside the
// number of a failed read.
void RepaymentViewController::didRequestCreditCardNO(const std::string& cardNumber) {
    hideMessage();
    auto field = cardField();
    const auto shown = fieldTextForReadNumber(cardNumber);
    if (shown) {
        field->setText(*shown);
        field->textColor = Color::blackColor();
        panByDevice_ = cardNumber;
    } else {
        ProgressOverlayCustom::promptTitle("", kBadCardText);
        field->setText("");
        field->textColor = Color::redColor();
        panByDevice_.reset();
    }
    field->setNeedsDisplay();
    // Set from the outcome of the read and not from the field, whose stars would not pass as a
    // card number. It comes after setText() so that this value is the one that stands.
    verifyArr_[kCardFlag] = shown ? 1 : 0;
    activateButton();
}

void RepaymentViewController::faildRequestCreditCardNO(const std::string& message) {
    ProgressOverlayCustom::promptTitle("", message);
    cardField()->setText("");
    panByDevice_.reset();
    // With the kept number gone and the flag at 0, the button stays disabled until another read or
    // typed number is valid.
    verifyArr_[kCardFlag] = 0;
    activateButton();
    hideMessage();
}

// ---- leaving ----

// Each confirmation gets a trade of its own: one that ran (or is running) is never set up again.
void RepaymentViewController::nextButtonTouchUpInside() {
    hideKeyBoard();
    const std::string text = cardField()->text();
    // A star means the field shows a number from the reader, so the full one is fetched from
    // panByDevice_. If none is kept, the empty string fails the check below and the form stays
    // open.
    const bool masked = text.find('*') != std::string::npos;
    const std::string number = masked ? panByDevice_.value_or("") : text;
    if (!Algorithm::verifyCardNO(number) || !verifyAll()) {
        TradeScreenLog::log().log("repayment form not complete");
        return;
    }
    // The order matters: prepareTrade() replaces the trade, so the number and amount are set after
    // it, and the segue runs last because prepareForSegue() passes on repaymentTrade_ as it is
    // then.
    prepareTrade();
    repaymentTrade_->creditPan = number;
    repaymentTrade_->amount = amountTextField_->text();
    performSegue(kConfirmSegue, std::any{});
}

void RepaymentViewController::prepareForSegue(platform::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != kConfirmSegue) return;
    auto confirm = std::dynamic_pointer_cast<RepaymentConfirmTableViewController>(segue.destinationViewController());
    // The cast alone would also accept a subclass; comparing the class name rules out one that
    // reports a name of its own.
    if (!confirm || confirm->className() != "RepaymentConfirmTableViewController") return;
    confirm->setIssue(bankName_);
    // The trade is shared, not handed over: this form keeps its pointer until the trade ends or
    // another one is prepared.
    confirm->setRepaymentTrade(repaymentTrade_);
}

// ---- overlay ----

void RepaymentViewController::showMessage(const std::string& text) {
    // The navigation bar is away while the overlay shows, and hideMessage() brings it back. The
    // two have to stay paired, or the screen is left without its bar.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void RepaymentViewController::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

bool RepaymentViewController::verifyAll() const {
    // The first flag that is not 1 decides: {1, 0}, a valid card without a valid amount, logs once
    // and returns false.
    for (int flag : verifyArr_) {
        if (flag != 1) {
            TradeScreenLog::log().log("输入项有不合法输入项");
            return false;
        }
    }
    return true;
}

void RepaymentViewController::activateButton() { showNextButtonReady(verifyAll()); }

// A button that does nothing looks it: faded, as on the transfer forms.
void RepaymentViewController::showNextButtonReady(bool ready) {
    nextButton_->setEnabled(ready);
    nextButton_->setAlpha(ready ? 1.0 : 0.5);
}

}  // namespace pos
