#include "ui/trade/BaseTradeViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "signature/SignView.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/ScreenSize.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/WaitView.h"

namespace pos {

std::shared_ptr<PutPaperCompleteDelegate> BaseTradeViewController::putPaperReceiver(const platform::Notification& note) {
    if (!note.object) return nullptr;
    return *static_cast<const std::shared_ptr<PutPaperCompleteDelegate>*>(note.object);
}

std::weak_ptr<BaseTradeViewController> BaseTradeViewController::weakSelf() {
    return std::static_pointer_cast<BaseTradeViewController>(shared());
}

void BaseTradeViewController::initView() {
    const bool fourInch = ScreenSize::isFourInch();
    const double height = fourInch ? 568 : 480, cardHeight = fourInch ? 518 : 430;
    messageView_ = std::make_shared<platform::View>(platform::Rect(0, 0, 320, height));
    messageView_->setBackgroundColor(platform::Color::rgb255(245, 245, 245));
    messageView_->setHidden(true);

    auto card = std::make_shared<platform::View>(platform::Rect(15, 30, 290, cardHeight));
    card->setBackgroundColor(platform::Color::whiteColor());
    card->layer()->cornerRadius = 6;
    card->layer()->borderWidth = 1;
    card->layer()->borderColor = platform::Color::rgb255(234, 234, 234);
    messageView_->addSubview(card);

    auto picture = std::make_shared<platform::ImageView>(platform::Image::named(kWaitingPicture));
    picture->setFrame(platform::Rect(0, 0, 290, cardHeight - 100));
    picture->setContentMode(platform::ContentMode::Center);
    card->addSubview(picture);

    messageLabel_ = std::make_shared<platform::Label>(platform::Rect(0, cardHeight - 180, 290, 30));
    messageLabel_->setBackgroundColor(platform::Color::clearColor());
    messageLabel_->setTextAlignment(platform::TextAlignment::Center);
    messageLabel_->setFont(platform::Font::named("Arial", 18));
    messageLabel_->setTextColor(platform::Color::white(0.2));
    card->addSubview(messageLabel_);
    view()->addSubview(messageView_);
}

void BaseTradeViewController::showMessage(const std::string& text) {
    platform::DispatchQueue::main()->async([weak = weakSelf(), text] {
        if (auto self = weak.lock()) self->showMessageNow(text);
    });
}

void BaseTradeViewController::hideMessage() {
    platform::DispatchQueue::main()->async([weak = weakSelf()] {
        if (auto self = weak.lock()) self->hideMessageNow();
    });
}

void BaseTradeViewController::showMessageNow(const std::string& text) {
    if (!messageView_) return;
    view()->bringSubviewToFront(messageView_.get());
    messageView_->setHidden(false);
    messageLabel_->setText(text);
}

void BaseTradeViewController::hideMessageNow() {
    if (messageView_) messageView_->setHidden(true);
}

void BaseTradeViewController::goView(const std::shared_ptr<platform::ViewController>& screen) {
    platform::DispatchQueue::main()->async([weak = weakSelf(), screen] {
        auto self = weak.lock();
        if (!self) return;
        self->hideMessage();
        if (auto* navigation = self->navigationController()) navigation->pushViewController(screen, true);
    });
}

void BaseTradeViewController::goResultView(const TradeResult& result) {
    platform::DispatchQueue::main()->after(platform::seconds(kResultDelaySeconds), [weak = weakSelf(), result] {
        auto self = weak.lock();
        if (!self) return;
        auto screen = std::make_shared<ResultView>();
        screen->setTradeResult(result);
        self->hideMessage();
        if (auto* navigation = self->navigationController()) navigation->pushViewController(screen, true);
    });
}

void BaseTradeViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    hideMessageNow();
}

void BaseTradeViewController::answerPromptsOf(AbstractTrade& trade) {
    auto self = std::static_pointer_cast<BaseTradeViewController>(shared());
    trade.signatureDelegate = std::static_pointer_cast<SignatureDelegate>(self);
    trade.signatureConfirmDelegate = std::static_pointer_cast<SignatureConfirmDelegate>(self);
    trade.receiptDelegate = std::static_pointer_cast<ReceiptSMSDelegate>(self);
    trade.networkDelegate = std::static_pointer_cast<NetworkDelegate>(self);
    trade.priterDelegate = std::static_pointer_cast<PrinterDelegate>(self);
}

// ---- prompts ----

void BaseTradeViewController::tradeRequestSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                                                    const std::shared_ptr<SignatureCompleteDelegate>& receiver) {
    TradeScreenLog::log().log("tradeRequestSignature");
    auto screen = std::make_shared<SignView>();
    screen->setTradeDelegate(trade);
    screen->setSignatureCompleteDelegate(receiver);
    goView(screen);
}

void BaseTradeViewController::tradeRequestConfirmSignature(
    const std::shared_ptr<TradeProcessDelegate>& trade,
    const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver, const std::shared_ptr<platform::Image>& image) {
    TradeScreenLog::log().log("tradeRequestConfirmSignature");
    auto screen = std::make_shared<ConfirmView>();
    screen->setTradeDelegate(trade);
    screen->setSignature(image);
    screen->setSignatureConfirmCompleteDelegate(receiver);
    goView(screen);
}

void BaseTradeViewController::tradeRequestReceiptSMS(const std::shared_ptr<TradeProcessDelegate>& trade,
                                                     const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver) {
    auto screen = std::make_shared<SmsView>();
    screen->setTradeDelegate(trade);
    screen->setReceiptSMSCompleteDelegate(receiver);
    goView(screen);
}

void BaseTradeViewController::willConnectNetwork(int32_t tradeType) {
    TradeScreenLog::log().log("will connect network");
    if (tradeType == kSignInTradeType) {
        showMessage(kSigningInText);
    } else {
        goView(std::make_shared<WaitView>());
    }
}

void BaseTradeViewController::didConnectNetwork(int32_t) {
    platform::NotificationCenter::defaultCenter().post(kDidConnectNetwork);
}

void BaseTradeViewController::tradeWillPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    platform::NotificationCenter::defaultCenter().post(kWillPrintSlip);
}

void BaseTradeViewController::tradeDidPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    platform::NotificationCenter::defaultCenter().post(kDidPrintSlip);
}

void BaseTradeViewController::tradeRequestPutPaper(const std::shared_ptr<TradeProcessDelegate>&,
                                                   const std::shared_ptr<PutPaperCompleteDelegate>& receiver) {
    platform::NotificationCenter::defaultCenter().post(kRequestPutPaper, {}, &receiver);
}

void BaseTradeViewController::tradePrintSlipError(const std::shared_ptr<TradeProcessDelegate>&, const std::string&,
                                                  const std::string&) {
    platform::NotificationCenter::defaultCenter().post(kPrintSlipError);
}

}  // namespace pos
