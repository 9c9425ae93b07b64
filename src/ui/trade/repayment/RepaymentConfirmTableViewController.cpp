/*
 * Shows the prepared repayment in three read-only rows and starts it on the button. The issue and
 * the trade must be set before the view loads, because initView copies them into the labels. The
 * trade is held weakly, so initView, takeTradeOver and the button's handler lock it first and pass
 * over it when it is gone. Once started, the trade reports through callbacks that lead either to
 * the result screen or, for a refused card, back to the form.
 */
#include "ui/trade/repayment/RepaymentConfirmTableViewController.h"

#include "core/Algorithm.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/trade/CardWayRefusal.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

using platform::Color;
using platform::Rect;

RepaymentConfirmTableViewController::RepaymentConfirmTableViewController()
    : BaseTradeTableViewController(platform::TableViewStyle::Grouped) {}

void RepaymentConfirmTableViewController::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    initView();
    takeTradeOver();
}

// Builds one caption-and-value row. The value label is returned through the reference, so the
// caller can fill in its text later.
std::shared_ptr<platform::TableViewCell> RepaymentConfirmTableViewController::row(const char* caption,
                                                                                 std::shared_ptr<platform::Label>& value) {
    auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, caption);
    cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
    cell->textLabel()->setText(caption);
    value = std::make_shared<platform::Label>(Rect(110, 0, 195, 44));
    value->setTextAlignment(platform::TextAlignment::Right);
    value->setNumberOfLines(2);
    cell->contentView()->addSubview(value);
    return cell;
}

void RepaymentConfirmTableViewController::initView() {
    BaseTradeTableViewController::initView();
    setTitle(kTitle);
    issueCell_ = row("发卡行", issueTF_);
    cardCell_ = row("信用卡号", cardNOTF_);
    amountCell_ = row("还款金额", amountTF_);
    issueTF_->setText(issue_);
    // With the trade gone, the card and amount labels get no text.
    if (auto trade = repaymentTrade_.lock()) {
        // The label gets maskPan's result; when there is none, it gets empty text, not the full
        // number.
        cardNOTF_->setText(Algorithm::maskPan(trade->creditPan.value_or("")).value_or(""));
        amountTF_->setText(trade->amount.value_or(""));
    }
    buttonCell_ = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "confirm");
    buttonCell_->selectionStyle = platform::TableViewCellSelectionStyle::None;
    buttonCell_->setBackgroundColor(Color::clearColor());
    confirmButton_ = std::make_shared<platform::Button>(Rect(10, 0, 300, 44), platform::ButtonType::Custom);
    confirmButton_->setTitle(kConfirmTitle);
    confirmButton_->setTitleColor(Color::whiteColor());
    confirmButton_->setBackgroundColor(Color::rgb255(0, 116, 190));
    confirmButton_->layer()->cornerRadius = 5;
    std::weak_ptr<RepaymentConfirmTableViewController> weak =
        std::static_pointer_cast<RepaymentConfirmTableViewController>(shared());
    confirmButton_->addTarget(
        this, [weak](platform::Control&) {
            if (auto self = weak.lock()) self->confirmBtnTouchUpInside();
        },
        platform::TouchUpInside);
    buttonCell_->contentView()->addSubview(confirmButton_);
}

// The form's prompt answers give way to this screen's; no printer prompt (a repayment prints
// no slip). The callbacks are installed when the trade starts.
void RepaymentConfirmTableViewController::takeTradeOver() {
    auto trade = repaymentTrade_.lock();
    if (!trade) return;
    answerPromptsOf(*trade);
    trade->priterDelegate.reset();
}

// The cells were built in initView and are returned as they are, so there is no reuse and no
// refill here.
std::shared_ptr<platform::TableViewCell> RepaymentConfirmTableViewController::cellForRow(platform::TableView&,
                                                                                        platform::IndexPath indexPath) {
    if (indexPath.section == 1) return buttonCell_;
    if (indexPath.row == 0) return issueCell_;
    return indexPath.row == 1 ? cardCell_ : amountCell_;
}

void RepaymentConfirmTableViewController::confirmBtnTouchUpInside() {
    auto trade = repaymentTrade_.lock();
    if (!trade) return;
    std::weak_ptr<RepaymentConfirmTableViewController> weak =
        std::static_pointer_cast<RepaymentConfirmTableViewController>(shared());
    // Built anew for each tap, since start takes them by move.
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [weak](const std::string& text) {
        TradeScreenLog::log().log("message:%s", platform::Logger::excerpt(text).c_str());
        if (auto self = weak.lock()) self->showMessage(text);
    };
    // Makes a final callback around a log line, so success and failure share one path. The line is
    // kept as a bare pointer, which suits string literals but not temporary strings.
    auto ended = [weak](const char* line) {
        return [weak, line](const TradeResult& result) {
            TradeScreenLog::log().log("%s", line);
            if (auto self = weak.lock()) {
                // Dropped before the result shows, so a later tap on confirm finds no trade and
                // returns.
                self->repaymentTrade_.reset();
                self->goResultView(result);
            }
        };
    };
    callbacks.success = ended("Repayment Complete!");
    callbacks.failed = [weak, toResult = ended("Repayment Failed!")](const TradeResult& result) {
        auto self = weak.lock();
        // If the screen is gone, this takes the ordinary path too, which then just logs.
        if (!self || !CardWayRefusal::refused(result)) return toResult(result);
        // Back on the form, with what the operator typed, to pay again with a swiped card.
        TradeScreenLog::log().log("Repayment card refused");
        // The message comes down before the pop, and the reason is told after it. The local self
        // keeps this screen alive through the pop.
        self->repaymentTrade_.reset();
        self->hideMessage();
        if (auto* navigation = self->navigationController()) navigation->popViewController(true);
        CardWayRefusal::tell(result);
    };
    // A false return means another trade is running; the reference to this one is kept, so the
    // operator can tap again.
    if (!launch.start(trade, std::move(callbacks))) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    TradeScreenLog::log().log("Repayment StartTrade");
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

// Hides the bar while a message is up; hideMessage undoes it.
void RepaymentConfirmTableViewController::showMessage(const std::string& text) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void RepaymentConfirmTableViewController::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

}  // namespace pos
