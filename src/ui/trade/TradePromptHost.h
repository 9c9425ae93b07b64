#pragma once
// What every screen that starts and hosts a trade does the same way: it answers the trade's
// five prompts (signature, confirmation, SMS receipt, host wait, printer events), keeps the
// overlay the trade's progress texts show on, pushes the result screen once the trade has
// ended and runs jobs under a loading overlay. When and where the overlay shows, and how a
// screen is pushed, is each screen's own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/TradeResult.h"
#include "trade/engine/NetworkDelegate.h"
#include "trade/engine/PrinterDelegate.h"
#include "trade/engine/ReceiptSMSDelegate.h"
#include "trade/engine/SignatureConfirmDelegate.h"
#include "trade/engine/SignatureDelegate.h"
#include "ui/trade/TradeLaunch.h"

namespace platform {
class Label;
class View;
class ViewController;
}  // namespace platform

namespace pos {

class AbstractTrade;

class TradePromptHost : public SignatureDelegate,
                        public SignatureConfirmDelegate,
                        public ReceiptSMSDelegate,
                        public NetworkDelegate,
                        public PrinterDelegate {
public:
    static constexpr const char* kSigningInText = "签到中...";
    static constexpr const char* kLoadingText = "请稍等";
    static constexpr int32_t kSignInTradeType = 900;
    static constexpr double kResultDelaySeconds = 1.0;

    const std::shared_ptr<platform::View>& messageView() const { return messageView_; }
    const std::shared_ptr<platform::Label>& messageLabel() const { return messageLabel_; }

    // The screen's progress overlay and navigation.
    virtual void showMessage(const std::string& text) = 0;
    virtual void hideMessage() = 0;
    virtual void goView(const std::shared_ptr<platform::ViewController>& screen) = 0;

    // One second later, on the main queue: the result screen holding the result.
    void goResultView(const TradeResult& result);
    // Runs the job off the main thread under a dimmed "请稍等" overlay, removed once it is done.
    void doLoadingDialog(std::function<void()> job);
    // Sets this screen as every prompt delegate of the trade.
    void answerPromptsOf(AbstractTrade& trade);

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

protected:
    // Builds the hidden overlay; subclasses call it while building their view.
    void initView();
    // The trade this screen started and that still runs.
    TradeLaunch launch;
    // The screen this is part of.
    virtual std::shared_ptr<platform::ViewController> hostScreen() = 0;

private:
    std::shared_ptr<platform::View> messageView_;
    std::shared_ptr<platform::Label> messageLabel_;
};

}  // namespace pos
