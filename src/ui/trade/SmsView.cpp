/*
 * Lays out a number panel on the left and a twelve-key pad on the right, and turns the operator's
 * presses into a single reply to the running trade. Keypad presses edit the text of the number
 * field, which is the sole store of the number until it is sent. Both panel buttons end in
 * answer(), while the bar button ends in goBack(); these two share answered_, so whichever comes
 * first shuts out the other. The delegates are held weakly and must be set before a press, because
 * a press that finds its delegate gone still uses up the one reply.
 */
#include "ui/trade/SmsView.h"

#include <cstdlib>

#include "core/Algorithm.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "ui/trade/NumberKey.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

namespace {

// The panel's top: below the bars from system 7 on.
double panelTop() { return std::atoi(platform::DeviceSettings::systemVersion().c_str()) > 6 ? 74 : 10; }

}  // namespace

void SmsView::initView() {
    const bool fourInch = ScreenSize::isFourInch();
    // Panel and keypad share this top so that they line up: four key rows take 61 * 3 + 55 = 238
    // points beside a panel 241 high.
    const double top = panelTop();
    view()->setBackgroundColor(platform::Color::white(245 / 255.0));
    navigationItem()->setTitle(kTitle);
    navigationItem()->setLeftBarButtonItem(platform::BarButtonItem::withTitle(
        "返回", platform::BarButtonItemStyle::Plain, [this](platform::BarButtonItem&) { goBack(); }));
    showNavigationBar();
    addPanel(top, fourInch);
    addKeypad(top, fourInch);
}

void SmsView::addPanel(double top, bool fourInch) {
    // The width has to end short of the keypad's left edge: 28 + 244 = 272 against 309 on a
    // four-inch screen, 18 + 200 = 218 against 240 on others.
    auto panel = std::make_shared<platform::View>(platform::Rect(fourInch ? 28 : 18, top, fourInch ? 244 : 200, 241));
    panel_ = panel;
    panel->setBackgroundColor(platform::Color::white(233 / 255.0));
    panel->layer()->cornerRadius = 3;
    view()->addSubview(panel);

    auto caption = std::make_shared<platform::Label>(platform::Rect(10, 60, 175, 25));
    caption->setBackgroundColor(platform::Color::clearColor());
    caption->setTextColor(platform::Color::white(0.4));
    caption->setFont(platform::Font::systemFont(20));
    caption->shadowColor = platform::Color::rgb(0, 0, 0, 0.01);
    caption->shadowOffset = {1, 1};
    caption->setText("手机号码");
    panel->addSubview(caption);

    mobileNum_ = std::make_shared<platform::TextField>(platform::Rect(6, 90, fourInch ? 212 : 168, 45));
    mobileNum_->setBackgroundColor(platform::Color::whiteColor());
    mobileNum_->font = platform::Font::systemFont(20);
    mobileNum_->setTag(1);
    mobileNum_->layer()->cornerRadius = 3;
    mobileNum_->layer()->borderWidth = 2;
    mobileNum_->layer()->borderColor = platform::Color::rgb255(0, 111, 193);
    // The empty input view stands in for the system keyboard, and the disabled field takes no
    // focus, so typing goes through numBtnPressed().
    mobileNum_->setInputView(std::make_shared<platform::View>());
    mobileNum_->setEnabled(false);
    panel->addSubview(mobileNum_);

    auto decline = filledButton(platform::Rect(7, 200, fourInch ? 110 : 88, 35), kDeclineTitle,
                               platform::Color::white(195 / 255.0));
    decline->addTarget(
        this, [this](platform::Control&) { NoNeedSMSBtnPressed(); }, platform::TouchUpInside);
    panel->addSubview(decline);
    auto send = filledButton(platform::Rect(fourInch ? 127 : 105, 200, fourInch ? 110 : 88, 35), kSendTitle,
                            platform::Color::rgb255(255, 116, 48));
    send->addTarget(
        this, [this](platform::Control&) { NeedSMSBtnPressed(); }, platform::TouchUpInside);
    panel->addSubview(send);
}

void SmsView::addKeypad(double top, bool fourInch) {
    const double left = fourInch ? 309 : 240;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Keys are numbered row by row from 0 to 11. Row 2, column 1 gives 7, placed on a
            // four-inch screen with top 74 at x = 309 + 80.5 = 389.5 and y = 74 + 122 = 196.
            auto key = NumberKey::make(row * 3 + column, platform::Rect(left + 80.5 * column, top + 61 * row, 55, 55));
            key->addTarget(
                this, [this](platform::Control& sender) { numBtnPressed(sender); }, platform::TouchUpInside);
            view()->addSubview(key);
            numBtns_.push_back(key);
        }
    }
}

// Works on a copy of the field's text and writes it back only when it fits. With 11 digits shown,
// a twelfth makes the copy 12 long and the field stays as it was, while a backspace makes it 10
// and is kept. A sender whose tag maps to no key changes nothing.
void SmsView::numBtnPressed(platform::Control& sender) {
    const auto key = NumberKey::keyForTag(sender.tag());
    if (!key) return;
    std::string text = mobileNum_->text();
    if (*key == NumberKey::kBackspace) {
        // pop_back() on an empty string is undefined, hence the test.
        if (!text.empty()) text.pop_back();
    } else if (*key == NumberKey::kClear) {
        text.clear();
    } else {
        text += *key;
    }
    if (text.size() <= kNumberLength) mobileNum_->setText(text);
}

// A number that fails the check leaves answered_ unset, so the operator can correct it and press
// again.
void SmsView::NeedSMSBtnPressed() {
    const std::string text = mobileNum_->text();
    if (!isMobileStr(text)) {
        // Over the panel's caption, clear of the keypad and of the number typed.
        ProgressOverlayCustom::prompt(kBadNumberText, panel_, {panel_->bounds().midX(), kPromptCentreY});
        return;
    }
    answer(text);
}

// Skips the number check: digits already typed are left out of the reply.
void SmsView::NoNeedSMSBtnPressed() { answer(std::nullopt); }

// The trade takes one answer; a second press, or a press after "返回", is not passed on.
void SmsView::answer(const std::optional<std::string>& telephone) {
    if (answered_) return;
    // Set before the delegate is called, so a call back into this screen from there already finds
    // it answered.
    answered_ = true;
    if (auto delegate = receiptSMSCompleteDelegate_.lock()) delegate->didReceiptSMS(telephone);
}

// Once a reply has gone out this no longer cancels the trade, and once it has cancelled, no reply
// follows.
void SmsView::goBack() {
    if (answered_) return;
    answered_ = true;
    if (auto trade = tradeDelegate_.lock()) trade->cancel();
}

// The same whole-text check as the other validators: "$" alone would also take a number
// followed by a line break.
bool SmsView::isMobileStr(const std::string& text) { return Algorithm::verifyPhone(text); }

}  // namespace pos
