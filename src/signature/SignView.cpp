/*
 * Builds the signing screen and passes its outcome to the trade. initView lays out the palette,
 * the consent line and the two buttons; clearing works on the palette, confirming renders it to an
 * image for the signature delegate, and going back cancels the trade. Both delegates are held
 * weakly, so a press after one is gone does nothing for it.
 */
#include "signature/SignView.h"

#include <memory>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

namespace {

// Index into the palette's colours, which count from 1; the sixth is black.
constexpr int kBlackInk = 6;

}  // namespace

void SignView::viewWillAppear(bool animated) {
    LandscapeScreen::viewWillAppear(animated);
    showNavigationBar();
}

void SignView::initView() {
    // Overlaying bars shift the content down by 64: the palette from 10 to 74, the consent line
    // from 180 to 244, the buttons from 220 to 284.
    const bool fourInch = ScreenSize::isFourInch(), overlay = ScreenSize::barsOverlay();
    navigationItem()->setTitle("持卡人签名");
    navigationItem()->setLeftBarButtonItem(platform::BarButtonItem::withTitle(
        "返回", platform::BarButtonItemStyle::Plain, [this](platform::BarButtonItem&) { goBack(); }));

    auto background = std::make_shared<platform::View>(view()->bounds());
    background->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    background->setBackgroundColor(platform::Color::rgb255(245, 245, 245));
    view()->addSubview(background);

    palette_ = ReviewPalette::initWithFrame(platform::Rect(fourInch ? 54 : 10, overlay ? 74 : 10, 460, 160));
    palette_->color = kBlackInk;
    palette_->setBackgroundColor(platform::Color::whiteColor());
    palette_->layer()->borderWidth = 2;
    palette_->layer()->borderColor = platform::Color::rgb255(221, 221, 221);
    view()->addSubview(palette_);

    auto consent = std::make_shared<platform::Label>(platform::Rect(0, overlay ? 244 : 180, fourInch ? 548 : 460, 30));
    consent->setBackgroundColor(platform::Color::clearColor());
    consent->setTextAlignment(platform::TextAlignment::Center);
    consent->setTextColor(platform::Color::rgb255(153, 153, 153));
    consent->setFont(platform::Font::systemFont(13));
    consent->shadowColor = platform::Color::rgb(0, 0, 0, 0.01);
    consent->shadowOffset = {1, 1};
    consent->setText(kConsentText);
    view()->addSubview(consent);

    addButtons(overlay ? 284 : 220, fourInch);
}

void SignView::addButtons(double y, bool fourInch) {
    // The button pair is centred under the palette: on a four-inch screen it spans 64 to 504 and
    // the palette 54 to 514, both around 284; otherwise both centre on 240.
    auto again = filledButton(platform::Rect(fourInch ? 64 : 20, y, 210, 30), "重新签名", platform::Color::rgb255(0, 107, 187));
    again->addTarget(this, [this](platform::Control& sender) { backBtnPressed(sender); }, platform::TouchUpInside);
    view()->addSubview(again);
    auto confirm = filledButton(platform::Rect(fourInch ? 294 : 250, y, 210, 30), "确认签名", platform::Color::rgb255(227, 0, 0));
    confirm->addTarget(this, [this](platform::Control& sender) { okBtnPressed(sender); }, platform::TouchUpInside);
    view()->addSubview(confirm);
}

void SignView::backBtnPressed(platform::Control&) { palette_->clear(); }

// The image has the palette's size at scale 1, so 460 by 160 pixels. Without a context nothing is
// sent and the screen stays usable for another press.
void SignView::okBtnPressed(platform::Control&) {
    auto context = platform::GraphicsContext::makeImageContext(palette_->bounds().size, false, 1);
    if (!context) return;
    palette_->layer()->renderInContext(*context);
    auto image = context->makeImage();
    if (auto delegate = signatureCompleteDelegate_.lock()) delegate->didSignature(image);
}

void SignView::goBack() {
    if (auto trade = tradeDelegate_.lock()) trade->cancel();
}

}  // namespace pos
