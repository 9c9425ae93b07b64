#pragma once
// The screen the operator works in after log-in: four tabs under a bottom tab bar (amount
// keypad, trade records, business summary behind its side menu, products), the sign-in run
// once when the screen is built, and the printing overlay and paper-out prompt for whatever
// trade prints a slip while it is shown.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/PartnerCallInAnswer.h"
#include "platform/foundation/NotificationCenter.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/BaseTradeViewController.h"

namespace platform {
class Button;
class Control;
class TransitionAnimation;
}  // namespace platform

namespace pos {

class AbstractTrade;
class AutoVOID;
class CheckInTrade;
struct CallInParameter;
struct CallOutParameter;
class PayView;
class ProductsView;
class ProgressOverlay;
class TradsView;

// What the partner-call road and the tabs ask of the main screen.
class MainViewDelegate {
public:
    virtual ~MainViewDelegate() = default;
    virtual void showView(int /*type*/, std::function<void()> /*complete*/) {}
    virtual void setTab(int /*type*/) {}
    virtual void showTab() {}
    virtual void hideTab() {}
    virtual void signIn() {}
    virtual void returnThirdAppCancel() {}
    virtual void returnThirdAppFailed(const std::string& /*code*/, const std::string& /*description*/) {}
    virtual void returnThirdAppUnclear() {}
    virtual void returnThirdAppSuccess(const TradeResult& /*result*/) {}
    virtual void goResultView(const TradeResult& /*result*/) {}
};

class MainView : public BaseTradeViewController, public MainViewDelegate {
public:
    static constexpr int kContainerTag = -1000;
    static constexpr int kTabViewTag = -2000;
    static constexpr int kPayTab = 1;
    static constexpr int kTradsTab = 2;
    static constexpr int kBizTab = 3;
    static constexpr int kProductsTab = 4;
    static constexpr double kTabSwitchDuration = 0.3;
    static constexpr double kTabBarAnimationDuration = 0.3;
    static constexpr const char* kTabTransitionKey = "tabSwitch";
    static constexpr const char* kPrintingText = "正在打印签购单,请稍等";
    static constexpr const char* kPaperOutTitle = "打印机缺纸，请添加打印纸后，按重新打印键进行打印";
    static constexpr const char* kGiveUpTitle = "取消打印";
    // Added to the sign-in's result when the settings were found damaged and kept aside (the
    // copy's name follows).
    static constexpr const char* kSettingsSetAsideNote = "\n设置信息已损坏,已另存为";
    static constexpr const char* kReprintTitle = "重新打印";

    // One tab button: its type, tag, x on the bar and the stem of its two pictures.
    struct Tab {
        int type;
        int tag;
        double x;
        const char* image;
    };
    static const Tab* tabs();
    static constexpr int kTabCount = 4;
    // The button tag of a tab type; 0 outside 1 to 4.
    static int tagOfType(int type);

    MainView();
    // The main screen a log-in hands over to, with the reader the log-in holds: its sign-in
    // starts on that hold instead of taking one.
    explicit MainView(ReaderHold logInHold);
    ~MainView() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The tabs appear and disappear with the tab switches and with this screen, the shown tab
    // alone: a hidden tab appearing with the screen would count as shown, and showing it later
    // would not reload the records.
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
    std::string className() const override { return "MainView"; }
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override;

    // ---- tabs ----
    void showView();
    void showView(int type, std::function<void()> complete) override;
    void setTab(int type) override;
    void tabBtnPressed(platform::Control& sender);
    void hideTab() override;
    void showTab() override;

    // ---- sign-in and result ----
    void signIn() override;
    void goResultView(const TradeResult& result) override;

    // ---- partner answers: each builds the answer for the pending call, sends it and clears
    // the call ----
    static constexpr const char* kUnclearText = PartnerCallInAnswer::kUnclearText;
    static constexpr const char* kCancelText = PartnerCallInAnswer::kCancelText;
    static constexpr const char* kReversalBusinessCode = "0000000001";
    void returnThirdAppSuccess(const TradeResult& result) override;
    // Sends the cancel answer instead for the reader's and the app's cancel codes.
    void returnThirdAppFailed(const std::string& code, const std::string& description) override;
    void returnThirdAppUnclear() override;
    void returnThirdAppCancel() override;

    // ---- printing ----
    void willPrintSlip();
    void didPrintSlip();
    void PrintSlipError();
    void requestPutPaper(const platform::Notification& note);
    void AlertPutPaperWithRePrintHandler(std::function<void()> reprint, std::function<void()> giveUp);

    const std::shared_ptr<platform::View>& containerView() const { return containerView_; }
    const std::shared_ptr<platform::View>& tabView() const { return tabView_; }
    int currentType() const { return currentType_; }
    int previousType() const { return previousType_; }
    const std::shared_ptr<PayView>& payVC() const { return payVC_; }
    const std::shared_ptr<TradsView>& tradsVC() const { return tradsVC_; }
    const std::shared_ptr<platform::ViewController>& bizVC() const { return bizVC_; }
    const std::shared_ptr<ProductsView>& productsVC() const { return productsVC_; }
    const std::shared_ptr<CheckInTrade>& checkInTrade() const { return checkInTrade_; }
    // The partner's trade and the reversal after it, while they run.
    const std::shared_ptr<AbstractTrade>& partnerTrade() const { return partnerTrade_; }
    const std::shared_ptr<AutoVOID>& autoVOID() const { return autoVOID_; }
    const std::shared_ptr<platform::ViewController>& currentController() const { return currentController_; }
    const std::shared_ptr<ProgressOverlay>& printerPrgressHUD() const { return printerPrgressHUD_; }
    std::shared_ptr<platform::Button> tabButton(int type) const;
    // The push transition of the last tab switch (null before the first).
    const std::shared_ptr<platform::TransitionAnimation>& lastTabTransition() const { return lastTabTransition_; }

private:
    void initView();
    void initTabView();
    void buildTabControllers();
    void buildSideMenu();
    std::shared_ptr<platform::ViewController> tabController(int type) const;
    void leaveTab(int type);
    std::shared_ptr<platform::View> tabHolder(int type);
    void insertTab(int type, const std::shared_ptr<platform::View>& holder);
    void switchTo(const std::shared_ptr<platform::View>& holder, std::function<void()> complete);
    void moveTabBar(double y);
    void signInEnded(const TradeResult& result, bool succeeded);
    void tellSettingsSetAside(TradeResult& result) const;
    void partnerSignInEnded(const TradeResult& result, bool succeeded);
    // After a partner step that ends the call: the idle flag given back, the overlay hidden and
    // the stack back at its root, so that the operator's taps reach the keypad.
    void freeScreen();
    void showAmountOnKeypad(const std::string& shown);
    // The trade the pending call asks for, ready to start; null for a type it cannot run.
    std::shared_ptr<AbstractTrade> makePartnerTrade(const CallInParameter& call, std::string& name);
    void startPartnerTrade(const CallInParameter& call);
    void partnerTradeEnded(const std::string& name, const TradeResult& result, bool succeeded);
    void startReversal(const TradeResult& failed);
    void reversalEnded(bool succeeded);
    void observePrinting();
    void stopObservingPrinting();
    std::weak_ptr<MainView> weakMain();

    std::shared_ptr<platform::View> containerView_;
    std::shared_ptr<platform::View> tabView_;
    int currentType_ = 0;
    int previousType_ = 0;
    std::shared_ptr<PayView> payVC_;
    std::shared_ptr<TradsView> tradsVC_;
    std::shared_ptr<platform::ViewController> bizVC_;
    std::shared_ptr<ProductsView> productsVC_;
    std::shared_ptr<CheckInTrade> checkInTrade_;
    // The sign-in's hold on the reader; a partner call's sign-in keeps it for the call's trade
    // and its reversal, up to the call's answer.
    std::optional<ReaderHold> readerHold_;
    // The damaged settings copy named when the sign-in started (its success lets the name go).
    std::optional<std::string> settingsSetAside_;
    std::shared_ptr<AbstractTrade> partnerTrade_;
    std::shared_ptr<AutoVOID> autoVOID_;
    std::shared_ptr<platform::ViewController> currentController_;
    std::shared_ptr<ProgressOverlay> printerPrgressHUD_;
    std::shared_ptr<platform::TransitionAnimation> lastTabTransition_;
    std::vector<platform::NotificationCenter::Token> printingObservers_;
};

}  // namespace pos
