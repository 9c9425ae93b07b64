/*
 * Lays out the signature check screen and passes the merchant's decision on to the trade. The
 * signature has to be set before initView runs, because the picture is read from it once there.
 * Confirming and cancelling share the answered_ flag, so whichever comes first silences the other
 * as well as the way back to signing. Both delegates are held weakly, and a press whose delegate
 * is gone reaches nobody.
 */
#include "ui/trade/ConfirmView.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/trade/BackTransition.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

void ConfirmView::viewWillAppear(bool animated) {
    LandscapeScreen::viewWillAppear(animated);
    showNavigationBar();
}

void ConfirmView::initView() {
    // Where the bars overlay the content, everything moves down by 64. The 460 wide picture is
    // centred: its left edge is (568 - 460) / 2 = 54 on the wide layout and 10 on the narrow one.
    const bool fourInch = ScreenSize::isFourInch(), overlay = ScreenSize::barsOverlay();
    const double width = fourInch ? 568 : 480, top = overlay ? 64 : 0;
    navigationItem()->setTitle(kTitle);
    navigationItem()->setLeftBarButtonItem(platform::BarButtonItem::withTitle(
        "返回", platform::BarButtonItemStyle::Plain, [this](platform::BarButtonItem&) { goBack(); }));

    auto background = std::make_shared<platform::View>(view()->bounds());
    background->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    background->setBackgroundColor(platform::Color::white(0.96));
    view()->addSubview(background);

    sign_ = std::make_shared<platform::ImageView>(platform::Rect((width - 460) / 2, top + 10, 460, 160));
    sign_->setImage(signature_);
    sign_->setContentMode(platform::ContentMode::Center);
    sign_->layer()->borderWidth = 5;
    sign_->layer()->borderColor = platform::Color::white(0.93);
    view()->addSubview(sign_);

    auto note = std::make_shared<platform::Label>(platform::Rect(0, top + 172, width, 40));
    note->setTextAlignment(platform::TextAlignment::Center);
    note->setFont(platform::Font::systemFont(13));
    note->setTextColor(platform::Color::white(0.6));
    note->setNumberOfLines(0);
    note->setText(kNoteText);
    view()->addSubview(note);

    addButtons(top + 220, fourInch);
}

void ConfirmView::addButtons(double y, bool fourInch) {
    // The buttons are 210 wide with a gap of 20 and equal outer margins: 64 to 274 and 294 to 504
    // of 568, or 20 to 230 and 250 to 460 of 480.
    auto again = filledButton(platform::Rect(fourInch ? 64 : 20, y, 210, 30), kSignAgainTitle,
                            platform::Color::rgb(0, 0.42, 0.73));
    again->addTarget(
        this, [this](platform::Control&) { backBtnPressed(); }, platform::TouchUpInside);
    view()->addSubview(again);
    auto confirm =
        filledButton(platform::Rect(fourInch ? 294 : 250, y, 210, 30), kConfirmTitle, platform::Color::rgb(0.89, 0, 0));
    confirm->addTarget(
        this, [this](platform::Control&) { okBtnPressed(); }, platform::TouchUpInside);
    view()->addSubview(confirm);
}

// One confirmation per drawing: the trade's next prompt covers this screen, and until it
// does a repeated press must not reach the trade again.
void ConfirmView::okBtnPressed() {
    if (answered_) return;
    answered_ = true;
    if (auto delegate = signatureConfirmCompleteDelegate_.lock()) delegate->didSignatureConfirm(signature_);
}

// Leaves answered_ unset, since signing again is no answer to the trade. The bar that
// viewWillAppear showed is hidden before the pop, and without a navigation controller nothing
// happens.
void ConfirmView::backBtnPressed() {
    if (answered_) return;
    auto* navigation = navigationController();
    if (!navigation) return;
    navigation->setNavigationBarHidden(true, false);
    BackTransition::popTop(*navigation);
}

void ConfirmView::goBack() {
    if (answered_) return;
    answered_ = true;
    if (auto trade = tradeDelegate_.lock()) trade->cancel();
}

}  // namespace pos
