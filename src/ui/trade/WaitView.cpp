/*
 * Builds a countdown panel at load, then lets notifications drive it between appearing and
 * disappearing. A repeating one-second timer lowers limit_ and rewrites the label until a network
 * connection, zero, disappearance or destruction stops it. Print notifications show or hide a HUD
 * placed on the window, and a paper request raises an alert whose buttons call back into the
 * trade. Timer and observer blocks hold the screen weakly, and the alert's blocks hold the trade
 * weakly, so a late callback finds nothing to act on.
 */
#include "ui/trade/WaitView.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "trade/engine/PutPaperCompleteDelegate.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/widgets/CompatAlertController.h"
#include "ui/widgets/ScreenOrientation.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

WaitView::WaitView() = default;

// Covers a screen destroyed without having disappeared; after a disappearance both calls find
// nothing left to do.
WaitView::~WaitView() {
    stopTimer();
    forget();
}

// False both before the timer exists and after it was invalidated, since stopTimer keeps the
// pointer.
bool WaitView::isCountingDown() const { return waittimer_ && waittimer_->isValid(); }

void WaitView::viewDidLoad() {
    ViewController::viewDidLoad();
    // Set before initView, which starts the timer that counts this down.
    limit_ = kLimitSeconds;
    initView();
}

void WaitView::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    showView();
    observe();
}

void WaitView::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Made only now because the HUD needs the view's window; until then the pointer is null and
    // print notifications change nothing.
    printerPrgressHUD_ = makePrintingIndicator();
}

void WaitView::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    stopTimer();
    // The HUD is a child of the window, not of this view, so it would stay on display if it were
    // not removed here.
    if (printerPrgressHUD_) printerPrgressHUD_->removeFromSuperview();
    printerPrgressHUD_.reset();
    forget();
}

void WaitView::showView() {
    ScreenOrientation::turn(*this, platform::InterfaceOrientation::Portrait, true);
}

void WaitView::initView() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    view()->setBackgroundColor(platform::Color::white(0.96));
    // The subviews use the panel's own coordinates; the lowest ends at 300 + 30 = 330, inside even
    // the shorter height of 400.
    auto panel = std::make_shared<platform::View>(platform::Rect(15, 30, 290, ScreenSize::isFourInch() ? 488 : 400));
    panel->setBackgroundColor(platform::Color::whiteColor());
    panel->layer()->cornerRadius = 6;
    panel->layer()->borderWidth = 1;
    panel->layer()->borderColor = platform::Color::white(0.92);
    view()->addSubview(panel);

    auto clock = std::make_shared<platform::ImageView>(platform::Image::named("wait_clock.png"));
    clock->setFrame(platform::Rect(0, 40, 290, 200));
    clock->setContentMode(platform::ContentMode::Center);
    panel->addSubview(clock);

    time_ = std::make_shared<platform::Label>(platform::Rect(0, 260, 290, 30));
    time_->setTextAlignment(platform::TextAlignment::Center);
    time_->setFont(platform::Font::systemFont(20));
    time_->setTextColor(platform::Color::rgb(0, 0.435, 0.757));
    time_->setText(kCountdownText);
    panel->addSubview(time_);

    labelInfo_ = std::make_shared<platform::Label>(platform::Rect(0, 300, 290, 30));
    labelInfo_->setTextAlignment(platform::TextAlignment::Center);
    labelInfo_->setFont(platform::Font::systemFont(20));
    labelInfo_->setTextColor(platform::Color::white(0.4));
    panel->addSubview(labelInfo_);

    // The screen owns the timer and the timer owns its block, so a strong capture would form a
    // cycle and the destructor would not run.
    std::weak_ptr<WaitView> weak = std::static_pointer_cast<WaitView>(shared());
    waittimer_ = platform::Timer::scheduled(platform::seconds(1), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->timeFire();
    });
}

// From 120, the first tick shows 119 and the 120th shows 0 and stops the timer. Reaching zero only
// ends the counting; the screen stays.
void WaitView::timeFire() {
    --limit_;
    time_->setText(kCountdownText + std::to_string(limit_));
    if (limit_ <= 0) stopTimer();
}

void WaitView::stopTimer() {
    if (waittimer_ && waittimer_->isValid()) waittimer_->invalidate();
}

// Observers run on the posting (main) thread: the paper-out notification's object is only
// valid while it is being posted.
void WaitView::observe() {
    // Drops earlier tokens first, so appearing twice in a row does not register each handler twice
    // and raise two paper alerts.
    forget();
    auto& centre = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<WaitView> weak = std::static_pointer_cast<WaitView>(shared());
    auto on = [&](const char* name, std::function<void(WaitView&, const platform::Notification&)> handle) {
        // Captures copies of weak and handle, because the block outlives this function; the lock
        // keeps the screen alive while its handler runs.
        observers_.push_back(centre.addObserver(name, nullptr, [weak, handle](const platform::Notification& note) {
            if (auto self = weak.lock()) handle(*self, note);
        }));
    };
    on(BaseTradeViewController::kDidConnectNetwork, [](WaitView& v, const platform::Notification&) { v.stopTimer(); });
    on(BaseTradeViewController::kWillPrintSlip,
       [](WaitView& v, const platform::Notification&) { v.showPrinting(true); });
    on(BaseTradeViewController::kDidPrintSlip,
       [](WaitView& v, const platform::Notification&) { v.showPrinting(false); });
    on(BaseTradeViewController::kPrintSlipError,
       [](WaitView& v, const platform::Notification&) { v.showPrinting(false); });
    on(BaseTradeViewController::kRequestPutPaper, [](WaitView& v, const platform::Notification& note) {
        v.requestPutPaper(BaseTradeViewController::putPaperReceiver(note));
    });
}

void WaitView::forget() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
}

std::shared_ptr<ProgressOverlay> WaitView::makePrintingIndicator() {
    auto* window = view()->window();
    if (!window) return nullptr;
    auto hud = ProgressOverlay::initWithWindow(std::static_pointer_cast<platform::View>(window->shared_from_this()));
    window->addSubview(hud);
    hud->setLabelText(kPrintingText);
    hud->setMode(0);
    hud->hide(false);
    return hud;
}

void WaitView::showPrinting(bool shown) {
    // The block holds the HUD rather than the screen, so a change still queued when the HUD is
    // released does nothing.
    platform::DispatchQueue::main()->async([weak = std::weak_ptr<ProgressOverlay>(printerPrgressHUD_), shown] {
        auto hud = weak.lock();
        if (hud && shown) hud->show(true);
        if (hud && !shown) hud->hide(true);
    });
}

void WaitView::requestPutPaper(const std::shared_ptr<PutPaperCompleteDelegate>& receiver) {
    if (printerPrgressHUD_) printerPrgressHUD_->hide(true);
    // An alert left open does not keep the trade alive, and an answer given after the trade has
    // gone is dropped.
    std::weak_ptr<PutPaperCompleteDelegate> weak = receiver;
    AlertPutPaperWithRePrintHandler(
        [weak] {
            if (auto trade = weak.lock()) trade->didPutPaper();
        },
        [weak] {
            if (auto trade = weak.lock()) trade->cancelPutPaper();
        });
}

void WaitView::AlertPutPaperWithRePrintHandler(std::function<void()> reprint, std::function<void()> giveUp) {
    auto alert = CompatAlertController::alertWithTitle(kPaperOutTitle, "");
    // Both buttons share this one flag through the pointer. It is set before the block runs, so a
    // second press arriving during the block is ignored too.
    auto answered = std::make_shared<bool>(false);
    auto once = [answered](std::function<void()> block) {
        return [answered, block = std::move(block)](CompatAlertAction&) {
            if (*answered) return;
            *answered = true;
            block();
        };
    };
    // An empty function leaves its button out.
    if (giveUp) alert->addAction(CompatAlertController::actionWithTitle(kGiveUpTitle, once(std::move(giveUp))));
    if (reprint) alert->addAction(CompatAlertController::actionWithTitle(kReprintTitle, once(std::move(reprint))));
    alert->showWithSender(nullptr, shared(), true);
}

}  // namespace pos
