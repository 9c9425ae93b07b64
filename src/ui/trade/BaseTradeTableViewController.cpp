#include "ui/trade/BaseTradeTableViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/trade/PromptScreens.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ProgressOverlay.h"

namespace pos {

void BaseTradeTableViewController::initView() {
    auto overlay = PromptScreens::makeOverlay();
    messageView_ = overlay.view;
    messageLabel_ = overlay.label;
    view()->addSubview(messageView_);
}

void BaseTradeTableViewController::showMessage(const std::string& text) {
    if (!messageView_) return;
    auto table = tableView();
    table->scrollEnabled = false;
    const platform::Point offset = table->contentOffset();
    const platform::Rect frame = messageView_->frame();
    messageView_->setFrame(platform::Rect(offset.x, offset.y, frame.width(), frame.height()));
    view()->bringSubviewToFront(messageView_.get());
    messageView_->setHidden(false);
    messageLabel_->setText(text);
}

void BaseTradeTableViewController::hideMessage() {
    tableView()->scrollEnabled = true;
    if (messageView_) messageView_->setHidden(true);
}

void BaseTradeTableViewController::goView(const std::shared_ptr<platform::ViewController>& screen) {
    hideMessage();
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
}

void BaseTradeTableViewController::goResultView(const TradeResult& result) {
    std::weak_ptr<BaseTradeTableViewController> weak = std::static_pointer_cast<BaseTradeTableViewController>(shared());
    platform::DispatchQueue::main()->after(platform::seconds(BaseTradeViewController::kResultDelaySeconds),
                                           [weak, result] {
                                               auto self = weak.lock();
                                               if (!self) return;
                                               auto screen = std::make_shared<ResultView>();
                                               screen->setTradeResult(result);
                                               self->hideMessage();
                                               if (auto* navigation = self->navigationController())
                                                   navigation->pushViewController(screen, true);
                                           });
}

void BaseTradeTableViewController::doLoadingDialog(std::function<void()> job) {
    auto hud = ProgressOverlay::initWithView(view());
    view()->addSubview(hud);
    hud->dimBackground = true;
    hud->setLabelText(BaseTradeViewController::kLoadingText);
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

void BaseTradeTableViewController::viewDidDisappear(bool animated) {
    TableViewController::viewDidDisappear(animated);
    if (messageView_) messageView_->setHidden(true);
}

void BaseTradeTableViewController::answerPromptsOf(AbstractTrade& trade) {
    auto self = std::static_pointer_cast<BaseTradeTableViewController>(shared());
    trade.signatureDelegate = std::static_pointer_cast<SignatureDelegate>(self);
    trade.signatureConfirmDelegate = std::static_pointer_cast<SignatureConfirmDelegate>(self);
    trade.receiptDelegate = std::static_pointer_cast<ReceiptSMSDelegate>(self);
    trade.networkDelegate = std::static_pointer_cast<NetworkDelegate>(self);
    trade.priterDelegate = std::static_pointer_cast<PrinterDelegate>(self);
}

void BaseTradeTableViewController::tradeRequestSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                                                         const std::shared_ptr<SignatureCompleteDelegate>& receiver) {
    TradeScreenLog::log().log("tradeRequestSignature");
    goView(PromptScreens::signature(trade, receiver));
}

void BaseTradeTableViewController::tradeRequestConfirmSignature(
    const std::shared_ptr<TradeProcessDelegate>& trade,
    const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver, const std::shared_ptr<platform::Image>& image) {
    TradeScreenLog::log().log("tradeRequestConfirmSignature");
    goView(PromptScreens::confirmation(trade, receiver, image));
}

void BaseTradeTableViewController::tradeRequestReceiptSMS(const std::shared_ptr<TradeProcessDelegate>& trade,
                                                          const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver) {
    goView(PromptScreens::receipt(trade, receiver));
}

void BaseTradeTableViewController::willConnectNetwork(int32_t tradeType) {
    TradeScreenLog::log().log("will connect network");
    if (tradeType == BaseTradeViewController::kSignInTradeType) {
        showMessage(BaseTradeViewController::kSigningInText);
    } else {
        goView(PromptScreens::wait());
    }
}

void BaseTradeTableViewController::didConnectNetwork(int32_t) {
    PromptScreens::post(PromptScreens::kDidConnectNetwork);
}

void BaseTradeTableViewController::tradeWillPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    PromptScreens::post(PromptScreens::kWillPrintSlip);
}

void BaseTradeTableViewController::tradeDidPrintSlip(const std::shared_ptr<TradeProcessDelegate>&) {
    PromptScreens::post(PromptScreens::kDidPrintSlip);
}

void BaseTradeTableViewController::tradeRequestPutPaper(const std::shared_ptr<TradeProcessDelegate>&,
                                                        const std::shared_ptr<PutPaperCompleteDelegate>& receiver) {
    PromptScreens::postPutPaper(receiver);
}

void BaseTradeTableViewController::tradePrintSlipError(const std::shared_ptr<TradeProcessDelegate>&, const std::string&,
                                                       const std::string&) {
    PromptScreens::post(PromptScreens::kPrintSlipError);
}

}  // namespace pos
