#include "ui/trade/BaseTradeViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ProgressOverlay.h"

namespace pos {

std::weak_ptr<BaseTradeViewController> BaseTradeViewController::weakSelf() {
    return std::static_pointer_cast<BaseTradeViewController>(shared());
}

void BaseTradeViewController::initView() {
    auto overlay = PromptScreens::makeOverlay();
    messageView_ = overlay.view;
    messageLabel_ = overlay.label;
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

void BaseTradeViewController::doLoadingDialog(std::function<void()> job) {
    auto hud = ProgressOverlay::initWithView(view());
    view()->addSubview(hud);
    hud->dimBackground = true;
    hud->setLabelText(kLoadingText);
    std::weak_ptr<ProgressOverlay> weakHud = hud;
    hud->showAnimated(
        true,
        [job = std::move(job)] {
            if (job) job();
        },
        nullptr,
        [weakHud] {
            if (auto shown = weakHud.lock()) shown->removeFromSuperview();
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
    goView(PromptScreens::signature(trade, receiver));
}

void BaseTradeViewController::tradeRequestConfirmSignature(
    const std::shared_ptr<TradeProcessDelegate>& trade,
    const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver, const std::shared_ptr<platform::Image>& image) {
    TradeScreenLog::log().log("tradeRequestConfirmSignature");
    goView(PromptScreens::confirmation(trade, receiver, image));
}

void BaseTradeViewController::tradeRequestReceiptSMS(const std::shared_ptr<TradeProcessDelegate>& trade,
                                                     const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver) {
    goView(PromptScreens::receipt(trade, receiver));
}

void BaseTradeViewController::willConnectNetwork(int32_t tradeType) {
    TradeScreenLog::log().log("will connect network");
    if (tradeType == kSignInTradeType) {
        showMessage(kSigningInText);
    } else {
        goView(PromptScreens::wait());
    }
}

void BaseTradeViewController::didConnectNetwork(int32_t) { PromptScreens::post(kDidConnectNetwork); }

void BaseTradeViewController::tradeWillPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    PromptScreens::post(kWillPrintSlip);
}

void BaseTradeViewController::tradeDidPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    PromptScreens::post(kDidPrintSlip);
}

void BaseTradeViewController::tradeRequestPutPaper(const std::shared_ptr<TradeProcessDelegate>&,
                                                   const std::shared_ptr<PutPaperCompleteDelegate>& receiver) {
    PromptScreens::postPutPaper(receiver);
}

void BaseTradeViewController::tradePrintSlipError(const std::shared_ptr<TradeProcessDelegate>&, const std::string&,
                                                  const std::string&) {
    PromptScreens::post(kPrintSlipError);
}

}  // namespace pos
