/*
 * Answers a trade's requests on behalf of the screen that hostScreen() returns. answerPromptsOf()
 * makes the host the trade's delegate; from then on the trade's calls either open a prompt screen
 * through goView() or are posted as notices through PromptScreens. Requests that need a reply
 * carry their receiver along, so the reply does not pass through this class. When the trade is
 * over, goResultView() replaces the message with the result screen.
 */
#include "ui/trade/TradePromptHost.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "trade/engine/AbstractTrade.h"
#include "ui/trade/PromptScreens.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ProgressOverlay.h"

namespace pos {

// The host screen's view must exist by now, since the message overlay is added to it.
void TradePromptHost::initView() {
    auto overlay = PromptScreens::makeOverlay();
    messageView_ = overlay.view;
    messageLabel_ = overlay.label;
    hostScreen()->view()->addSubview(messageView_);
}

// The result is copied for the delayed call, and the screen is held weakly: if it goes away during
// the delay, nothing is shown.
void TradePromptHost::goResultView(const TradeResult& result) {
    std::weak_ptr<platform::ViewController> weak = hostScreen();
    platform::DispatchQueue::main()->after(platform::seconds(kResultDelaySeconds), [weak, result] {
        auto screen = weak.lock();
        if (!screen) return;
        auto resultScreen = std::make_shared<ResultView>();
        resultScreen->setTradeResult(result);
        // The cast to a reference throws if the screen is not itself a TradePromptHost, so
        // hostScreen() has to return the object that implements this class.
        dynamic_cast<TradePromptHost&>(*screen).hideMessage();
        if (auto* navigation = screen->navigationController()) navigation->pushViewController(resultScreen, true);
    });
}

// The overlay must be in the view before it is shown. It takes over the job, and an empty job is
// allowed.
void TradePromptHost::doLoadingDialog(std::function<void()> job) {
    auto view = hostScreen()->view();
    auto hud = ProgressOverlay::initWithView(view);
    view->addSubview(hud);
    hud->dimBackground = true;
    hud->setLabelText(kLoadingText);
    // The overlay keeps its completion block, so a strong pointer there could make it own itself.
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

// The delegates are one object seen through five interfaces, and they share ownership with the
// host screen's pointer. If the screen is no TradePromptHost the cast gives null, and so do the
// five assignments. Call it before the trade can raise its first prompt.
void TradePromptHost::answerPromptsOf(AbstractTrade& trade) {
    auto self = std::dynamic_pointer_cast<TradePromptHost>(hostScreen());
    trade.signatureDelegate = std::static_pointer_cast<SignatureDelegate>(self);
    trade.signatureConfirmDelegate = std::static_pointer_cast<SignatureConfirmDelegate>(self);
    trade.receiptDelegate = std::static_pointer_cast<ReceiptSMSDelegate>(self);
    trade.networkDelegate = std::static_pointer_cast<NetworkDelegate>(self);
    trade.priterDelegate = std::static_pointer_cast<PrinterDelegate>(self);
}

// The signature screen gets the trade as well as the receiver, so it can reach either one
// directly.
void TradePromptHost::tradeRequestSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                                            const std::shared_ptr<SignatureCompleteDelegate>& receiver) {
    TradeScreenLog::log().log("tradeRequestSignature");
    goView(PromptScreens::signature(trade, receiver));
}

void TradePromptHost::tradeRequestConfirmSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                                                   const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver,
                                                   const std::shared_ptr<platform::Image>& image) {
    TradeScreenLog::log().log("tradeRequestConfirmSignature");
    goView(PromptScreens::confirmation(trade, receiver, image));
}

void TradePromptHost::tradeRequestReceiptSMS(const std::shared_ptr<TradeProcessDelegate>& trade,
                                             const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver) {
    goView(PromptScreens::receipt(trade, receiver));
}

void TradePromptHost::willConnectNetwork(int32_t tradeType) {
    TradeScreenLog::log().log("will connect network");
    // A sign-in stays on the current screen with a message; other trade types move on to the wait
    // screen.
    if (tradeType == kSignInTradeType) {
        showMessage(kSigningInText);
    } else {
        goView(PromptScreens::wait());
    }
}

// Sent as a notice because this class keeps no reference to the prompt screen it opened.
void TradePromptHost::didConnectNetwork(int32_t) { PromptScreens::post(PromptScreens::kDidConnectNetwork); }

void TradePromptHost::tradeWillPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    PromptScreens::post(PromptScreens::kWillPrintSlip);
}

void TradePromptHost::tradeDidPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    PromptScreens::post(PromptScreens::kDidPrintSlip);
}

// Unlike the other printing notices, this one hands on a receiver, through which the trade hears
// that paper is in.
void TradePromptHost::tradeRequestPutPaper(const std::shared_ptr<TradeProcessDelegate>&,
                                           const std::shared_ptr<PutPaperCompleteDelegate>& receiver) {
    PromptScreens::postPutPaper(receiver);
}

// The notice says only that printing failed; the two texts that come with the call are not passed
// on.
void TradePromptHost::tradePrintSlipError(const std::shared_ptr<TradeProcessDelegate>&, const std::string&,
                                          const std::string&) {
    PromptScreens::post(PromptScreens::kPrintSlipError);
}

}  // namespace pos
