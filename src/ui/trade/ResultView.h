#pragma once
// The last screen of a trade: success, failure or unknown-outcome picture, the trade's name and
// its result text whole (scrolled when it is longer than the panel), and "确认交易" back to the
// root. A result that leaves a half-done trade at the host is reversed from here before the
// operator can leave: while another trade runs the reversal waits with the button hidden; a
// failed reversal shows its failure.
#include <functional>
#include <memory>
#include <string>

#include "core/TradeResult.h"
#include "platform/ui/ViewController.h"
#include "ui/trade/TradeLaunch.h"

namespace platform {
class Button;
class ImageView;
class Label;
class ScrollView;
class Timer;
}  // namespace platform

namespace pos {

class ResultView : public platform::ViewController {
public:
    static constexpr const char* kBackTitle = "确认交易";
    static constexpr const char* kReversingText = "交易异常，冲正中...";
    static constexpr const char* kReversalFailedText = "冲正失败";
    static constexpr const char* kSuccessPicture = "result_success.png";
    static constexpr const char* kFailedPicture = "result_failed.png";
    static constexpr const char* kUnknownPicture = "result_unknown.png";
    static constexpr const char* kApprovedCode = "00";
    static constexpr const char* kCardBusinessCode = "0000000001";
    // How often a waiting reversal looks whether the other trade has ended.
    static constexpr double kRetrySeconds = 0.5;

    // Makes the reversal of a result (its old trace and type and the card business code set),
    // or nothing when there is none to make.
    using ReversalMaker = std::function<std::shared_ptr<AbstractTrade>(const TradeResult&)>;
    static ReversalMaker defaultReversalMaker();

    ResultView();
    ~ResultView() override;

    const TradeResult& tradeResult() const { return tradeResult_; }
    void setTradeResult(TradeResult result) { tradeResult_ = std::move(result); }
    void setReversalMaker(ReversalMaker maker) { reversalMaker_ = std::move(maker); }
    bool isAutoVoiding() const { return isAutoVoiding_; }
    const std::shared_ptr<platform::Button>& backBtn() const { return backBtn_; }
    const std::shared_ptr<platform::ImageView>& icon() const { return icon_; }
    const std::shared_ptr<platform::Label>& label1() const { return label1_; }
    const std::shared_ptr<platform::Label>& label2() const { return label2_; }
    // Holds label2, which is as tall as its words.
    const std::shared_ptr<platform::ScrollView>& wordsScroll() const { return wordsScroll_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::Portrait;
    }
    std::string className() const override { return "ResultView"; }

    void backBtnPressed();
    void goBack();

private:
    void initView();
    void showResult();
    void showWords(const std::string& words);
    void beginReversal();
    void tryStartReversal();
    void reversalEnded(const TradeResult& reversal, bool succeeded);
    void stopRetrying();

    TradeResult tradeResult_;
    ReversalMaker reversalMaker_;
    bool isAutoVoiding_ = false;
    std::shared_ptr<AbstractTrade> pending_;  // made, waiting for the idle flag
    TradeLaunch autoVOID_;
    std::shared_ptr<platform::Timer> retry_;
    std::shared_ptr<platform::Button> backBtn_;
    std::shared_ptr<platform::ImageView> icon_;
    std::shared_ptr<platform::Label> label1_;
    std::shared_ptr<platform::Label> label2_;
    std::shared_ptr<platform::ScrollView> wordsScroll_;
};

}  // namespace pos
