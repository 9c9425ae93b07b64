/*
 * Adds a host check of the phone number to the base top-up form. While typing, the number counts
 * only if it equals the approved one in lastCheckInfo_. When editing ends, a well-formed number
 * without approval goes to checkWithHost, which runs a TelephoneVerifyTrade through verifyLaunch_.
 * Its success and failure callbacks both end in checked, which stores the answer, sets the phone
 * flag in verifyArr_, fills the footer and hides the HUD.
 */
#include "ui/trade/recharge/TelephoneRecharge2TableViewController.h"

#include <array>

#include "core/Algorithm.h"
#include "platform/ui/Label.h"
#include "trade/services/TelephoneVerifyTrade.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

constexpr double kCarrierFooterHeight = 30;

}  // namespace

// The description must equal a carrier name in full: \"00\" with \"中国移动\" passes, while \"00\"
// with extra text around the name does not. A missing code or description counts as a refusal.
bool TelephoneRecharge2TableViewController::isToppable(const TradeResult& result) {
    static const std::array<std::string, 3> carriers = {"中国移动", "中国联通", "中国电信"};
    if (result.returnCode != std::optional<std::string>(kApprovedCode) || !result.resultDescription) return false;
    for (const auto& carrier : carriers) {
        if (*result.resultDescription == carrier) return true;
    }
    return false;
}

void TelephoneRecharge2TableViewController::viewDidLoad() {
    // Created before the base set-up so that the label exists if the table asks for its footer
    // during that call.
    footerLabel_ = std::make_shared<platform::Label>(platform::Rect(20, 0, 280, kCarrierFooterHeight));
    footerLabel_->setFont(platform::Font::systemFont(14));
    TelephoneRechargeTableViewController::viewDidLoad();
    HUD_ = ProgressOverlay::initWithView(view());
    view()->addSubview(HUD_);
}

// A number other than the one the host confirmed is not valid until it is confirmed itself;
// returning to the confirmed number needs no second check.
bool TelephoneRecharge2TableViewController::textFieldShouldChangeCharacters(platform::TextField& field,
                                                                            platform::TextRange range,
                                                                            const std::string& replacement) {
    // The number is already full at this position, so the text stays as it is and its flag needs
    // no new verdict.
    if (range.location >= kPhoneLength) {
        activateButton();
        return false;
    }
    const std::string candidate = platform::TextInput::replace(field.text(), range, replacement);
    const bool wellFormed = Algorithm::verifyPhone(candidate);
    paintPhone(wellFormed);
    // lastCheckInfo_ is not cleared here, which is what lets the approved number count again once
    // it is typed back.
    verifyArr_[kPhoneFlag] = wellFormed && lastCheckInfo_.isValid && candidate == lastCheckInfo_.telephone;
    activateButton();
    return true;
}

void TelephoneRecharge2TableViewController::textFieldDidEndEditing(platform::TextField& field) {
    const std::string telephone = field.text();
    if (!Algorithm::verifyPhone(telephone)) return;
    // Only an approval is reused. A refused or failed number is sent to the host again each time
    // editing ends.
    if (lastCheckInfo_.isValid && telephone == lastCheckInfo_.telephone) {
        verifyArr_[kPhoneFlag] = true;
        activateButton();
        return;
    }
    checkWithHost(telephone);
}

void TelephoneRecharge2TableViewController::checkWithHost(const std::string& telephone) {
    // The number being checked already has its check running.
    if (auto running = std::dynamic_pointer_cast<TelephoneVerifyTrade>(verifyLaunch_.trade());
        running && running->telephone == std::optional<std::string>(telephone))
        return;
    auto trade = TelephoneVerifyTrade::make();
    trade->telephone = telephone;
    auto weak = std::static_pointer_cast<TelephoneRecharge2TableViewController>(shared());
    trade->networkDelegate = weak;
    // The variable weak is in fact a shared pointer. The callbacks capture this truly weak one,
    // because verifyLaunch_ is a member and must not keep its own screen alive.
    std::weak_ptr<TelephoneRecharge2TableViewController> screen = weak;
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [screen](const std::string& text) {
        if (auto self = screen.lock()) self->showVerifyPhoneMessage(text);
    };
    // The number is captured by value, so the answer stays tied to what was sent. A successful
    // trade is not yet an approval; isToppable decides that.
    callbacks.success = [screen, telephone](const TradeResult& result) {
        if (auto self = screen.lock())
            self->checked(telephone, isToppable(result), result.resultDescription.value_or(""), false);
    };
    callbacks.failed = [screen, telephone](const TradeResult&) {
        if (auto self = screen.lock()) self->checked(telephone, false, kCheckFailedText, true);
    };
    // When the launch is refused, no callback reports a result: the flag stays unset and the next
    // end of editing tries again.
    if (!verifyLaunch_.start(trade, std::move(callbacks))) ProgressOverlayCustom::prompt(kBusyText);
}

// The answer belongs to the number that was checked: the field may hold another by now.
void TelephoneRecharge2TableViewController::checked(const std::string& telephone, bool valid,
                                                    const std::string& footer, bool failed) {
    // Logs the outcome without the number.
    TradeScreenLog::log().log("phone check %s", valid ? "passed" : "refused");
    lastCheckInfo_ = {telephone, valid};
    // If the field was edited during the check, the answer is still remembered in lastCheckInfo_,
    // but the flag stays false until the field holds that number again.
    verifyArr_[kPhoneFlag] = valid && telephoneTF_->text() == telephone;
    footerLabel_->setText(footer);
    footerLabel_->setTextColor(failed ? platform::Color::redColor() : platform::Color::blueColor());
    activateButton();
    hideVerifyPhoneMessage();
}

// Giving up focus ends editing, and that in turn leads to the check in textFieldDidEndEditing.
void TelephoneRecharge2TableViewController::nextButtonIsClicked() {
    pickerView()->hide();
    telephoneTF_->resignFirstResponder();
}

std::shared_ptr<platform::View> TelephoneRecharge2TableViewController::viewForFooter(platform::TableView&,
                                                                                    int section) {
    if (section != 0) return nullptr;
    // Each call makes a new container around the same label, so the last answer remains visible
    // after a reload.
    auto footer = std::make_shared<platform::View>(platform::Rect(0, 0, 320, kCarrierFooterHeight));
    footer->addSubview(footerLabel_);
    return footer;
}

double TelephoneRecharge2TableViewController::heightForFooter(platform::TableView&, int section) {
    return section == 0 ? kCarrierFooterHeight : -1;
}

// The phone check reports through its own HUD; other trades keep the base form's display.
void TelephoneRecharge2TableViewController::willConnectNetwork(int32_t tradeType) {
    if (tradeType == TelephoneVerifyTrade::kTradeType) {
        showVerifyPhoneMessage(kCheckingText);
        return;
    }
    TelephoneRechargeTableViewController::willConnectNetwork(tradeType);
}

void TelephoneRecharge2TableViewController::showVerifyPhoneMessage(const std::string& text) {
    HUD_->setLabelText(text);
    // Views added after viewDidLoad would otherwise cover the HUD.
    view()->bringSubviewToFront(HUD_.get());
    HUD_->show(true);
}

void TelephoneRecharge2TableViewController::hideVerifyPhoneMessage() { HUD_->hide(true); }

}  // namespace pos
