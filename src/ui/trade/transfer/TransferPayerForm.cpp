/*
 * Runs the payer's side of a transfer: a table of fields set by the rows it is built with, and a
 * next button. entries_ holds the shown text and check result for each row, and cells, button and
 * hand-over work from it, so a row scrolled away loses nothing. The full ID and card number are
 * kept apart, because their rows may show another text. Keys are judged before the field changes,
 * except names, which are checked by notification afterwards. attachTrade has to run before a card
 * read for the answer to reach this form. goNext opens the confirmation, where prepareForSegue
 * calls handOver.
 */
#include "ui/trade/transfer/TransferPayerForm.h"

#include <algorithm>

#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/Toolbar.h"
#include "trade/services/PrivateTransferTrade.h"
#include "ui/trade/AmountTableViewCell.h"
#include "ui/trade/ButtonTableViewCell.h"
#include "ui/trade/CashRegisterEntry.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/NormalTextFieldTableViewCell.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/transfer/IDHistoryTableViewController.h"
#include "ui/trade/transfer/TransferCardText.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

// The maker registered in viewDidLoad and the dequeue in cellForRow share this string.
constexpr const char* kPayerNextButtonCell = "NextButtonCell";

struct TextRowLook {
    const char* reuseIdentifier;
    const char* title;
    const char* placeholder;
};

// Looks of the plain text rows. viewDidLoad registers the whole table whichever rows the form has;
// a row picks its look through its reuseIdentifier, which has to match one registered there.
const TextRowLook kPayerTextRows[] = {
    {"IDViewCell", "身份证号", "付款人身份证号"},
    {"NameViewCell", "姓名", "付款人姓名"},
    {"TelephoneViewCell", "手机号码", "付款人手机号码"},
    {"MarkViewCell", "备注", "选填"},
};

platform::Color payerTextColor(bool valid) {
    return valid ? platform::Color::blackColor() : platform::Color::redColor();
}

}  // namespace

// The rows decide which fields exist, in which order and under which tags. Moving the focus goes
// by tag plus or minus one, so neighbouring rows need consecutive tags.
TransferPayerForm::TransferPayerForm(std::vector<Row> rows, std::string confirmSegue, std::string historySegue)
    : BaseTradeTableViewController(platform::TableViewStyle::Grouped),
      rows_(std::move(rows)),
      confirmSegue_(std::move(confirmSegue)),
      historySegue_(std::move(historySegue)) {
    // Each row gets an entry, so entries_.at works for the field of any row. For a field without a
    // row it throws; requestCard and fillTrade therefore need the amount row, and fillTrade the
    // name and phone rows as well.
    for (const auto& row : rows_) entries_[row.field] = Entry{};
}

// However the form goes (its back button, a pop to the root after a result, the stack replaced or
// dropped at a new log-in), a payer card it had read and no trade was launched from lets go of
// the reader here.
TransferPayerForm::~TransferPayerForm() {
    // The observers hold a plain this, so they have to be gone before the form is.
    for (const auto& [field, token] : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (readingTrade_) readingTrade_->leavePayerRoad();
}

// The smallest amount allowed, in cents. It is empty when there is no quota object, no text for
// the business code, a text that is not an amount, or zero; typeAmount then applies no minimum.
std::optional<uint64_t> TransferPayerForm::quotaCents() {
    const auto quota = GlobleData::sharedInstance()->memeberShipQuota();
    const auto text = quota ? quota->getQuotaForBusinessCode(kBusinessCode) : std::nullopt;
    const auto cents = text ? AmountText::centsFromYuan(*text) : std::nullopt;
    if (!cents || *cents == 0) return std::nullopt;
    return cents;
}

std::string TransferPayerForm::amountPlaceholder(uint64_t minimumCents) {
    return "金额大于等于" + AmountText::yuanText(minimumCents) + "元";
}

// ---- set-up ----

void TransferPayerForm::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    auto table = tableView();
    // Each maker copies its look, so it does not depend on the loop variable when a cell is made
    // later.
    for (const auto& look : kPayerTextRows) {
        table->registerCell(look.reuseIdentifier, [look] {
            return std::make_shared<NormalTextFieldTableViewCell>(look.reuseIdentifier, look.title, look.placeholder);
        });
    }
    table->registerCell(GetCardNOTableViewCell::kReuseIdentifier,
                        [] { return std::make_shared<GetCardNOTableViewCell>(); });
    table->registerCell(AmountTableViewCell::kReuseIdentifier, [] { return std::make_shared<AmountTableViewCell>(); });
    table->registerCell(kPayerNextButtonCell,
                        [] { return std::make_shared<ButtonTableViewCell>(kPayerNextButtonCell, kNextButtonTitle); });
    buildToolbar();
    // Read once per load, so the placeholder and the check in typeAmount go by the same minimum.
    quotaCents_ = quotaCents();
    auto weak = std::weak_ptr<TransferPayerForm>(std::static_pointer_cast<TransferPayerForm>(shared()));
    navigationItem()->setRightBarButtonItem(platform::BarButtonItem::withTitle(
        kHistoryTitle, platform::BarButtonItemStyle::Plain, [weak](platform::BarButtonItem&) {
            if (auto form = weak.lock()) form->openHistory();
        }));
    initView();
}

// Makes this form the one that hears about the payer card and the trade's progress. Without a
// trade nothing is set. readingTrade_ keeps the trade for the destructor, which calls
// leavePayerRoad on it.
void TransferPayerForm::attachTrade() {
    auto trade = transferTrade();
    if (!trade) return;
    readingTrade_ = trade;
    trade->requestTransferOutCardNODelegate =
        std::weak_ptr<RequestTransferOutCardNO>(std::static_pointer_cast<TransferPayerForm>(shared()));
    auto weak = std::weak_ptr<TransferPayerForm>(std::static_pointer_cast<TransferPayerForm>(shared()));
    // The trade is held by the form, so the callback holds the form weakly; a strong pointer would
    // form a cycle and the destructor's release would not run.
    trade->onTradeProgress = [weak](const std::string& text) {
        if (auto form = weak.lock()) form->showMessage(text);
    };
}

void TransferPayerForm::buildToolbar() {
    const double width = platform::Screen::main().bounds().width();
    toolbar_ = std::make_shared<platform::Toolbar>(platform::Rect(0, 0, width, 44));
    toolbar_->barStyle = platform::BarStyle::Default;
    auto weak = std::weak_ptr<TransferPayerForm>(std::static_pointer_cast<TransferPayerForm>(shared()));
    previousBarButton_ = platform::BarButtonItem::withTitle(kPreviousTitle, platform::BarButtonItemStyle::Bordered,
                                                            [weak](platform::BarButtonItem&) {
                                                                if (auto form = weak.lock())
                                                                    form->previousButtonIsClicked();
                                                            });
    nextBarButton_ = platform::BarButtonItem::withTitle(kNextTitle, platform::BarButtonItemStyle::Bordered,
                                                        [weak](platform::BarButtonItem&) {
                                                            if (auto form = weak.lock()) form->nextButtonIsClicked();
                                                        });
    toolbar_->setItems({previousBarButton_,
                        platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace),
                        nextBarButton_});
}

// The titles are changed on the items the bar already has, and setting the same items again makes
// it show them. The handlers stay as they are.
void TransferPayerForm::setToolbarTitles(const std::string& previous, const std::string& next) {
    previousBarButton_->title = previous;
    nextBarButton_->title = next;
    toolbar_->setItems(toolbar_->items());
}

void TransferPayerForm::viewDidAppear(bool animated) {
    BaseTradeTableViewController::viewDidAppear(animated);
    activateButton();
}

// ---- table ----

int TransferPayerForm::numberOfRows(platform::TableView&, int section) {
    if (section == 0) return static_cast<int>(rows_.size());
    // Section 1 is the next button's single row; other sections are empty.
    return section == 1 ? 1 : 0;
}

// The pointer goes into rows_, which lets visibleField and moveFocus get the row number by
// subtracting rows_.data(): a pointer to the third element gives 2. It stays valid as long as
// rows_ is not changed.
const TransferPayerForm::Row* TransferPayerForm::rowOf(Field field) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [field](const Row& row) { return row.field == field; });
    return it == rows_.end() ? nullptr : &*it;
}

// Null for a tag no row has. The focus methods rely on this at both ends of the form, where tag
// minus or plus one leads to no row.
const TransferPayerForm::Row* TransferPayerForm::rowWithTag(int tag) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [tag](const Row& row) { return row.tag == tag; });
    return it == rows_.end() ? nullptr : &*it;
}

int TransferPayerForm::tagOf(Field field) const {
    const Row* row = rowOf(field);
    return row ? row->tag : 0;
}

std::shared_ptr<platform::TableViewCell> TransferPayerForm::cellForRow(platform::TableView& table,
                                                                       platform::IndexPath path) {
    if (path.section == 1) {
        auto cell = std::static_pointer_cast<ButtonTableViewCell>(table.dequeueReusableCell(kPayerNextButtonCell));
        // The target is added when the button is a new one; a reused cell with the same button
        // would otherwise call goNext twice for one tap.
        if (nextButton_ != cell->button()) {
            nextButton_ = cell->button();
            auto weak = std::weak_ptr<TransferPayerForm>(std::static_pointer_cast<TransferPayerForm>(shared()));
            nextButton_->addTarget(
                this,
                [weak](platform::Control&) {
                    if (auto form = weak.lock()) form->goNext();
                },
                platform::TouchUpInside);
        }
        activateButton();
        return cell;
    }
    const Row& row = rows_.at(static_cast<size_t>(path.row));
    auto cell = table.dequeueReusableCell(row.reuseIdentifier);
    std::shared_ptr<platform::TextField> field;
    // The row's reuseIdentifier decided which cell came out, and the casts find its kind. A cell
    // of none of the three kinds is returned below without a tag, text or delegate.
    if (auto card = std::dynamic_pointer_cast<GetCardNOTableViewCell>(cell)) {
        field = card->cardNOTF();
        field->setEnabled(false);  // only the reader fills it
        field->placeholder = kCardPlaceholder;
        auto weak = std::weak_ptr<TransferPayerForm>(std::static_pointer_cast<TransferPayerForm>(shared()));
        // This runs whenever the row is built again, so the earlier target goes first; otherwise
        // one tap would start several reads.
        card->imageButton()->removeTarget(this);
        card->imageButton()->addTarget(
            this,
            [weak](platform::Control&) {
                if (auto form = weak.lock()) form->requestCard();
            },
            platform::TouchUpInside);
        card->startSwipeAnimation();
    } else if (auto amount = std::dynamic_pointer_cast<AmountTableViewCell>(cell)) {
        field = amount->amountTF();
        field->delegate = this;
        // The hint states the same minimum that typeAmount checks. Without a minimum the cell
        // keeps its own placeholder.
        if (quotaCents_) field->placeholder = amountPlaceholder(*quotaCents_);
    } else if (auto text = std::dynamic_pointer_cast<NormalTextFieldTableViewCell>(cell)) {
        field = text->contentTF();
        field->delegate = this;
    }
    if (!field) return cell;
    field->setTag(row.tag);
    // These two are checked on the changed text. The ID, phone, remark and amount are handled
    // before the change, in textFieldShouldChangeCharacters, and need no observer.
    if (row.field == Field::Card || row.field == Field::Name) observeTextChanges(field);
    // The entry is written into the cell on each build, so a reused cell shows this row's value
    // and not what it held before.
    const Entry& value = entries_.at(row.field);
    field->setText(value.shown);
    field->textColor = payerTextColor(value.valid);
    return cell;
}

void TransferPayerForm::observeTextChanges(const std::shared_ptr<platform::TextField>& field) {
    // One observer per field, however often its cell is reused. Storing the field beside the token
    // keeps the raw pointer valid while the observer is registered.
    const bool observed = std::any_of(observers_.begin(), observers_.end(),
                                      [&](const auto& observer) { return observer.first == field; });
    if (observed) return;
    platform::TextField* raw = field.get();
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, nullptr,
        [this, raw](const platform::Notification&) { textDidChange(*raw); }, raw);
    observers_.emplace_back(field, token);
}

// Null when the form has no such row, when the view is not loaded and when the row has no cell, so
// callers treat the field as optional.
std::shared_ptr<platform::TextField> TransferPayerForm::visibleField(Field field) {
    const Row* row = rowOf(field);
    if (!row || !isViewLoaded()) return nullptr;
    const auto at = static_cast<int>(row - rows_.data());
    auto cell = tableView()->cellForRow(platform::IndexPath{0, at});
    if (!cell) return nullptr;
    return std::dynamic_pointer_cast<platform::TextField>(cell->viewWithTag(row->tag));
}

// Brings a field on screen in line with its entry. A row out of sight is skipped, since cellForRow
// fills it from the entry when it comes back.
void TransferPayerForm::show(Field field) {
    auto shown = visibleField(field);
    if (!shown) return;
    const Entry& value = entries_.at(field);
    shown->setText(value.shown);
    shown->textColor = payerTextColor(value.valid);
    shown->setNeedsDisplay();
}

void TransferPayerForm::showAll() {
    for (const auto& row : rows_) show(row.field);
}

// Ignores a field the form has no row for, so callers need not know which rows this form was built
// with.
void TransferPayerForm::setEntry(Field field, std::string shown, bool valid) {
    auto it = entries_.find(field);
    if (it == entries_.end()) return;
    it->second = Entry{std::move(shown), valid};
}

// ---- checks ----

bool TransferPayerForm::verifyAll() const {
    // Goes through the form's own rows, so a field it does not have cannot block it. The first
    // invalid row ends the loop, which gives at most one log line per call.
    for (const auto& row : rows_) {
        if (!entries_.at(row.field).valid) {
            TradeScreenLog::log().log("%s", kInvalidLog);
            return false;
        }
    }
    return true;
}

void TransferPayerForm::activateButton() {
    // Before the button row is built there is nothing to set; cellForRow calls this once it has
    // the button.
    if (!nextButton_) return;
    const bool ready = verifyAll();
    nextButton_->setEnabled(ready);
    nextButton_->setAlpha(ready ? 1.0 : 0.5);
}

void TransferPayerForm::textFieldDidBeginEditing(platform::TextField& field) {
    TradeScreenLog::log().log("%s:para=%s,tag=%d", __func__, field.text().c_str(), field.tag());
    activeTextField_ = std::static_pointer_cast<platform::TextField>(field.shared_from_this());
    field.setInputAccessoryView(toolbar_);
    // The toolbar titles and the keyboard follow from the row's field, found by its tag. A field
    // with an unknown tag still becomes the active one but keeps the titles as they were.
    const Row* row = rowWithTag(field.tag());
    if (!row) return;
    switch (row->field) {
        case Field::PersonID:
            setToolbarTitles("", kNextTitle);
            field.keyboardType = platform::KeyboardType::NumbersAndPunctuation;
            break;
        case Field::Name:
            setToolbarTitles(kPreviousTitle, kNextTitle);
            field.keyboardType = platform::KeyboardType::Default;
            break;
        case Field::Phone:
            setToolbarTitles(kPreviousTitle, kNextTitle);
            field.keyboardType = platform::KeyboardType::NumberPad;
            break;
        case Field::Remark:
            setToolbarTitles(kPreviousTitle, kNextTitle);
            field.keyboardAppearance = platform::KeyboardAppearance::Default;
            // The remark is optional: having been in it once is enough.
            entries_.at(Field::Remark).valid = true;
            activateButton();
            break;
        // Just the title says done: the button still runs nextButtonIsClicked, which closes the
        // keyboard and moves on if a row has the following tag.
        case Field::Amount: setToolbarTitles(kPreviousTitle, kDoneTitle); break;
        case Field::Card: setToolbarTitles(kPreviousTitle, kNextTitle); break;
    }
}

void TransferPayerForm::textFieldDidEndEditing(platform::TextField& field) {
    // The comparison keeps a late end of the old field from clearing a newer active one.
    if (activeTextField_.lock().get() == &field) activeTextField_.reset();
}

bool TransferPayerForm::textFieldShouldReturn(platform::TextField& field) {
    moveFocus(field.tag() + 1);
    return true;
}

bool TransferPayerForm::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                        const std::string& replacement) {
    const Row* row = rowWithTag(field.tag());
    if (!row) return true;
    // The field still has its old text here, so the text it would have after the key is worked out
    // first: adding 0 at the end of 138 gives 1380. The checks judge that candidate, and a false
    // result leaves the field unchanged.
    const std::string candidate = platform::TextInput::replace(field.text(), range, replacement);
    bool allowed = true;
    switch (row->field) {
        case Field::PersonID: allowed = typePersonID(field, range, candidate); break;
        case Field::Phone: allowed = typePhone(field, range, candidate); break;
        case Field::Remark:
            // Whatever the remark says, it counts as valid.
            setEntry(Field::Remark, candidate, true);
            field.textColor = payerTextColor(true);
            break;
        case Field::Name:
            // Its check runs on the change notification, once the text has changed.
            entries_.at(Field::Name).shown = candidate;
            // Black for the moment; textDidChange sets the colour again once the name has been
            // checked.
            field.textColor = payerTextColor(true);
            break;
        case Field::Amount: allowed = typeAmount(field, replacement); break;
        case Field::Card: break;
    }
    // Comes after the switch because the button state is worked out from the entries the cases
    // have just set.
    activateButton();
    return allowed;
}

bool TransferPayerForm::typePersonID(platform::TextField& field, platform::TextRange range,
                                     const std::string& candidate) {
    // An edit that starts at or past kPersonIDLength is refused before anything is stored, so
    // field and entry stay in step. In a full field, deleting the last character starts at
    // kPersonIDLength - 1 and so still works.
    if (range.location >= kPersonIDLength) return false;
    // A typed ID replaces one picked from the history, and the candidate becomes the full ID that
    // fillTrade passes on.
    getPersonIDWay_.isComeFromDataBase = false;
    getPersonIDWay_.plainPersonID = candidate;
    const bool valid = Algorithm::verifyPersonID(candidate);
    setEntry(Field::PersonID, candidate, valid);
    field.textColor = payerTextColor(valid);
    return true;
}

bool TransferPayerForm::typePhone(platform::TextField& field, platform::TextRange range, const std::string& candidate) {
    // Same limit as for the ID: it looks at where the edit starts, so a full number can still be
    // shortened. A refused edit changes neither the entry nor the colour.
    if (range.location >= kPhoneLength) return false;
    const bool valid = Algorithm::verifyPhone(candidate);
    setEntry(Field::Phone, candidate, valid);
    field.textColor = payerTextColor(valid);
    return true;
}

// The field shows what the entry rule makes of the key; the key's own change is refused. The
// minimum is compared in cents.
bool TransferPayerForm::typeAmount(platform::TextField& field, const std::string& replacement) {
    // An empty field counts as 0.00, so the entry rule has an amount to work on from the first
    // key.
    const std::string text = field.text().empty() ? std::string("0.00") : field.text();
    if (CashRegisterEntry::keyOf(replacement) == CashRegisterEntry::Key::Return) {
        field.resignFirstResponder();
        return false;
    }
    const std::string entered = CashRegisterEntry::apply(text, replacement);
    const auto cents = AmountText::centsFromYuan(entered);
    // The text has to pass verifyAmount, convert to cents and reach the minimum if there is one.
    // With a minimum of 10000 cents, 9999 fails and 10000 passes.
    const bool valid = Algorithm::verifyAmount(entered) && cents && (!quotaCents_ || *cents >= *quotaCents_);
    setEntry(Field::Amount, entered, valid);
    field.setText(entered);
    field.textColor = payerTextColor(valid);
    // The new text is already in the field; returning true would make the field apply the key once
    // more on top of it.
    return false;
}

// Handles the observed fields, name and card, after their text has changed. Other rows return
// early, as their entries were set before the change.
void TransferPayerForm::textDidChange(platform::TextField& field) {
    const Row* row = rowWithTag(field.tag());
    if (!row) return;
    if (row->field == Field::Name) {
        setEntry(Field::Name, field.text(), Algorithm::verifyName(field.text()));
    } else if (row->field == Field::Card) {
        plainPAN_ = field.text();
        setEntry(Field::Card, field.text(), Algorithm::verifyCardNO(field.text()));
    } else {
        return;
    }
    field.textColor = payerTextColor(entries_.at(row->field).valid);
    activateButton();
}

// ---- focus ----

void TransferPayerForm::moveFocus(int tag) {
    // Resigning makes textFieldDidEndEditing clear activeTextField_, so the local keeps hold of
    // the field. For a tag without a row the method ends after this, with the keyboard down.
    if (auto active = activeTextField_.lock()) active->resignFirstResponder();
    const Row* row = rowWithTag(tag);
    if (!row) return;
    const auto at = static_cast<int>(row - rows_.data());
    // A row out of sight has no cell, and visibleField would return null. Scrolling without
    // animation and laying out at once creates the cell before it is looked up.
    tableView()->scrollToRow(platform::IndexPath{0, at}, platform::TableViewScrollPosition::Middle, false);
    tableView()->layoutIfNeeded();
    // The card field is disabled, so moving onto its row scrolls there and leaves the keyboard
    // down; the focus does not jump on to the row after it.
    if (auto field = visibleField(row->field); field && field->isEnabled()) field->becomeFirstResponder();
}

void TransferPayerForm::previousButtonIsClicked() {
    if (auto active = activeTextField_.lock()) moveFocus(active->tag() - 1);
}

void TransferPayerForm::nextButtonIsClicked() {
    if (auto active = activeTextField_.lock()) moveFocus(active->tag() + 1);
}

void TransferPayerForm::doneButtonIsClicked() {
    if (auto active = activeTextField_.lock()) active->resignFirstResponder();
}

// ---- the payer card ----

void TransferPayerForm::requestCard() {
    auto trade = transferTrade();
    if (!trade) return;
    // A chip card's flow starts with the amount it will certify: the one typed so far.
    const Entry& amount = entries_.at(Field::Amount);
    // An amount that has not passed its check is not passed on, and the trade keeps the one it
    // had. fillTrade writes the amount again at the hand-over.
    if (amount.valid) trade->amount = amount.shown;
    trade->requestTransferOutCard();
    // The bar stays hidden during the read; hideMessage shows it again when the card number or the
    // error arrives.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    if (auto active = activeTextField_.lock()) active->resignFirstResponder();
}

void TransferPayerForm::didRequestTransferOutCardNO(const std::string& cardNumber) {
    TradeScreenLog::log().log("%s,pan:%s", __func__, Algorithm::maskPan(cardNumber).value_or("").c_str());
    hideMessage();
    // The full number goes into plainPAN_ and is the one checked, while the row shows the text
    // TransferCardText makes of it. The entry is set before show and activateButton, which both
    // read it.
    plainPAN_ = cardNumber;
    setEntry(Field::Card, TransferCardText::shown(cardNumber), Algorithm::verifyCardNO(cardNumber));
    show(Field::Card);
    // The keyboard stays down after a read, whatever was being typed before: raised here it
    // would cover the next button, and the operator picks the field to type in next.
    activateButton();
}

void TransferPayerForm::faildRequestTransferOutCardNO(const std::string& message) {
    TradeScreenLog::log().log("%s,error:%s", __func__, platform::Logger::excerpt(message).c_str());
    hideMessage();
    ProgressOverlayCustom::promptTitle("", message);
    // A failed read also discards a card read earlier, so the form cannot go on with the old
    // number and the next button goes off.
    plainPAN_.clear();
    setEntry(Field::Card, "", false);
    show(Field::Card);
    activateButton();
}

// ---- earlier payers ----

void TransferPayerForm::openHistory() { performSegue(historySegue_); }

// Called by the history picker with an earlier payer. The full ID is kept in getPersonIDWay_ and
// is the one checked; the row shows the masked form, or nothing if there is none. A later edit of
// the ID goes through typePersonID and clears the database mark.
void TransferPayerForm::didGetHistoryPersonID(const PersonIDName& payer) {
    getPersonIDWay_.isComeFromDataBase = true;
    getPersonIDWay_.plainPersonID = payer.personID;
    setEntry(Field::PersonID, Algorithm::maskPersonID(payer.personID).value_or(""),
             Algorithm::verifyPersonID(payer.personID));
    setEntry(Field::Name, payer.personName, Algorithm::verifyName(payer.personName));
    // The changes were made in the entries alone, so the fields on screen have to be refreshed
    // before they show the picked payer.
    showAll();
    activateButton();
}

// ---- overlay and hand-over ----

void TransferPayerForm::showMessage(const std::string& text) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void TransferPayerForm::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

void TransferPayerForm::goNext() {
    // Checked again at the tap, so the confirmation opens on valid entries whatever the button's
    // last state was.
    if (!verifyAll()) return;
    if (auto active = activeTextField_.lock()) active->resignFirstResponder();
    performSegue(confirmSegue_);
}

void TransferPayerForm::fillTrade(PrivateTransferTrade& trade) const {
    // The ID comes from getPersonIDWay_ because its entry may hold the masked text; name, phone
    // and amount are shown as they are, so their entries serve. The remark and the card number are
    // not copied here.
    trade.transferOutHolderID = getPersonIDWay_.plainPersonID;
    trade.transferOutHolderName = entries_.at(Field::Name).shown;
    trade.transferOutHolderTelephone = entries_.at(Field::Phone).shown;
    trade.amount = entries_.at(Field::Amount).shown;
}

void TransferPayerForm::prepareForSegue(platform::StoryboardSegue& segue, const std::any&) {
    // The picker gets this form as a weak delegate and answers through didGetHistoryPersonID. It
    // is set here, before the picker appears, so that a choice has somewhere to go.
    if (segue.identifier() == historySegue_) {
        if (auto picker = std::dynamic_pointer_cast<IDHistoryTableViewController>(segue.destinationViewController()))
            picker->setDelegate(
                std::weak_ptr<GetHistoryPersonIDDelegate>(std::static_pointer_cast<TransferPayerForm>(shared())));
    } else if (segue.identifier() == confirmSegue_) {
        // Without a destination nothing is handed over.
        if (segue.destinationViewController()) handOver(*segue.destinationViewController());
    }
}

void TransferPayerForm::viewWillAppear(bool animated) {
    BaseTradeTableViewController::viewWillAppear(animated);
    // requestCard and showMessage hide the bar, so it is shown again whenever the form comes back.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

}  // namespace pos
