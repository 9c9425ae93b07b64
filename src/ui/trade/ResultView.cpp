/*
 * Shows how a trade ended and, when the result asks for it, runs a reversal before letting the
 * operator go. The result has to be set before the screen appears: viewWillAppear picks picture,
 * colour and words from it, and viewDidAppear then starts the reversal if needVoid is set. The
 * reversal waits in pending_ until the launcher accepts it, with a timer trying again meanwhile.
 * Both outcomes come back through reversalEnded, which clears the waiting state and gives the
 * button back.
 */
#include "ui/trade/ResultView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "trade/engine/AutoVOID.h"
#include "ui/trade/BackTransition.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ScreenOrientation.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

namespace {

const platform::Color kTextGrey = platform::Color::white(0.4);
const platform::Color kFailedRed = platform::Color::rgb(1, 0, 0);
const platform::Color kUnknownAmber = platform::Color::rgb255(190, 110, 0);

std::shared_ptr<platform::Label> makeResultLabel(const platform::Rect& frame) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setFont(platform::Font::systemFont(16));
    label->setTextColor(kTextGrey);
    return label;
}

}  // namespace

// Each call makes a new AutoVOID that points at the failed trade through its trace number and
// type, so the result must still carry both.
ResultView::ReversalMaker ResultView::defaultReversalMaker() {
    return [](const TradeResult& result) -> std::shared_ptr<AbstractTrade> {
        auto reversal = AutoVOID::make();
        reversal->oldTrace = result.traceNumber;
        reversal->oldTransactionType = result.transactionType;
        reversal->businessCode = kCardBusinessCode;
        return reversal;
    };
}

ResultView::ResultView() : reversalMaker_(defaultReversalMaker()) {}

// The timer repeats until it is invalidated, so it is stopped here in case the screen goes while a
// reversal is still waiting.
ResultView::~ResultView() { stopRetrying(); }

void ResultView::viewDidLoad() {
    ViewController::viewDidLoad();
    isAutoVoiding_ = false;
    initView();
}

void ResultView::initView() {
    // All heights below derive from this. At 568 the panel is 418 high and ends at 448, the button
    // starts at 468 and the words get 213; at 480 the words get 125.
    const double height = ScreenSize::isFourInch() ? 568 : 480;
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    view()->setBackgroundColor(platform::Color::white(0.96));

    auto panel = std::make_shared<platform::View>(platform::Rect(15, 30, 290, height - 150));
    panel->setBackgroundColor(platform::Color::whiteColor());
    panel->layer()->borderWidth = 2;
    panel->layer()->borderColor = platform::Color::white(0.92);
    view()->addSubview(panel);

    icon_ = std::make_shared<platform::ImageView>(platform::Image::named(kSuccessPicture));
    icon_->setFrame(platform::Rect(95, 40, 100, 100));
    icon_->setContentMode(platform::ContentMode::Center);
    panel->addSubview(icon_);
    label1_ = makeResultLabel(platform::Rect(10, 160, 270, 30));
    panel->addSubview(label1_);
    // The words take what is left of the panel below the name; longer words scroll there.
    wordsScroll_ = std::make_shared<platform::ScrollView>(platform::Rect(10, 195, 270, height - 150 - 195 - 10));
    wordsScroll_->setClipsToBounds(true);
    panel->addSubview(wordsScroll_);
    label2_ = makeResultLabel(platform::Rect(0, 0, 270, wordsScroll_->bounds().height()));
    // Zero lifts the limit on the number of lines, which the measuring in showWords depends on.
    label2_->setNumberOfLines(0);
    // Wrapped, not cut: each line of the words is measured and drawn whole, however long.
    label2_->setLineBreakMode(platform::LineBreakMode::WordWrap);
    wordsScroll_->addSubview(label2_);

    backBtn_ = std::make_shared<platform::Button>(platform::Rect(15, height - 100, 290, 44));
    backBtn_->setBackgroundColor(platform::Color::rgb255(255, 116, 48));
    backBtn_->setTitle(kBackTitle);
    backBtn_->setTitleColor(platform::Color::whiteColor());
    backBtn_->layer()->cornerRadius = 3;
    backBtn_->addTarget(
        this, [this](platform::Control&) { backBtnPressed(); }, platform::TouchUpInside);
    view()->addSubview(backBtn_);
}

void ResultView::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    ScreenOrientation::turn(*this, platform::InterfaceOrientation::Portrait, false);
    // An approved result carrying an unknown outcome (a sign-in that could not settle a kept
    // service) is told as unknown too: something it reports may stand or not.
    const bool approved = tradeResult_.transactionResult == 0 && tradeResult_.returnCode == kApprovedCode;
    // Tested ahead of approved in both choices below, so an unknown outcome wins over success and
    // failure alike.
    const bool unknown = tradeResult_.outcomeUnknown;
    icon_->setImage(platform::Image::named(unknown ? kUnknownPicture : approved ? kSuccessPicture : kFailedPicture));
    label2_->setTextColor(unknown ? kUnknownAmber : approved ? kTextGrey : kFailedRed);
    // While a reversal is on, its progress words stay; showing the result here would overwrite
    // them if the screen appears again.
    if (!isAutoVoiding_) showResult();
}

void ResultView::showResult() {
    label1_->setText(tradeResult_.transactionTypeName.value_or(""));
    showWords(tradeResult_.resultDescription.value_or(""));
}

// The label is as tall as its words (at least the room shown, so short words stay centred in
// it) and the scroll view's content is the label.
void ResultView::showWords(const std::string& words) {
    label2_->setText(words);
    const double width = wordsScroll_->bounds().width();
    const double room = wordsScroll_->bounds().height();
    // The text must already be set, since it is what gets measured. The huge height leaves the
    // measurement unbounded, and rounding up keeps a fraction of a point from cutting the last
    // line. In a room of 213, words needing 300 make the label 300 high and scroll; words needing
    // 40 keep it at 213.
    const double needed = std::ceil(label2_->sizeThatFits({width, 1e6}).height);
    label2_->setFrame(platform::Rect(0, 0, width, std::max(room, needed)));
    wordsScroll_->setContentSize({width, std::max(room, needed)});
    // New words start at their top, even if the operator had scrolled the previous ones.
    wordsScroll_->setContentOffset({0, 0});
}

void ResultView::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    TradeScreenLog::log().log("result %s", platform::Logger::excerpt(tradeResult_.returnCode.value_or("")).c_str());
    // The first test keeps a second appearance from starting another reversal beside the one under
    // way. needVoid is cleared only by success, so after a failed reversal a later appearance
    // tries again.
    if (isAutoVoiding_ || !tradeResult_.needVoid) return;
    beginReversal();
}

// From here until the reversal has ended the operator cannot leave: the button stays hidden
// also while the reversal waits for another trade to end.
void ResultView::beginReversal() {
    TradeScreenLog::log().log("需要冲正");
    isAutoVoiding_ = true;
    backBtn_->setHidden(true);
    showWords(kReversingText);
    pending_ = reversalMaker_ ? reversalMaker_(tradeResult_) : nullptr;
    if (!pending_) {
        // With no maker, or nothing made, the reversal counts as failed. The empty result adds no
        // code or description, so only the fixed failure text shows.
        reversalEnded(TradeResult{}, false);
        return;
    }
    tryStartReversal();
}

// Called once by beginReversal and then by each timer tick until start accepts the reversal. The
// callbacks are built anew on every attempt because start takes them by move.
void ResultView::tryStartReversal() {
    if (!pending_) return;
    // The callbacks and the timer hold the screen weakly, so neither keeps it alive, and a late
    // call after it has gone does nothing.
    std::weak_ptr<ResultView> weak = std::static_pointer_cast<ResultView>(shared());
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [](const std::string& text) { TradeScreenLog::log().log("reversal: %s", platform::Logger::excerpt(text).c_str()); };
    callbacks.success = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->reversalEnded(result, true);
    };
    callbacks.failed = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->reversalEnded(result, false);
    };
    if (autoVOID_.start(pending_, std::move(callbacks))) {
        // Once accepted, the reversal no longer waits here: clearing pending_ turns any further
        // tick into a no-op, and the timer is not needed any more.
        pending_.reset();
        stopRetrying();
        return;
    }
    // Later ticks come through here as well, so the test keeps a single repeating timer instead of
    // adding one per failed attempt.
    if (!retry_) {
        retry_ = platform::Timer::scheduled(platform::seconds(kRetrySeconds), true, [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->tryStartReversal();
        });
    }
}

// May be called with no timer running, as happens when the first attempt is accepted at once.
void ResultView::stopRetrying() {
    if (retry_) retry_->invalidate();
    retry_.reset();
}

void ResultView::reversalEnded(const TradeResult& reversal, bool succeeded) {
    TradeScreenLog::log().log(succeeded ? "AutoVOID Complete!" : "AutoVOID Failed!");
    stopRetrying();
    pending_.reset();
    isAutoVoiding_ = false;
    backBtn_->setHidden(false);
    if (succeeded) {
        // The half-done trade is now undone, so a later appearance must not reverse it again. The
        // words return to those of the original trade, not of the reversal.
        tradeResult_.needVoid = false;
        showResult();
        return;
    }
    label1_->setText(tradeResult_.transactionTypeName.value_or(""));
    // Code and description are added only if present: a code "A1" with the description "timeout"
    // gives "冲正失败[A1] timeout".
    std::string failure = kReversalFailedText;
    if (reversal.returnCode) failure += "[" + *reversal.returnCode + "]";
    if (reversal.resultDescription) failure += " " + *reversal.resultDescription;
    showWords(failure);
    label2_->setTextColor(kFailedRed);
}

void ResultView::backBtnPressed() { goBack(); }

void ResultView::goBack() {
    // Without a navigation controller there is no root to return to, and the press has no effect.
    if (auto* navigation = navigationController()) BackTransition::popToRoot(*navigation);
}

}  // namespace pos
