#pragma once
// The base of the table-based trade screens (service forms and their confirmations): the
// same prompt answers, overlay and result push as the plain base, except that the overlay
// operations run on the calling (main) thread and the overlay covers the visible part of the
// table, which cannot scroll while it shows.
#include <functional>
#include <memory>
#include <string>

#include "core/TradeResult.h"
#include "platform/ui/TableViewController.h"
#include "trade/engine/NetworkDelegate.h"
#include "trade/engine/PrinterDelegate.h"
#include "trade/engine/ReceiptSMSDelegate.h"
#include "trade/engine/SignatureConfirmDelegate.h"
#include "trade/engine/SignatureDelegate.h"
#include "ui/trade/TradeLaunch.h"

namespace platform {
class Label;
}

namespace pos {

class BaseTradeTableViewController : public platform::TableViewController,
                                     public SignatureDelegate,
                                     public SignatureConfirmDelegate,
                                     public ReceiptSMSDelegate,
                                     public NetworkDelegate,
                                     public PrinterDelegate {
public:
    explicit BaseTradeTableViewController(platform::TableViewStyle style = platform::TableViewStyle::Plain)
        : TableViewController(style) {}

    const std::shared_ptr<platform::View>& messageView() const { return messageView_; }
    const std::shared_ptr<platform::Label>& messageLabel() const { return messageLabel_; }

    // Main thread only.
    virtual void showMessage(const std::string& text);
    virtual void hideMessage();
    void goView(const std::shared_ptr<platform::ViewController>& screen);
    // One second later, on the main queue: the result screen holding the result.
    void goResultView(const TradeResult& result);
    // Runs the job off the main thread under a dimmed "请稍等" overlay, removed once it is done.
    void doLoadingDialog(std::function<void()> job);

    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::Portrait;
    }
    std::string className() const override { return "BaseTradeTableViewController"; }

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
    std::shared_ptr<platform::View> messageView_;
    std::shared_ptr<platform::Label> messageLabel_;
};

}  // namespace pos
