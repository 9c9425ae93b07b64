/*
 * Lets the operator check a prepared service trade and then starts it from the same screen. The
 * detail rows are copied once at loading, and the table shows them in its first section with the
 * confirm button in the second. Confirming makes this screen the trade's delegate for signature,
 * receipt and network, then hands the trade to the launcher. Progress comes back to showMessage,
 * and either ending goes to ended, which chooses between the root, the form and the result screen.
 */
#include "ui/trade/ServiceConfirmTableViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "trade/engine/AbstractTrade.h"
#include "ui/trade/CardWayRefusal.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ProgressOverlayCustom.h"

namespace pos {

namespace {

constexpr const char* kDetailCell = "ServiceConfirmDetail";
constexpr const char* kButtonCell = "ServiceConfirmButton";

}  // namespace

void ServiceConfirmTableViewController::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    // The details stay on screen after the trade has ended and gone.
    shownRows_ = rows();
    initView();
}

void ServiceConfirmTableViewController::initView() {
    BaseTradeTableViewController::initView();
    setTitle(kTitle);
    confirmButton_ = std::make_shared<platform::Button>(platform::Rect(20, 0, 280, 44), platform::ButtonType::Custom);
    confirmButton_->setTitle(kConfirmTitle);
    confirmButton_->setTitleColor(platform::Color::whiteColor());
    confirmButton_->setBackgroundColor(platform::Color::rgb255(0, 122, 255));
    confirmButton_->setTag(kConfirmButtonTag);
    // The button's action holds the screen weakly, because the screen owns the button and a strong
    // pointer would make the two keep each other alive.
    std::weak_ptr<ServiceConfirmTableViewController> weak =
        std::static_pointer_cast<ServiceConfirmTableViewController>(shared());
    confirmButton_->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto self = weak.lock()) self->confirmBtnTouchUpInside();
        },
        platform::TouchUpInside);
}

int ServiceConfirmTableViewController::numberOfRows(platform::TableView&, int section) {
    // The detail count comes from the copy, not from rows(), so it cannot change when the trade is
    // forgotten.
    return section == 0 ? static_cast<int>(shownRows_.size()) : 1;
}

std::shared_ptr<platform::TableViewCell> ServiceConfirmTableViewController::cellForRow(platform::TableView&,
                                                                                      platform::IndexPath indexPath) {
    if (indexPath.section == 1) {
        auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kButtonCell);
        cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
        cell->setBackgroundColor(platform::Color::clearColor());
        // The same button goes into each cell made for this section, so its title, tag and action
        // are set up once in initView. That has to run before the table asks for cells.
        cell->contentView()->addSubview(confirmButton_);
        return cell;
    }
    auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Value1, kDetailCell);
    cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
    // A row outside the copied details gives a blank cell instead of reading past the end of the
    // vector.
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(shownRows_.size())) {
        cell->textLabel()->setText(shownRows_[indexPath.row].title);
        cell->detailTextLabel()->setText(shownRows_[indexPath.row].value);
    }
    return cell;
}

void ServiceConfirmTableViewController::confirmBtnTouchUpInside() {
    auto running = trade();
    // The screen can outlast its trade, so a press may find none left; it is then logged and
    // nothing starts.
    if (!running) {
        TradeScreenLog::log().log("confirm: the prepared trade has gone");
        return;
    }
    auto self = std::static_pointer_cast<ServiceConfirmTableViewController>(shared());
    // Set just before the start, so that the prompts raised while the trade runs come to this
    // screen.
    running->signatureDelegate = self;
    running->signatureConfirmDelegate = self;
    running->receiptDelegate = self;
    running->networkDelegate = self;
    // The printer delegate stays the one the form chose.
    std::weak_ptr<ServiceConfirmTableViewController> weak = self;
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [weak](const std::string& text) {
        if (auto screen = weak.lock()) screen->showMessage(text);
    };
    callbacks.success = [weak](const TradeResult& result) {
        if (auto screen = weak.lock()) screen->ended(result, true);
    };
    callbacks.failed = [weak](const TradeResult& result) {
        if (auto screen = weak.lock()) screen->ended(result, false);
    };
    // Hidden before the start, so a callback that shows the bar again is not undone by this line
    // afterwards.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    // A refused start brings the bar back and tells the operator that another trade is running.
    // The prepared trade is not forgotten, so the button can be pressed again later.
    if (!launch.start(running, std::move(callbacks))) {
        if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
        ProgressOverlayCustom::prompt(kBusyText);
    }
}

void ServiceConfirmTableViewController::ended(const TradeResult& result, bool succeeded) {
    TradeScreenLog::log().log("service trade %s", succeeded ? "Complete!" : "Failed!");
    // Done ahead of the branches, so the trade is let go whichever way the screen is left. The
    // code below works from result alone.
    forgetTrade();
    // Both sides are optionals, so a result without a return code never counts as cancelled. Only
    // screens whose cancelReturnsToRoot says so leave this way; for the others a cancelled trade
    // goes on to the checks below.
    if (!succeeded && cancelReturnsToRoot() && result.returnCode == std::optional<std::string>(kCancelledCode)) {
        hideMessage();
        if (auto* navigation = navigationController()) navigation->popToRootViewController(true);
        return;
    }
    if (!succeeded && CardWayRefusal::refused(result)) {
        // Back on the form, with what the operator typed, to pay again with the card used the right way.
        hideMessage();
        if (auto* navigation = navigationController()) navigation->popViewController(true);
        // Told after the pop, when the form is already on its way back, and taken from the result
        // because the trade has been forgotten.
        CardWayRefusal::tell(result);
        return;
    }
    // Reached by each success and by the failures that neither branch above has taken.
    goResultView(result);
}

// Hides the bar with every progress text, so it offers no way back while the trade is running.
// hideMessage is the counterpart and restores it, which is why the early exits in ended call it
// before they pop.
void ServiceConfirmTableViewController::showMessage(const std::string& text) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void ServiceConfirmTableViewController::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

}  // namespace pos
