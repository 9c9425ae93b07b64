#pragma once
// The base of the plain (non-table) screens that start a trade and host it while it runs: it
// answers the trade's five prompts (signature, confirmation, SMS receipt, host wait, printer
// events), shows the trade's progress texts on a full-screen overlay and pushes the result
// screen when the trade has ended.
#include <functional>
#include <memory>
#include <string>

#include "core/TradeResult.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "trade/engine/NetworkDelegate.h"
#include "trade/engine/PrinterDelegate.h"
#include "trade/engine/ReceiptSMSDelegate.h"
#include "trade/engine/SignatureConfirmDelegate.h"
#include "trade/engine/SignatureDelegate.h"
#include "ui/trade/PromptScreens.h"
#include "ui/trade/TradeLaunch.h"

namespace platform {
class Label;
}

namespace pos {

class BaseTradeViewController : public platform::ViewController,
                                public SignatureDelegate,
                                public SignatureConfirmDelegate,
                                public ReceiptSMSDelegate,
                                public NetworkDelegate,
                                public PrinterDelegate {
public:
    static constexpr const char* kDidConnectNetwork = PromptScreens::kDidConnectNetwork;
    static constexpr const char* kWillPrintSlip = PromptScreens::kWillPrintSlip;
    static constexpr const char* kDidPrintSlip = PromptScreens::kDidPrintSlip;
    static constexpr const char* kPrintSlipError = PromptScreens::kPrintSlipError;
    static constexpr const char* kRequestPutPaper = PromptScreens::kRequestPutPaper;
    static constexpr const char* kSigningInText = "签到中...";
    static constexpr const char* kLoadingText = "请稍等";
    static constexpr int32_t kSignInTradeType = 900;
    static constexpr double kResultDelaySeconds = 1.0;

    // The "requestPutPaper" notification's object points at the trade's answer side for the
    // time of the post; an observer keeps what this gives it.
    static std::shared_ptr<PutPaperCompleteDelegate> putPaperReceiver(const platform::Notification& note) {
        return PromptScreens::putPaperReceiver(note);
    }

    const std::shared_ptr<platform::View>& messageView() const { return messageView_; }
    const std::shared_ptr<platform::Label>& messageLabel() const { return messageLabel_; }

    // Overlay and navigation; any thread, the work runs on the main queue.
    virtual void showMessage(const std::string& text);
    virtual void hideMessage();
    void goView(const std::shared_ptr<platform::ViewController>& screen);
    // One second later: the result screen holding the result, pushed over everything.
    void goResultView(const TradeResult& result);
    // Runs the job off the main thread under a dimmed "请稍等" overlay, removed once it is done.
    void doLoadingDialog(std::function<void()> job);

    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::Portrait;
    }
    std::string className() const override { return "BaseTradeViewController"; }

    // ---- prompts ----
    void tradeRequestSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                               const std::shared_ptr<SignatureCompleteDelegate>& receiver) override;
    void tradeRequestConfirmSignature(const std::shared_ptr<TradeProcessDelegate>& trade,
                                      const std::shared_ptr<SignatureConfirmCompleteDelegate>& receiver,
                                      const std::shared_ptr<platform::Image>& image) override;
    void tradeRequestReceiptSMS(const std::shared_ptr<TradeProcessDelegate>& trade,
                                const std::shared_ptr<ReceiptSMSCompleteDelegate>& receiver) override;
    void willConnectNetwork(int32_t tradeType) override;
    void didConnectNetwork(int32_t tradeType) override;
    void tradeWillPrintSlip(const std::shared_ptr<TradeProcessDelegate>& trade) override;
    void tradeDidPrintSlip(const std::shared_ptr<TradeProcessDelegate>& trade) override;
    void tradeRequestPutPaper(const std::shared_ptr<TradeProcessDelegate>& trade,
                              const std::shared_ptr<PutPaperCompleteDelegate>& receiver) override;
    void tradePrintSlipError(const std::shared_ptr<TradeProcessDelegate>& trade, const std::string& code,
                             const std::string& description) override;

    // Sets this screen as every prompt delegate of the trade.
    void answerPromptsOf(AbstractTrade& trade);

protected:
    // Builds the hidden overlay; subclasses call it while building their view.
    void initView();
    // The trade this screen started and that still runs.
    TradeLaunch launch;

private:
    void showMessageNow(const std::string& text);
    void hideMessageNow();
    std::weak_ptr<BaseTradeViewController> weakSelf();

    std::shared_ptr<platform::View> messageView_;
    std::shared_ptr<platform::Label> messageLabel_;
};

}  // namespace pos
