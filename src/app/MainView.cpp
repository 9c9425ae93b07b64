#include "app/MainView.h"

#include <algorithm>
#include <charconv>

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/BizView.h"
#include "app/PartnerCallIn.h"
#include "app/PartnerCallInAnswer.h"
#include "app/ProductsView.h"
#include "app/XRMenuViewController.h"
#include "core/Algorithm.h"
#include "core/CallOutParameter.h"
#include "core/GlobleData.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/ReaderRoad.h"
#include "trade/engine/RevokeTrade.h"
#include "trade/engine/VOIDTrade.h"
#include "trade/services/ServiceSettlement.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/trade/TradsView.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ScreenSize.h"
#include "ui/widgets/SideMenuViewController.h"

namespace pos {

namespace {

constexpr double kBarWidth = 320;
constexpr double kBarHeight = 50;
constexpr double kButtonWidth = 80;

const char* const kConsumeType = "901";
const char* const kVoidType = "902";
const char* const kRefundType = "903";
const char* const kBalanceType = "905";
const char* const kBalanceAmount = "000000000000";

bool onPhone() { return platform::Device::current().userInterfaceIdiom == platform::UserInterfaceIdiom::Phone; }

}  // namespace

const MainView::Tab* MainView::tabs() {
    // Type 4 sits third from the left, type 3 at the right end of the bar.
    static const Tab kTabs[kTabCount] = {
        {kPayTab, 1000, 0, "tab_1"},
        {kTradsTab, 2000, 80, "tab_2"},
        {kBizTab, 3000, 240, "tab_3"},
        {kProductsTab, 4000, 160, "tab_4"},
    };
    return kTabs;
}

int MainView::tagOfType(int type) { return type >= 1 && type <= kTabCount ? type * 1000 : 0; }

MainView::MainView() = default;

MainView::MainView(ReaderHold logInHold) : readerHold_(std::move(logInHold)) {}

// A sign-in still under way ends with the screen that started it: its callbacks no longer
// reach anyone, so it is cancelled, and the hold it runs on ends with the screen.
MainView::~MainView() {
    stopObservingPrinting();
    if (const auto trade = std::move(checkInTrade_)) {
        trade->onTradeProgress = nullptr;
        trade->onTradeSuccess = nullptr;
        trade->onTradeFailed = nullptr;
        trade->cancel();
    }
}

std::weak_ptr<MainView> MainView::weakMain() { return std::static_pointer_cast<MainView>(shared()); }

void MainView::viewDidLoad() {
    BaseTradeViewController::viewDidLoad();
    initView();
}

void MainView::initView() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    const bool fourInch = ScreenSize::isFourInch();
    const bool barsOverlay = ScreenSize::barsOverlay();

    containerView_ =
        std::make_shared<platform::View>(platform::Rect(0, barsOverlay ? 0 : -20, kBarWidth, fourInch ? 568 : 480));
    containerView_->setTag(kContainerTag);
    view()->addSubview(containerView_);

    tabView_ = std::make_shared<platform::View>(
        platform::Rect(0, (fourInch ? 498 : 410) + (barsOverlay ? 20 : 0), kBarWidth, kBarHeight));
    tabView_->setTag(kTabViewTag);
    view()->addSubview(tabView_);
    initTabView();

    buildTabControllers();
    buildSideMenu();
    BaseTradeViewController::initView();
    signIn();
}

void MainView::initTabView() {
    for (int i = 0; i < kTabCount; ++i) {
        const Tab& tab = tabs()[i];
        if (tabView_->viewWithTag(tab.tag)) continue;
        auto button = std::make_shared<platform::Button>(platform::Rect(tab.x, 0, kButtonWidth, kBarHeight),
                                                         platform::ButtonType::Custom);
        button->setTag(tab.tag);
        const std::string stem = tab.image;
        // A missing picture leaves the button blank but still working.
        if (auto normal = platform::Image::named(stem + "_n.png")) button->setImage(normal, platform::StateNormal);
        if (auto lit = platform::Image::named(stem + "_h.png")) {
            button->setImage(lit, platform::StateHighlighted);
            button->setImage(lit, platform::StateDisabled);
        }
        std::weak_ptr<MainView> weak = weakMain();
        button->addTarget(
            this,
            [weak](platform::Control& sender) {
                if (auto self = weak.lock()) self->tabBtnPressed(sender);
            },
            platform::TouchUpInside);
        tabView_->addSubview(button);
    }
}

void MainView::buildTabControllers() {
    payVC_ = std::make_shared<PayView>();
    payVC_->setTabView(tabView_);
    addChildViewController(payVC_);
    tradsVC_ = TradsView::create();
    tradsVC_->setTabView(tabView_);
    addChildViewController(tradsVC_);
    productsVC_ = std::make_shared<ProductsView>();
    productsVC_->setTabView(tabView_);
    addChildViewController(productsVC_);
}

void MainView::buildSideMenu() {
    auto biz = std::make_shared<BizView>();
    auto menu = std::make_shared<XRMenuViewController>();
    auto side = SideMenuViewController::initWithMenuViewController(menu, biz);
    side->shadowColor = platform::Color::blackColor();
    side->edgeOffset = onPhone() ? SideMenuOffset{18, 0} : SideMenuOffset{0, 0};
    (void)side->setZoomScale(1.0);  // a positive scale is always taken
    currentController_ = side;
    biz->setMenuViewController(side);
    bizVC_ = side;
    addChildViewController(side);
}

void MainView::viewWillAppear(bool animated) {
    BaseTradeViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

void MainView::viewDidAppear(bool animated) {
    BaseTradeViewController::viewDidAppear(animated);
    observePrinting();
    auto* window = view()->window();
    auto host = window ? window->shared() : view();
    printerPrgressHUD_ = ProgressOverlay::initWithWindow(host);
    host->addSubview(printerPrgressHUD_);
    printerPrgressHUD_->setLabelText(kPrintingText);
    printerPrgressHUD_->setMode(ProgressOverlay::Indeterminate);
    printerPrgressHUD_->hide(false);
    showView();
}

void MainView::viewDidDisappear(bool animated) {
    BaseTradeViewController::viewDidDisappear(animated);
    leaveTab(currentType_);  // shown again by showView when this screen next appears
    // The overlay sits on the window, above whatever screen comes next: one shown for a slip
    // whose end this screen no longer hears would stay over that screen for good.
    if (printerPrgressHUD_) printerPrgressHUD_->removeFromSuperview();
    printerPrgressHUD_.reset();
    stopObservingPrinting();
}

bool MainView::shouldAutorotate() { return currentController_ ? currentController_->shouldAutorotate() : true; }

unsigned MainView::supportedInterfaceOrientations() {
    return currentController_ ? currentController_->supportedInterfaceOrientations() : platform::MaskPortrait;
}

platform::InterfaceOrientation MainView::preferredInterfaceOrientationForPresentation() {
    return currentController_ ? currentController_->preferredInterfaceOrientationForPresentation()
                              : platform::InterfaceOrientation::Portrait;
}

// ---- tabs ----

void MainView::showView() { showView(currentType_ == 0 ? kPayTab : currentType_, nullptr); }

void MainView::showView(int type, std::function<void()> complete) {
    previousType_ = currentType_;
    currentType_ = type;
    if (previousType_ != currentType_) leaveTab(previousType_);
    auto holder = tabHolder(type);
    insertTab(type, holder);
    if (currentType_ == previousType_) return;
    switchTo(holder, std::move(complete));
}

std::shared_ptr<platform::View> MainView::tabHolder(int type) {
    for (const auto& subview : containerView_->subviews()) {
        if (subview->tag() == type) return subview;
    }
    auto holder = std::make_shared<platform::View>(containerView_->bounds());
    holder->setTag(type);
    holder->setBackgroundColor(platform::Color::clearColor());
    containerView_->addSubview(holder);
    return holder;
}

std::shared_ptr<platform::ViewController> MainView::tabController(int type) const {
    switch (type) {
        case kPayTab: return payVC_;
        case kTradsTab: return tradsVC_;
        case kBizTab: return bizVC_;
        case kProductsTab: return productsVC_;
        default: return nullptr;
    }
}

// The tab left behind has disappeared, so that showing it again is an appearance of its own
// (the records tab reloads on each one).
void MainView::leaveTab(int type) {
    auto controller = tabController(type);
    if (!controller || controller->appearance() != platform::ViewController::Appearance::Appeared) return;
    controller->beginAppearanceTransition(false, false);
    controller->endAppearanceTransition();
}

void MainView::insertTab(int type, const std::shared_ptr<platform::View>& holder) {
    auto controller = tabController(type);
    if (!controller) return;
    if (type == kTradsTab) tradsVC_->isNeedRefresh = true;
    controller->view()->setFrame(containerView_->bounds());
    holder->insertSubview(controller->view(), 0);
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
    controller->didMoveToParentViewController(this);
    controller->view()->sizeToFit();
    currentController_ = controller;
}

// The first tab shows at once; later switches push from the right when moving to a higher
// type and from the left otherwise. The buttons show the new tab as the current one from the
// start of the switch: while the push ran, the new tab's button stayed enabled and the old
// one's disabled, so a tap back to the old tab was lost and a second tap on the new one showed
// it again over itself, without the disappearance that makes the records reload.
void MainView::switchTo(const std::shared_ptr<platform::View>& holder, std::function<void()> complete) {
    const bool first = previousType_ == 0;
    const std::string subtype = currentType_ > previousType_ && !first ? "fromRight" : "fromLeft";
    const double duration = first ? 0 : kTabSwitchDuration;
    setTab(currentType_);
    std::weak_ptr<MainView> weak = weakMain();
    platform::View::animate(
        duration, 0, platform::AnimationOptionNone,
        [this, holder, subtype, duration] {
            auto transition = platform::TransitionAnimation::withType("push", subtype);
            transition->duration = duration;
            transition->timingFunction = platform::TimingFunction::EaseInEaseOut;
            containerView_->layer()->addAnimation(transition, kTabTransitionKey);
            lastTabTransition_ = transition;
            for (const auto& subview : containerView_->subviews()) subview->setHidden(subview != holder);
        },
        [weak, complete = std::move(complete)](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->setTab(self->currentType_);
            if (complete) complete();
        });
}

void MainView::setTab(int type) {
    const int disabled = tagOfType(type);
    for (int i = 0; i < kTabCount; ++i) {
        auto button = tabButton(tabs()[i].type);
        if (button) button->setEnabled(tabs()[i].tag != disabled);
    }
}

std::shared_ptr<platform::Button> MainView::tabButton(int type) const {
    if (!tabView_) return nullptr;
    return std::dynamic_pointer_cast<platform::Button>(tabView_->viewWithTag(tagOfType(type)));
}

void MainView::tabBtnPressed(platform::Control& sender) {
    const int tag = sender.tag();
    if (tag % 1000 != 0 || tagOfType(tag / 1000) != tag) return;
    showView(tag / 1000, nullptr);
}

void MainView::hideTab() { moveTabBar(ScreenSize::isFourInch() ? 548 : 460); }

void MainView::showTab() { moveTabBar(ScreenSize::isFourInch() ? 498 : 410); }

void MainView::moveTabBar(double y) {
    auto bar = tabView_;
    platform::View::animate(kTabBarAnimationDuration, 0, platform::AnimationOptionNone,
                            [bar, y] { bar->setFrame(platform::Rect(0, y, kBarWidth, kBarHeight)); });
}

// ---- sign-in and result ----

// The sign-in holds the reader until it ends: on the hold of the log-in that led here, or on
// one taken here. Found held by another road, it is refused with why, the reader never asked.
void MainView::signIn() {
    if (!readerHold_) readerHold_ = ReaderHold::take();
    if (!readerHold_) {
        AppLog::log().log("CheckIn refused: the reader is held");
        TradeResult refused;
        refused.transactionResult = 1;
        refused.resultDescription = ReaderRoad::kBusyText;
        refused.needVoid = false;
        std::weak_ptr<MainView> weak = weakMain();
        platform::DispatchQueue::main()->async([weak, refused] {
            if (auto self = weak.lock()) self->signInEnded(refused, false);
        });
        return;
    }
    auto trade = CheckInTrade::make();
    checkInTrade_ = trade;
    TradeLaunch::configureHost(*trade);
    trade->networkDelegate =
        std::static_pointer_cast<NetworkDelegate>(std::static_pointer_cast<BaseTradeViewController>(shared()));
    const auto global = GlobleData::sharedInstance();
    // A call that went stale while the log-in ran (its time, or its wait for a person) is
    // answered now; the sign-in is then the operator's own.
    if (const auto stale = AppDelegate::pendingCallStale()) {
        AppLog::log().log("the partner's call is not started: %s", stale->c_str());
        (void)PartnerCallInAnswer::cannotRun(*stale);
    }
    if (const auto call = global->callinParameter()) {
        trade->tradeOrin = call->tradeOrin;
        trade->tradeOrinKey = call->tradeOrinKey;
    }
    std::weak_ptr<MainView> weak = weakMain();
    trade->onTradeStart = [] { AppLog::log().log("CheckIn StartTrade"); };
    trade->onTradeProgress = [weak](const std::string& text) {
        AppLog::log().log("message:%s", platform::Logger::excerpt(text).c_str());
        if (auto self = weak.lock()) self->showMessage(text);
    };
    trade->onTradeFailed = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->signInEnded(result, false);
    };
    trade->onTradeSuccess = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->signInEnded(result, true);
    };
    settingsSetAside_ = platform::UserDefaults::standard().string(platform::UserDefaults::kSetAsideKey);
    ServiceSettlement::settleAfterSignIn(trade);
    trade->start();
}

void MainView::signInEnded(const TradeResult& result, bool succeeded) {
    // The callback runs inside the trade: let it go on a later turn of the main queue.
    platform::DispatchQueue::main()->async([held = std::move(checkInTrade_)] {});
    checkInTrade_.reset();
    AppLog::log().log(succeeded ? "CheckIn Complete!" : "CheckIn Failed!");
    const auto global = GlobleData::sharedInstance();
    if (global->callinParameter()) {
        partnerSignInEnded(result, succeeded);
        return;
    }
    global->setHasLogin(succeeded);
    readerHold_.reset();
    TradeResult told = result;
    tellSettingsSetAside(told);
    goResultView(told);
}

// ---- partner trade ----

// A partner's call never marks the operator as logged in, and a failed sign-in logs the
// operator out; a call that went stale during its sign-in leaves that sign-in the operator's.
// A call that cannot go on is answered with why, and the screen is left free: overlay hidden,
// back at its root, the idle flag given back. A call that went stale during its log-in and
// sign-in is not started, nor is one whose trade the one rule of every road refuses (as after a
// sign-in that left a key or the EMV parameters half in the reader), as the keypad's would be.
void MainView::partnerSignInEnded(const TradeResult& result, bool succeeded) {
    const auto global = GlobleData::sharedInstance();
    if (!succeeded || result.returnCode != "00") {
        global->setHasLogin(false);
        freeScreen();
        returnThirdAppFailed(result.returnCode.value_or(""), result.resultDescription.value_or(""));
        return;
    }
    if (const auto stale = AppDelegate::pendingCallStale()) {
        AppLog::log().log("the partner's call is not started: %s", stale->c_str());
        freeScreen();
        (void)PartnerCallInAnswer::cannotRun(*stale);
        // The call is answered; the sign-in it led to is the operator's own.
        global->setHasLogin(true);
        return;
    }
    startPartnerTrade(*global->callinParameter());
}

// The keypad's amount shows the text given, or the operator's own amount for none.
void MainView::showAmountOnKeypad(const std::string& shown) {
    if (!payVC_ || !payVC_->sumLabel()) return;
    payVC_->sumLabel()->setText(shown.empty() ? std::string(PayView::kCurrency) + payVC_->num() + "   "
                                              : shown + "   ");
}

void MainView::freeScreen() {
    readerHold_.reset();
    hideMessage();
    if (auto* navigation = navigationController()) navigation->popToRootViewController(false);
}

std::shared_ptr<AbstractTrade> MainView::makePartnerTrade(const CallInParameter& call, std::string& name) {
    const auto yuan = Algorithm::cent2Yuan(call.amount);
    if (call.tradetype == kBalanceType) {
        auto trade = BalanceTrade::make();
        trade->businessCode = call.appid;
        trade->amount = kBalanceAmount;
        name = "Balance";
        return trade;
    }
    if (!yuan) return nullptr;
    if (call.tradetype == kConsumeType) {
        auto trade = ConsumeTrade::make();
        trade->businessCode = call.appid;
        trade->amount = yuan;
        name = "Consume";
        return trade;
    }
    if (call.tradetype != kVoidType && call.tradetype != kRefundType) return nullptr;
    int32_t oldTrace = 0;
    const char* end = call.tradenum.data() + call.tradenum.size();
    if (std::from_chars(call.tradenum.data(), end, oldTrace).ptr != end) return nullptr;
    std::shared_ptr<VOIDTrade> trade;
    if (call.tradetype == kVoidType) {
        trade = VOIDTrade::make();
        name = "VOID";
    } else {
        trade = RevokeTrade::make();
        name = "Revoke";
    }
    trade->businessCode = call.appid;
    trade->amount = yuan;
    trade->oldRetriRefNum = call.systemnum;
    trade->oldTrace = oldTrace;
    return trade;
}

void MainView::startPartnerTrade(const CallInParameter& call) {
    std::string name;
    auto trade = makePartnerTrade(call, name);
    if (!trade) {
        // The call-in only takes calls these trades can run; anything else is answered at once.
        freeScreen();
        returnThirdAppFailed("", PartnerCallIn::kIllegalCall);
        return;
    }
    if (const auto code = TradeLaunch::refusal(*trade)) {
        AppLog::log().log("the partner's call is not started: refused %s", code->c_str());
        freeScreen();
        const auto refused = TradeLaunch::refusedResult(*trade, *code);
        returnThirdAppFailed(*code, *code == TradeLaunch::kCodeNotSignedIn ? std::string(TradeLaunch::kNotSignedInText)
                                                                           : refused.resultDescription.value_or(""));
        return;
    }
    TradeLaunch::configureHost(*trade);
    trade->tradeOrin = call.tradeOrin;
    trade->tradeOrinKey = call.tradeOrinKey;
    answerPromptsOf(*trade);
    // A balance prints nothing.
    if (name == "Balance") trade->priterDelegate.reset();
    std::weak_ptr<MainView> weak = weakMain();
    // The amount the card will be asked for is on the screen while the trade runs: under each
    // progress text and on the keypad's amount behind it.
    const auto yuan = name == "Balance" ? std::nullopt : Algorithm::cent2Yuan(call.amount);
    const std::string amountShown = yuan ? std::string(PayView::kCurrency) + *yuan : std::string();
    showAmountOnKeypad(amountShown);
    trade->onTradeStart = [name] { AppLog::log().log("%s StartTrade", name.c_str()); };
    trade->onTradeProgress = [weak, amountShown](const std::string& text) {
        AppLog::log().log("message:%s", platform::Logger::excerpt(text).c_str());
        if (auto self = weak.lock()) self->showMessage(amountShown.empty() ? text : text + "  " + amountShown);
    };
    trade->onTradeSuccess = [weak, name](const TradeResult& result) {
        if (auto self = weak.lock()) self->partnerTradeEnded(name, result, true);
    };
    trade->onTradeFailed = [weak, name](const TradeResult& result) {
        if (auto self = weak.lock()) self->partnerTradeEnded(name, result, false);
    };
    // Opened again from here on, the call is not told that nothing was done.
    if (!PartnerCallInAnswer::tradeStarts()) {
        freeScreen();
        returnThirdAppFailed("", PartnerCallIn::kBusy);
        return;
    }
    partnerTrade_ = trade;
    trade->start();
}

void MainView::partnerTradeEnded(const std::string& name, const TradeResult& result, bool succeeded) {
    AppLog::log().log("%s %s", name.c_str(), succeeded ? "Complete!" : "Failed!");
    platform::DispatchQueue::main()->async([held = std::move(partnerTrade_)] {});
    partnerTrade_.reset();
    hideMessage();
    showAmountOnKeypad("");
    if (auto* navigation = navigationController()) navigation->popToRootViewController(false);
    if (succeeded) {
        readerHold_.reset();
        returnThirdAppSuccess(result);
        return;
    }
    if (result.needVoid && name != "Balance") {
        AppLog::log().log("需要冲正");
        startReversal(result);
        return;
    }
    readerHold_.reset();
    returnThirdAppFailed(result.returnCode.value_or(""), result.resultDescription.value_or(""));
}

// The host may have taken the failed trade: it is reversed before the partner hears, and
// the partner is told the outcome is unclear however the reversal ends.
void MainView::startReversal(const TradeResult& failed) {
    auto reversal = AutoVOID::make();
    reversal->oldTrace = failed.traceNumber;
    reversal->oldTransactionType = failed.transactionType;
    reversal->businessCode = kReversalBusinessCode;
    TradeLaunch::configureHost(*reversal);
    std::weak_ptr<MainView> weak = weakMain();
    reversal->onTradeStart = [] { AppLog::log().log("AutoVOID StartTrade"); };
    reversal->onTradeProgress = [weak](const std::string& text) {
        AppLog::log().log("AutoVOID:%s", platform::Logger::excerpt(text).c_str());
        if (auto self = weak.lock()) self->showMessage(text);
    };
    reversal->onTradeSuccess = [weak](const TradeResult&) {
        if (auto self = weak.lock()) self->reversalEnded(true);
    };
    reversal->onTradeFailed = [weak](const TradeResult&) {
        if (auto self = weak.lock()) self->reversalEnded(false);
    };
    autoVOID_ = reversal;
    reversal->start();
}

void MainView::reversalEnded(bool succeeded) {
    AppLog::log().log(succeeded ? "ThirdParty Call AutoVOID Complete!" : "ThirdParty Call AutoVOID Failed!");
    platform::DispatchQueue::main()->async([held = std::move(autoVOID_)] {});
    autoVOID_.reset();
    hideMessage();
    readerHold_.reset();
    returnThirdAppUnclear();
}

// ---- partner answers ----

void MainView::returnThirdAppSuccess(const TradeResult& result) {
    const auto call = GlobleData::sharedInstance()->callinParameter();
    if (!call) return;
    CallOutParameter answer;
    answer.result = result.returnCode == "00" ? "0" : "1";
    answer.resultdesc = result.resultDescription.value_or("");
    answer.appid = call->appid;
    answer.orderid = call->orderid;
    answer.tradetype = std::to_string(result.transactionType);
    answer.tradenum = std::to_string(result.traceNumber);
    const auto cents = result.amount ? Algorithm::yuan2Cent(*result.amount) : std::nullopt;
    answer.amount = cents.value_or(call->amount);
    const std::pair<std::string CallOutParameter::*, std::optional<std::string> TradeResult::*> copied[] = {
        {&CallOutParameter::mid, &TradeResult::merchantID},
        {&CallOutParameter::tid, &TradeResult::terminalID},
        {&CallOutParameter::tradedate, &TradeResult::tradeDate},
        {&CallOutParameter::tradetime, &TradeResult::tradeTime},
        {&CallOutParameter::systemnum, &TradeResult::retriRefNumber},
        {&CallOutParameter::authnum, &TradeResult::authNumber},
        {&CallOutParameter::payPan, &TradeResult::pan},
        {&CallOutParameter::batchNO, &TradeResult::batchNumber},
        {&CallOutParameter::oldTraceNO, &TradeResult::oldTraceNumber},
        {&CallOutParameter::expireDate, &TradeResult::cardExpireDate},
        {&CallOutParameter::bankID, &TradeResult::bankID},
        {&CallOutParameter::bankName, &TradeResult::bankName},
        {&CallOutParameter::merchantName, &TradeResult::merchantName},
        {&CallOutParameter::posSN, &TradeResult::posSN},
    };
    for (const auto& [field, value] : copied) {
        if (result.*value) answer.*field = *(result.*value);
    }
    (void)PartnerCallInAnswer::send(std::move(answer));
}

void MainView::returnThirdAppFailed(const std::string& code, const std::string& description) {
    (void)PartnerCallInAnswer::failed(code, description);
}

void MainView::returnThirdAppUnclear() { (void)PartnerCallInAnswer::unclear(); }

void MainView::returnThirdAppCancel() { (void)PartnerCallInAnswer::cancelled(); }

// The main screen's own result screen goes up at once, without the trade screens' delay.
void MainView::tellSettingsSetAside(TradeResult& result) const {
    if (!settingsSetAside_) return;
    result.resultDescription = result.resultDescription.value_or("") + kSettingsSetAsideNote + *settingsSetAside_;
}

void MainView::goResultView(const TradeResult& result) {
    auto resultScreen = std::make_shared<ResultView>();
    resultScreen->setTradeResult(result);
    goView(resultScreen);
}

// ---- printing ----

void MainView::observePrinting() {
    stopObservingPrinting();
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<MainView> weak = weakMain();
    auto onMain = [weak](void (MainView::*handler)()) {
        return [weak, handler](const platform::Notification&) {
            platform::DispatchQueue::main()->async([weak, handler] {
                if (auto self = weak.lock()) (self.get()->*handler)();
            });
        };
    };
    printingObservers_.push_back(center.addObserver(kWillPrintSlip, nullptr, onMain(&MainView::willPrintSlip)));
    printingObservers_.push_back(center.addObserver(kDidPrintSlip, nullptr, onMain(&MainView::didPrintSlip)));
    printingObservers_.push_back(center.addObserver(kPrintSlipError, nullptr, onMain(&MainView::PrintSlipError)));
    // The paper-out request is taken on the posting thread: its object lives only for the post.
    printingObservers_.push_back(
        center.addObserver(kRequestPutPaper, nullptr, [weak](const platform::Notification& note) {
            if (auto self = weak.lock()) self->requestPutPaper(note);
        }));
}

void MainView::stopObservingPrinting() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (auto token : printingObservers_) center.removeObserver(token);
    printingObservers_.clear();
}

void MainView::willPrintSlip() {
    if (printerPrgressHUD_) printerPrgressHUD_->show(true);
}

void MainView::didPrintSlip() {
    if (printerPrgressHUD_) printerPrgressHUD_->hide(true);
}

void MainView::PrintSlipError() {
    if (printerPrgressHUD_) printerPrgressHUD_->hide(true);
}

void MainView::requestPutPaper(const platform::Notification& note) {
    if (auto hud = printerPrgressHUD_) hud->hide(true);
    auto receiver = putPaperReceiver(note);
    AlertPutPaperWithRePrintHandler(
        [receiver] {
            if (receiver) receiver->didPutPaper();
        },
        [receiver] {
            if (receiver) receiver->cancelPutPaper();
        });
}

void MainView::AlertPutPaperWithRePrintHandler(std::function<void()> reprint, std::function<void()> giveUp) {
    auto alert = CompatAlertController::alertControllerWithTitle(kPaperOutTitle, "", CompatAlertController::Alert);
    if (giveUp) {
        alert->addAction(CompatAlertAction::actionWithTitle(kGiveUpTitle, [giveUp](CompatAlertAction&) { giveUp(); }));
    }
    if (reprint) {
        alert->addAction(
            CompatAlertAction::actionWithTitle(kReprintTitle, [reprint](CompatAlertAction&) { reprint(); }));
    }
    alert->showWithSender(nullptr, shared(), true);
}

}  // namespace pos
