/*
 * Takes one trade record from its void or refund dialog to a checked order for the starter
 * callback. openVoid or openRefund stores the record and shows the dialog; the confirm button
 * builds an Order, for a refund only once the typed amount is within its limits, and submit then
 * has the member system verify the manager password. Only a yes answer reaches startTrade, which
 * hands the order on unless the card reader is held. The flag that tells a refund from a void also
 * tells the keyboard handlers which dialog to move.
 */
#include "ui/trade/TradsVoidRefund.h"

#include <cstdio>

#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/ReaderRoad.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/QueuedAlertView.h"

namespace pos {

using platform::Color;
using platform::Font;
using platform::Rect;

namespace {

std::shared_ptr<platform::Label> dialogLabel(const Rect& frame, const char* text) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setText(text);
    // 102 / 255.0 gives a grey of 0.4; with a plain 255 the integer division would give 0.
    label->setTextColor(Color::white(102 / 255.0));
    label->setFont(Font::systemFont(14));
    label->setBackgroundColor(Color::clearColor());
    return label;
}

// The member system says yes with true or with the number 1 (or its text).
bool isSuccess(const platform::Json& answer) {
    // The type is tested before each read, since reading a text as a number would throw. A missing
    // field, 2 or the text "true" all count as no.
    auto found = answer.find("success");
    if (found == answer.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number_integer()) return found->get<long long>() == 1;
    return found->is_string() && found->get<std::string>() == "1";
}

// Without a JSON object, or without a code in it, the network text is used. A text code goes to
// the lookup as it is, any other type as its JSON text, so 12 and "12" get the same description.
std::string refusalText(const std::optional<platform::Json>& answer) {
    if (!answer || !answer->is_object()) return TradsVoidRefund::kNetworkFailedText;
    auto code = answer->find("code");
    if (code == answer->end() || code->is_null()) return TradsVoidRefund::kNetworkFailedText;
    return MemberSystemManager::getErrorCodeDesc(code->is_string() ? code->get<std::string>() : platform::dumpJson(*code));
}

}  // namespace

// Both dialogs are built once and reused for later orders, so openVoid and openRefund have to
// reset their fields.
TradsVoidRefund::TradsVoidRefund(platform::ViewController& screen) : screen_(screen) {
    cxDailogView_ = buildVoidDialog();
    thDailogView_ = buildRefundDialog();
}

TradsVoidRefund::~TradsVoidRefund() {
    *alive_ = false;
    // The keyboard handlers capture this with no check of alive_, so they have to be removed
    // before the object goes.
    observeKeyboard(false);
    // The fields live on in their dialogs while those fade: they no longer type into this flow.
    for (const auto* made : {&passwordAlert_, &txtThAmout_, &password_})
        if (*made) (*made)->delegate = nullptr;
}

std::shared_ptr<platform::TextField> TradsVoidRefund::field(const Rect& frame, int tag, bool secret) {
    auto made = std::make_shared<platform::TextField>(frame);
    made->setTag(tag);
    made->secureTextEntry = secret;
    made->keyboardType = secret ? platform::KeyboardType::NumberPad : platform::KeyboardType::DecimalPad;
    if (secret) made->returnKeyType = platform::ReturnKeyType::Done;
    made->font = Font::systemFont(14);
    made->setBackgroundColor(Color::whiteColor());
    made->textColor = Color::rgb255(2, 115, 173);
    made->layer()->cornerRadius = 3;
    made->delegate = this;
    return made;
}

// A dialog with a "取消" button and a "确定" one that runs confirm while this flow lives.
std::shared_ptr<QueuedAlertView> TradsVoidRefund::dialog(const char* title, const std::shared_ptr<platform::View>& content,
                                                         void (TradsVoidRefund::*confirm)()) {
    auto made = QueuedAlertView::initWithTitle(title, content, "取消");
    // The alert has to exist first, because the content takes its width from it. The height of 80
    // holds the lower refund row, which ends at 45 + 25 = 70.
    content->setFrame(Rect(0, 0, made->containerWidth, 80));
    // A dialog can outlive this flow, so its button holds a weak pointer that expires with alive_
    // and does nothing after that.
    made->addButtonWithTitle("确定", 1, [alive = std::weak_ptr<bool>(alive_), this, confirm](QueuedAlertView&, QueuedAlertButtonItem&) {
        if (alive.lock()) (this->*confirm)();
    });
    return made;
}

// One row of a dialog: the caption on the left, its field on the right.
std::shared_ptr<platform::TextField> TradsVoidRefund::addRow(platform::View& content, double y, const char* caption, int tag,
                                                             bool secret) {
    content.addSubview(dialogLabel(Rect(10, y, 100, 25), caption));
    auto made = field(Rect(90, y, 180, 25), tag, secret);
    content.addSubview(made);
    return made;
}

std::shared_ptr<QueuedAlertView> TradsVoidRefund::buildVoidDialog() {
    auto content = std::make_shared<platform::View>();
    auto made = dialog("撤销交易信息", content, &TradsVoidRefund::doQueuedAlertOk);
    passwordAlert_ = addRow(*content, 30, "管理员密码:", kPasswordTag, true);
    return made;
}

std::shared_ptr<QueuedAlertView> TradsVoidRefund::buildRefundDialog() {
    auto content = std::make_shared<platform::View>();
    auto made = dialog("退货信息", content, &TradsVoidRefund::doTHAlertOk);
    txtThAmout_ = addRow(*content, 10, "退货金额:", kRefundAmountTag, false);
    password_ = addRow(*content, 45, "管理员密码:", kPasswordTag, true);
    return made;
}

void TradsVoidRefund::openVoid(const TraceRecord& record) {
    record_ = record;
    // Set before the field takes focus, because the keyboard that then rises moves the dialog this
    // flag selects.
    refunding_ = false;
    cxDailogView_->showFor(screen_);
    passwordAlert_->setText("");
    passwordAlert_->becomeFirstResponder();
}

void TradsVoidRefund::openRefund(const TraceRecord& record) {
    record_ = record;
    refunding_ = true;
    // Starts from the whole amount still refundable, so confirming it unchanged refunds all that
    // is left.
    txtThAmout_->setText(record.refundableYuan());
    password_->setText("");
    thDailogView_->showFor(screen_);
    txtThAmout_->becomeFirstResponder();
}

void TradsVoidRefund::endEditing() {
    if (auto window = platform::Application::shared().keyWindow()) window->endEditing(true);
}

void TradsVoidRefund::doQueuedAlertOk() {
    endEditing();
    if (!record_) return;
    // A void takes the record's own amount, so there is no typed sum to check against a limit.
    submit(orderFor(static_cast<uint64_t>(record_->amountCents().value_or(0)), false), *passwordAlert_, *cxDailogView_,
           kVoidBusyText);
}

void TradsVoidRefund::doTHAlertOk() {
    const std::string typed = txtThAmout_->text();
    endEditing();
    if (!record_) return;
    // Whole cents on both sides: a valid amount above zero and at most what earlier refunds
    // left of the sale, so that a refund the host must refuse never reaches the card.
    auto cents = AmountText::centsFromYuan(typed);
    // The limit itself passes: with 2000 cents refundable, 2000 goes on and 2001 is turned down
    // with the refundable sum, while 0 or an unreadable text gets the bad amount text. A refusal
    // closes the dialog, and no manager check is sent.
    if (!cents || *cents == 0 || static_cast<int64_t>(*cents) > record_->refundableCents()) {
        thDailogView_->dismiss();
        ModalAlertView::showAlertWithTitle(cents && *cents > 0 ? "退货金额必须小于原退货金额" + record_->refundableYuan() + "！"
                                                               : std::string(kBadAmountText));
        return;
    }
    submit(orderFor(*cents, true), *password_, *thDailogView_, kRefundBusyText);
}

// Reads record_ without a test, so the caller has to check it first. The number and the text of
// the amount both come from the same cents and cannot differ.
TradsVoidRefund::Order TradsVoidRefund::orderFor(uint64_t cents, bool refund) const {
    Order order;
    order.refund = refund;
    order.amountCents = static_cast<int64_t>(cents);
    order.amount = AmountText::yuanText(cents);
    order.oldRetriRefNum = record_->sysTraceNum;
    order.oldTrace = record_->traceNumber();
    return order;
}

// The manager password leaves its field before the dialog closes and the check starts.
void TradsVoidRefund::submit(const Order& order, platform::TextField& passwordField, QueuedAlertView& openDialog,
                             const char* busyText) {
    std::string managerPassword = passwordField.text();
    passwordField.setText("");
    openDialog.dismiss();
    checkManager(managerPassword, busyText, order);
}

void TradsVoidRefund::checkManager(const std::string& managerPassword, const std::string& busyText, Order order) {
    auto global = GlobleData::sharedInstance();
    // verifyAdmin is given only a callback, so the name and password reach it through the shared
    // GlobleData and have to be set before the call.
    global->setManger(std::string(kManagerName));
    global->setMpassword(managerPassword);
    ProgressOverlayCustom::showFor(screen_, busyText);
    MemberSystemManager::sharedInstance()->verifyAdmin(
        [alive = std::weak_ptr<bool>(alive_), this, order](const std::string& status, const std::optional<platform::Json>& answer) {
            if (alive.lock()) takeManagerAnswer(status, answer, order);
        });
    // The request has been built from it: the password does not stay in the global state.
    global->setMpassword(std::nullopt);
}

void TradsVoidRefund::takeManagerAnswer(const std::string& status, const std::optional<platform::Json>& answer, const Order& order) {
    // Status "1" alone is not enough: with "success" at 0 the operator still gets the refusal text
    // and no trade starts.
    if (status == "1" && answer && answer->is_object() && isSuccess(*answer)) {
        startTrade(order);
        return;
    }
    ProgressOverlayCustom::hide();
    // The member system's answers arrive on the main queue.
    ModalAlertView::showAlertWithTitle(refusalText(answer));
}

void TradsVoidRefund::startTrade(const Order& order) {
    ProgressOverlayCustom::hide();
    // Tested after the manager check, because the reader may have been taken while the answer was
    // awaited. The order is then dropped, and the operator has to open the dialog again.
    if (ReaderHold::isHeld()) {
        ProgressOverlayCustom::prompt(ReaderRoad::kBusyText);
        return;
    }
    if (starter_) starter_(order);
}

// ---- text entry ----

bool TradsVoidRefund::textFieldShouldBeginEditing(platform::TextField& field) {
    activeField_ = &field;
    return true;
}

bool TradsVoidRefund::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                      const std::string& replacement) {
    if (field.tag() == kRefundAmountTag) return range.location <= 12;
    // Typing at the end stops after six characters: the sixth gives 1 + 5 = 6 and passes, the
    // seventh gives 1 + 6 = 7 and is refused.
    if (field.tag() == kPasswordTag) return replacement.size() + range.location <= 6;
    return true;
}

bool TradsVoidRefund::textFieldShouldReturn(platform::TextField& field) {
    if (field.tag() == kRefundAmountTag || field.tag() == kPasswordTag) field.resignFirstResponder();
    return true;
}

// ---- keyboard ----

void TradsVoidRefund::observeKeyboard(bool observe) {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!observe) {
        if (showToken_) center.removeObserver(*showToken_);
        if (hideToken_) center.removeObserver(*hideToken_);
        showToken_.reset();
        hideToken_.reset();
        return;
    }
    // Registering twice would overwrite the tokens, and the first pair of observers could no
    // longer be removed.
    if (showToken_) return;
    auto main = platform::DispatchQueue::main();
    showToken_ = center.addObserver(platform::Keyboard::willShowNotification, main, [this](const platform::Notification&) {
        keyboardWillShow();
    });
    hideToken_ = center.addObserver(platform::Keyboard::willHideNotification, main, [this](const platform::Notification&) {
        keyboardWillHide();
    });
}

const std::shared_ptr<QueuedAlertView>& TradsVoidRefund::currentDialog() const {
    return refunding_ ? thDailogView_ : cxDailogView_;
}

void TradsVoidRefund::keyboardWillShow() {
    // A repeated notification must not save the frame again: oldFrame_ would then hold the lifted
    // position, and the dialog would rise by another kKeyboardLift and not return to its place.
    if (keyboardVisible_) return;
    const auto& dialog = currentDialog();
    oldFrame_ = dialog->frame();
    Rect lifted = oldFrame_;
    lifted.origin.y -= kKeyboardLift;
    dialog->setFrame(lifted);
    keyboardVisible_ = true;
}

void TradsVoidRefund::keyboardWillHide() {
    // Without a lift before it, oldFrame_ is not this dialog's saved position, so there is nothing
    // to restore.
    if (!keyboardVisible_) return;
    currentDialog()->setFrame(oldFrame_);
    keyboardVisible_ = false;
}

}  // namespace pos
