/*
 * Builds the screens a trade shows when it needs the operator or the cardholder, and posts and
 * reads the notifications that go with them. Each screen that asks for an answer gets the trade
 * and the receiver of that answer before it is returned, so the caller only has to present it. The
 * put-paper request carries its receiver inside the notification, and postPutPaper and
 * putPaperReceiver have to agree on how. The waiting overlay is built here too, but placing and
 * showing it is left to the caller.
 */
#include "ui/trade/PromptScreens.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "signature/SignView.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/WaitView.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

std::shared_ptr<platform::ViewController> PromptScreens::signature(
    const std::shared_ptr<TradeProcessDelegate>& trade, const std::shared_ptr<SignatureCompleteDelegate>& receiver) {
    auto screen = std::make_shared<SignView>();
    screen->setTradeDelegate(trade);
    screen->setSignatureCompleteDelegate(receiver);
    return screen;
}

// ConfirmView keeps the trade and the receiver weakly, so something else has to own them while the
// screen is up. The image has to be set before the screen builds its views, as it is read only
// then.
std::shared_ptr<platform::ViewController> PromptScreens::confirmation(
    const std::shared_ptr<TradeProcessDelegate>& trade,
    const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver, const std::shared_ptr<platform::Image>& image) {
    auto screen = std::make_shared<ConfirmView>();
    screen->setTradeDelegate(trade);
    screen->setSignature(image);
    screen->setSignatureConfirmCompleteDelegate(receiver);
    return screen;
}

std::shared_ptr<platform::ViewController> PromptScreens::receipt(
    const std::shared_ptr<TradeProcessDelegate>& trade, const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver) {
    auto screen = std::make_shared<SmsView>();
    screen->setTradeDelegate(trade);
    screen->setReceiptSMSCompleteDelegate(receiver);
    return screen;
}

std::shared_ptr<platform::ViewController> PromptScreens::wait() { return std::make_shared<WaitView>(); }

void PromptScreens::post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

void PromptScreens::postPutPaper(const std::shared_ptr<PutPaperCompleteDelegate>& receiver) {
    // The notification carries the address of the caller's shared_ptr, not of the receiver itself.
    // That address holds only as long as the caller's pointer exists, so an observer should take
    // the receiver out while handling the notification.
    platform::NotificationCenter::defaultCenter().post(kRequestPutPaper, {}, &receiver);
}

// Works only on a notification from postPutPaper, since the cast has to name exactly the pointer
// type whose address was posted. It returns a copy that shares ownership, so the receiver outlives
// the notification; a notification without an object gives null.
std::shared_ptr<PutPaperCompleteDelegate> PromptScreens::putPaperReceiver(const platform::Notification& note) {
    if (!note.object) return nullptr;
    return *static_cast<const std::shared_ptr<PutPaperCompleteDelegate>*>(note.object);
}

// Returns the overlay hidden and without a parent, together with its label so that the caller can
// set the text later.
PromptScreens::Overlay PromptScreens::makeOverlay() {
    const bool fourInch = ScreenSize::isFourInch();
    // The card starts at 30 and leaves 20 below it on both layouts: 30 + 518 = 548 of 568, and 30
    // + 430 = 460 of 480.
    const double height = fourInch ? 568 : 480, cardHeight = fourInch ? 518 : 430;
    Overlay overlay;
    overlay.view = std::make_shared<platform::View>(platform::Rect(0, 0, 320, height));
    overlay.view->setBackgroundColor(platform::Color::rgb255(245, 245, 245));
    overlay.view->setHidden(true);

    auto card = std::make_shared<platform::View>(platform::Rect(15, 30, 290, cardHeight));
    card->setBackgroundColor(platform::Color::whiteColor());
    card->layer()->cornerRadius = 6;
    card->layer()->borderWidth = 1;
    card->layer()->borderColor = platform::Color::rgb255(234, 234, 234);
    overlay.view->addSubview(card);

    auto picture = std::make_shared<platform::ImageView>(platform::Image::named(kWaitingPicture));
    picture->setFrame(platform::Rect(0, 0, 290, cardHeight - 100));
    picture->setContentMode(platform::ContentMode::Center);
    card->addSubview(picture);

    // The label lies over the lower part of the picture, at 338 to 368 of the picture's 418 on the
    // tall layout, so it has to be added after the picture to be drawn on top.
    overlay.label = std::make_shared<platform::Label>(platform::Rect(0, cardHeight - 180, 290, 30));
    overlay.label->setBackgroundColor(platform::Color::clearColor());
    overlay.label->setTextAlignment(platform::TextAlignment::Center);
    overlay.label->setFont(platform::Font::named("Arial", 18));
    overlay.label->setTextColor(platform::Color::white(0.2));
    card->addSubview(overlay.label);
    return overlay;
}

}  // namespace pos
