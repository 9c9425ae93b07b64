#pragma once
// The base of the plain (non-table) screens that start a trade and host it while it runs: it
// answers the trade's prompts and pushes the result screen (see TradePromptHost), and shows
// the trade's progress texts on a full-screen overlay.
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "ui/trade/PromptScreens.h"
#include "ui/trade/TradePromptHost.h"

namespace pos {

class BaseTradeViewController : public platform::ViewController, public TradePromptHost {
public:
    static constexpr const char* kDidConnectNetwork = PromptScreens::kDidConnectNetwork;
    static constexpr const char* kWillPrintSlip = PromptScreens::kWillPrintSlip;
    static constexpr const char* kDidPrintSlip = PromptScreens::kDidPrintSlip;
    static constexpr const char* kPrintSlipError = PromptScreens::kPrintSlipError;
    static constexpr const char* kRequestPutPaper = PromptScreens::kRequestPutPaper;

    // The "requestPutPaper" notification's object points at the trade's answer side for the
    // time of the post; an observer keeps what this gives it.
    static std::shared_ptr<PutPaperCompleteDelegate> putPaperReceiver(const platform::Notification& note) {
        return PromptScreens::putPaperReceiver(note);
    }

    // Overlay and navigation; any thread, the work runs on the main queue.
    void showMessage(const std::string& text) override;
    void hideMessage() override;
    void goView(const std::shared_ptr<platform::ViewController>& screen) override;

    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::Portrait;
    }
    std::string className() const override { return "BaseTradeViewController"; }

protected:
    std::shared_ptr<platform::ViewController> hostScreen() override { return shared(); }

private:
    void showMessageNow(const std::string& text);
    void hideMessageNow();
    std::weak_ptr<BaseTradeViewController> weakSelf();
};

}  // namespace pos
