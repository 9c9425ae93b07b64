/*
 * Collects the payee's card number and name and hands them to the payer form inside one transfer
 * trade. The card number is typed or read by the reader, the name is typed; both go into the
 * screen's own members first, and the cells and the next button are refreshed from those.
 * viewDidLoad makes the trade, so it has to run before viewDidAppear, requestCard or
 * prepareForSegue use it. requestCard starts a read whose answer comes back through the two
 * delegate methods. Once both values pass their checks the next button opens the payer form, and
 * prepareForSegue copies them into the trade on the way.
 */
#include "ui/trade/transfer/TransferInViewController.h"

#include <algorithm>

#include "core/Algorithm.h"
#include "core/GlobleData.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/Toolbar.h"
#include "trade/services/PrivateTransferTrade.h"
#include "ui/trade/ButtonTableViewCell.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/NormalTextFieldTableViewCell.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/TransferCardText.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

// Reuse identifiers: viewDidLoad registers a cell maker under each, and cellForRow and buttonCell
// dequeue by the same strings, so both ends have to change together.
constexpr const char* kPayeeNameCell = "NameViewCell";
constexpr const char* kPayeeNextCell = "NextButtonCell";
constexpr const char* kPayeeQueryCell = "TransferQueryButtonCell";
constexpr const char* kPayeeDescriptionCell = "TransferDescriptionCell";
constexpr double kPayeeDescriptionHeight = 130;

// Red marks a value that failed its check. Rebuilt rows and edited fields both take their colour
// from here, so scrolling a row away and back does not change how it looks.
platform::Color payeeTextColor(bool valid) {
    return valid ? platform::Color::blackColor() : platform::Color::redColor();
}

}  // namespace

TransferInViewController::TransferInViewController()
    : BaseTradeTableViewController(platform::TableViewStyle::Grouped) {}

// The notification observers capture a plain this, so their tokens are given back here; left
// registered, a later text change would call into a destroyed screen.
TransferInViewController::~TransferInViewController() {
    for (const auto& [field, token] : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// For closures kept by buttons, toolbar items and the trade. They lock it when they run, so a
// callback that comes after the screen is gone does nothing, and the trade, which the screen owns,
// does not keep the screen alive in turn.
std::weak_ptr<TransferInViewController> TransferInViewController::weak() {
    return std::static_pointer_cast<TransferInViewController>(shared());
}

void TransferInViewController::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    setTitle(kTitle);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    auto table = tableView();
    table->registerCell(GetCardNOTableViewCell::kReuseIdentifier,
                        [] { return std::make_shared<GetCardNOTableViewCell>(); });
    table->registerCell(kPayeeNameCell, [] {
        return std::make_shared<NormalTextFieldTableViewCell>(kPayeeNameCell, "姓名", "收款人姓名");
    });
    table->registerCell(kPayeeNextCell,
                        [] { return std::make_shared<ButtonTableViewCell>(kPayeeNextCell, kNextButtonTitle); });
    table->registerCell(kPayeeQueryCell,
                        [] { return std::make_shared<ButtonTableViewCell>(kPayeeQueryCell, kQueryButtonTitle); });
    table->registerCell(kPayeeDescriptionCell, [] {
        auto cell =
            std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kPayeeDescriptionCell);
        cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
        cell->backgroundView = std::make_shared<platform::View>();
        // Zero means no limit on lines, so the long description wraps inside its taller row
        // instead of being cut after one line.
        cell->textLabel()->setNumberOfLines(0);
        cell->textLabel()->setFont(platform::Font::systemFont(13));
        cell->textLabel()->setText(kDescription);
        return cell;
    });
    // The toolbar has to exist before the card row is built and edited: cellForRow makes it the
    // card field's accessory view, and the editing handlers change its titles.
    buildToolbar();
    auto self = weak();
    navigationItem()->setRightBarButtonItem(platform::BarButtonItem::withTitle(
        kPublicTitle, platform::BarButtonItemStyle::Plain, [self](platform::BarButtonItem&) {
            if (auto screen = self.lock()) screen->performSegue(kPublicSegue);
        }));
    initView();
    trade_ = PrivateTransferTrade::make();
    trade_->deviceInfo = GlobleData::sharedInstance()->deviceInfo();
    // The delegate is passed as a weak pointer because the screen owns the trade; a strong one
    // would tie the two into a cycle.
    trade_->requestTransferInCardNODelegate = std::weak_ptr<RequestTransferInCardNO>(self.lock());
}

void TransferInViewController::buildToolbar() {
    toolbar_ = std::make_shared<platform::Toolbar>(platform::Rect(0, 0, platform::Screen::main().bounds().width(), 44));
    auto self = weak();
    previousBarButton_ = platform::BarButtonItem::withTitle("前一项", platform::BarButtonItemStyle::Bordered,
                                                            [self](platform::BarButtonItem&) {
                                                                if (auto screen = self.lock())
                                                                    screen->previousButtonIsClicked();
                                                            });
    // The title changes with the focused row but the handler does not. On the name row it reads 完成
    // and still runs nextButtonIsClicked, which finds no field after the name and so just puts the
    // keyboard away.
    nextBarButton_ = platform::BarButtonItem::withTitle("后一项", platform::BarButtonItemStyle::Bordered,
                                                        [self](platform::BarButtonItem&) {
                                                            if (auto screen = self.lock())
                                                                screen->nextButtonIsClicked();
                                                        });
    toolbar_->setItems({previousBarButton_,
                        platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace),
                        nextBarButton_});
}

// Shown again when the payer form is popped: the shared trade's progress comes back here.
void TransferInViewController::viewDidAppear(bool animated) {
    BaseTradeTableViewController::viewDidAppear(animated);
    activateButton();
    auto self = weak();
    // TransferPayerForm::attachTrade points its trade's onTradeProgress at the payer form. That is
    // why the callback is set on each appearance and not once in viewDidLoad: otherwise the
    // messages of a second payee read would go to the form just left.
    trade_->onTradeProgress = [self](const std::string& text) {
        if (auto screen = self.lock()) screen->showMessage(text);
    };
}

double TransferInViewController::heightForRow(platform::TableView&, platform::IndexPath path) {
    // Section 0 holds the two fields, 1 the next button, 2 the query button and 3 the description,
    // which needs the extra height.
    return path.section == 3 ? kPayeeDescriptionHeight : 44;
}

std::shared_ptr<platform::TableViewCell> TransferInViewController::buttonCell(platform::TableView& table, int section) {
    const bool next = section == 1;
    auto cell = std::static_pointer_cast<ButtonTableViewCell>(
        table.dequeueReusableCell(next ? kPayeeNextCell : kPayeeQueryCell));
    auto& held = next ? nextButton_ : queryButton_;
    // A dequeued cell can bring back a button that already has its target. Comparing with the held
    // one adds the target once per button, so one tap does not open the next screen twice.
    if (held != cell->button()) {
        held = cell->button();
        auto self = weak();
        held->addTarget(
            this,
            [self, next](platform::Control&) {
                auto screen = self.lock();
                if (!screen) return;
                // The recent transfers open without a check. The payer form opens when verifyAll
                // passes at the moment of the tap, whatever state the button was last drawn in.
                if (!next) {
                    screen->performSegue(kRecordsSegue);
                } else if (screen->verifyAll()) {
                    screen->performSegue(kPayerSegue);
                }
            },
            platform::TouchUpInside);
    }
    // The button may be new, so it takes its enabled state and alpha from the current values here.
    if (next) activateButton();
    return cell;
}

std::shared_ptr<platform::TableViewCell> TransferInViewController::cellForRow(platform::TableView& table,
                                                                              platform::IndexPath path) {
    if (path.section == 1 || path.section == 2) return buttonCell(table, path.section);
    if (path.section == 3) return table.dequeueReusableCell(kPayeeDescriptionCell);
    if (path.row == 0) {
        auto cell = std::static_pointer_cast<GetCardNOTableViewCell>(
            table.dequeueReusableCell(GetCardNOTableViewCell::kReuseIdentifier));
        auto self = weak();
        // The cell is reused, and this branch runs whenever the row is built again. Without
        // removing the earlier target first, one tap would ask the reader for a card several
        // times.
        cell->imageButton()->removeTarget(this);
        cell->imageButton()->addTarget(
            this,
            [self](platform::Control&) {
                if (auto screen = self.lock()) screen->requestCard();
            },
            platform::TouchUpInside);
        cell->startSwipeAnimation();
        auto field = cell->cardNOTF();
        field->setTag(kCardTag);
        // Text and colour come from the screen's members, so a reused cell cannot bring back an
        // old value.
        field->setText(cardShown_);
        field->textColor = payeeTextColor(cardValid_);
        field->setInputAccessoryView(toolbar_);
        observe(field);
        return cell;
    }
    auto cell = std::static_pointer_cast<NormalTextFieldTableViewCell>(table.dequeueReusableCell(kPayeeNameCell));
    auto field = cell->contentTF();
    field->setTag(kNameTag);
    field->delegate = this;
    field->setText(payeeName_);
    field->textColor = payeeTextColor(nameValid_);
    observe(field);
    return cell;
}

void TransferInViewController::observe(const std::shared_ptr<platform::TextField>& field) {
    // Fields come back with reused cells, so a field already in observers_ is left alone; a second
    // observer would run textDidChange twice per key. The stored pair also holds the field, which
    // keeps the raw pointer in the lambdas valid for as long as the observer is registered.
    if (std::any_of(observers_.begin(), observers_.end(), [&](const auto& o) { return o.first == field; })) return;
    platform::TextField* raw = field.get();
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(
        platform::TextField::textDidChangeNotification, nullptr,
        [this, raw](const platform::Notification&) { textDidChange(*raw); }, raw);
    observers_.emplace_back(field, token);
    // The tag is read here, so the caller sets it before calling, as cellForRow does. The name
    // field stops at this point because its editing events reach the screen through the delegate.
    if (field->tag() != kCardTag) return;
    // The card field is the reader cell's delegate; its editing is followed by notification.
    const auto began = center.addObserver(
        platform::TextField::textDidBeginEditingNotification, nullptr,
        [this, raw](const platform::Notification&) {
            activeTextField_ = std::static_pointer_cast<platform::TextField>(raw->shared_from_this());
            // The card is the first row, so the previous button has an empty title. Setting the
            // same items again afterwards makes the bar take up the changed titles.
            previousBarButton_->title = "";
            nextBarButton_->title = "后一项";
            toolbar_->setItems(toolbar_->items());
        },
        raw);
    observers_.emplace_back(field, began);
}

// The tag gives the row: 1000 - 1000 = 0 for the card and 1001 - 1000 = 1 for the name. The result
// is null before the view is loaded, for a row without a cell, and for a tag that no field in the
// cell has.
std::shared_ptr<platform::TextField> TransferInViewController::visibleField(int tag) {
    if (!isViewLoaded()) return nullptr;
    auto cell = tableView()->cellForRow(platform::IndexPath{0, tag - kCardTag});
    return cell ? std::dynamic_pointer_cast<platform::TextField>(cell->viewWithTag(tag)) : nullptr;
}

// Uses the results stored when the values last changed and checks nothing anew. activateButton
// calls it too, so the log line appears on each refresh while a value is still invalid.
bool TransferInViewController::verifyAll() const {
    if (cardValid_ && nameValid_) return true;
    TradeScreenLog::log().log("输入项有不合法输入项");
    return false;
}

void TransferInViewController::activateButton() {
    // There is no button until its row has been built; buttonCell calls this again at that point,
    // so an early call loses nothing.
    if (!nextButton_) return;
    const bool ready = verifyAll();
    nextButton_->setEnabled(ready);
    nextButton_->setAlpha(ready ? 1.0 : 0.5);
}

// Runs after the text has changed. It stores the text with its check result before activateButton,
// which reads the stored results and not the field.
void TransferInViewController::textDidChange(platform::TextField& field) {
    if (field.tag() == kCardTag) {
        // Typing replaces a read number.
        getCardNOWay_.isByDevice = false;
        getCardNOWay_.plainPAN = field.text();
        cardShown_ = field.text();
        cardValid_ = Algorithm::verifyCardNO(field.text());
        field.textColor = payeeTextColor(cardValid_);
    } else if (field.tag() == kNameTag) {
        payeeName_ = field.text();
        nameValid_ = Algorithm::verifyName(field.text());
        field.textColor = payeeTextColor(nameValid_);
    }
    activateButton();
}

void TransferInViewController::textFieldDidBeginEditing(platform::TextField& field) {
    activeTextField_ = std::static_pointer_cast<platform::TextField>(field.shared_from_this());
    field.setInputAccessoryView(toolbar_);
    field.keyboardType = platform::KeyboardType::Default;
    // Reached for the name field, the last of the two, hence a previous title and 完成 in place of a
    // next one.
    previousBarButton_->title = "前一项";
    nextBarButton_->title = "完成";
    toolbar_->setItems(toolbar_->items());
}

void TransferInViewController::textFieldDidEndEditing(platform::TextField& field) {
    // Clears the active field if it is the one that ended. When another field has already taken
    // over, the late end of the old one must not wipe it.
    if (activeTextField_.lock().get() == &field) activeTextField_.reset();
}

bool TransferInViewController::textFieldShouldReturn(platform::TextField& field) {
    moveFocus(field.tag() + 1);
    return true;
}

void TransferInViewController::moveFocus(int tag) {
    // Resigning can clear activeTextField_ through textFieldDidEndEditing, so the field is held in
    // a local and the callers work out the target tag beforehand. Next on the name row asks for
    // 1001 + 1 = 1002 and previous on the card row for 999; no field has these tags, so the
    // keyboard goes down and nothing takes the focus.
    if (auto active = activeTextField_.lock()) active->resignFirstResponder();
    if (auto field = visibleField(tag)) field->becomeFirstResponder();
}

void TransferInViewController::previousButtonIsClicked() {
    if (auto active = activeTextField_.lock()) moveFocus(active->tag() - 1);
}

void TransferInViewController::nextButtonIsClicked() {
    if (auto active = activeTextField_.lock()) moveFocus(active->tag() + 1);
}

// Starts the read and returns; the number or the error comes later through
// didRequestTransferInCardNO or faildRequestTransferInCardNO. Both call hideMessage, which brings
// back the navigation bar hidden here.
void TransferInViewController::requestCard() {
    trade_->requestTransferInCard();
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    if (auto active = activeTextField_.lock()) active->resignFirstResponder();
}

// Does nothing when the card row has no cell. The members already hold the new value, and
// cellForRow puts it in when the row is built.
void TransferInViewController::showCard() {
    if (auto field = visibleField(kCardTag)) {
        field->setText(cardShown_);
        field->textColor = payeeTextColor(cardValid_);
    }
}

void TransferInViewController::didRequestTransferInCardNO(const std::string& cardNumber) {
    hideMessage();
    // The full number is kept for the trade and for the check, while the row gets the text
    // TransferCardText makes of it. The members are set before showCard and activateButton, since
    // both read them.
    getCardNOWay_.isByDevice = true;
    getCardNOWay_.plainPAN = cardNumber;
    cardValid_ = Algorithm::verifyCardNO(cardNumber);
    cardShown_ = TransferCardText::shown(cardNumber);
    showCard();
    activateButton();
    moveFocus(kNameTag);
}

void TransferInViewController::faildRequestTransferInCardNO(const std::string& message) {
    hideMessage();
    ProgressOverlayCustom::promptTitle("", message);
    // A failed read also drops a number read or typed earlier, so the next button goes off until a
    // new card number passes its check.
    getCardNOWay_ = GetCardNOWay{};
    cardValid_ = false;
    cardShown_.clear();
    showCard();
    activateButton();
}

void TransferInViewController::showMessage(const std::string& text) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void TransferInViewController::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

void TransferInViewController::prepareForSegue(platform::StoryboardSegue& segue, const std::any&) {
    // The other segues take nothing from this screen. For the payer form the trade is filled first
    // and then shared, not copied, so both screens work on the same object.
    if (segue.identifier() != kPayerSegue) return;
    trade_->transferInHolderName = payeeName_;
    // Taken from plainPAN and not from cardShown_, which after a read holds the display text.
    trade_->transferInCardNO = getCardNOWay_.plainPAN;
    if (auto payer = std::dynamic_pointer_cast<PrivateTransferOutViewController>(segue.destinationViewController()))
        payer->setPrivateTransferTrade(trade_);
}

void TransferInViewController::viewWillAppear(bool animated) {
    BaseTradeTableViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

}  // namespace pos
