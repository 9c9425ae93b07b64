#pragma once
// The screen a trade screen pushes while its trade reaches the payment host: a 120-second
// countdown that the host's answer stops, then the slip's printing indicator, and the
// paper-out question whose answer goes to the trade once. Driven only by the trade screens'
// notifications, while it is on screen.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "ui/widgets/ProgressOverlay.h"

namespace platform {
class Label;
class Timer;
}  // namespace platform

namespace pos {

class PutPaperCompleteDelegate;

class WaitView : public platform::ViewController {
public:
    static constexpr int kLimitSeconds = 120;
    static constexpr const char* kCountdownText = "倒计时:";
    static constexpr const char* kPrintingText = "正在打印签购单,请稍等";
    static constexpr const char* kPaperOutTitle = "打印机缺纸，请添加打印纸后，按重新打印键进行打印";
    static constexpr const char* kGiveUpTitle = "取消打印";
    static constexpr const char* kReprintTitle = "重新打印";

    WaitView();
    ~WaitView() override;

    int limit() const { return limit_; }
    const std::shared_ptr<platform::Label>& timeLabel() const { return time_; }
    // The printing indicator over the window (none before the screen has appeared).
    const std::shared_ptr<ProgressOverlay>& printerPrgressHUD() const { return printerPrgressHUD_; }
    bool isCountingDown() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::Portrait;
    }
    std::string className() const override { return "WaitView"; }

    // Asks for paper: "取消打印" runs giveUp, "重新打印" runs reprint; whichever is chosen
    // first runs once.
    void AlertPutPaperWithRePrintHandler(std::function<void()> reprint, std::function<void()> giveUp);

private:
    void initView();
    void showView();
    void timeFire();
    void stopTimer();
    void observe();
    void forget();
    void showPrinting(bool shown);
    void requestPutPaper(const std::shared_ptr<PutPaperCompleteDelegate>& receiver);
    std::shared_ptr<ProgressOverlay> makePrintingIndicator();

    int limit_ = kLimitSeconds;
    std::shared_ptr<platform::Label> time_;
    std::shared_ptr<platform::Label> labelInfo_;
    std::shared_ptr<platform::Timer> waittimer_;
    std::shared_ptr<ProgressOverlay> printerPrgressHUD_;
    std::vector<platform::NotificationCenter::Token> observers_;
};

}  // namespace pos
