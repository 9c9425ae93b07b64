/*
 * Draws the rows a subclass returns from sections(), adds a last section with the start button,
 * and runs the transfer. A tap calls startTransfer(), which prepares the subclass's trade and
 * gives it to launch with callbacks for progress messages and for the end. Success and failure
 * both lead to the result view. The navigation bar is hidden while a message shows, so
 * hideMessage() or a new appearance has to bring it back.
 */
#include "ui/trade/transfer/TransferConfirmScreen.h"

#include "core/TradeResult.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "trade/services/PrivateTransferTrade.h"
#include "ui/trade/ButtonTableViewCell.h"
#include "ui/trade/TradeScreenLog.h"

namespace pos {

namespace {

constexpr const char* kConfirmRowCell = "TransferConfirmRowCell";
constexpr const char* kConfirmStartCell = "TransferConfirmStartCell";

}  // namespace

void TransferConfirmScreen::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    setTitle(kTitle);
    auto table = tableView();
    table->registerCell(kConfirmRowCell, [] {
        auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Value1, kConfirmRowCell);
        cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
        cell->detailTextLabel()->setFont(platform::Font::systemFont(15));
        return cell;
    });
    table->registerCell(kConfirmStartCell,
                        [] { return std::make_shared<ButtonTableViewCell>(kConfirmStartCell, kStartTitle); });
    initView();
}

// The extra section holds the start button.
int TransferConfirmScreen::numberOfSections(platform::TableView&) { return static_cast<int>(sections().size()) + 1; }

int TransferConfirmScreen::numberOfRows(platform::TableView&, int section) {
    const auto all = sections();
    if (section < static_cast<int>(all.size())) return static_cast<int>(all[static_cast<size_t>(section)].size());
    // With two data sections, section 2 is the button's single row and anything beyond has none.
    return section == static_cast<int>(all.size()) ? 1 : 0;
}

std::shared_ptr<platform::TableViewCell> TransferConfirmScreen::cellForRow(platform::TableView& table,
                                                                           platform::IndexPath path) {
    const auto all = sections();
    if (path.section >= static_cast<int>(all.size())) {
        auto cell = std::static_pointer_cast<ButtonTableViewCell>(table.dequeueReusableCell(kConfirmStartCell));
        // The table may ask for this row repeatedly. Adding the target just when the button
        // differs from the remembered one keeps a tap from starting the transfer twice.
        if (startButton_ != cell->button()) {
            startButton_ = cell->button();
            // The button is owned by this screen, so a strong pointer in its handler would form a
            // cycle and keep the screen alive.
            auto weak = std::weak_ptr<TransferConfirmScreen>(std::static_pointer_cast<TransferConfirmScreen>(shared()));
            startButton_->addTarget(
                this,
                [weak](platform::Control&) {
                    if (auto screen = weak.lock()) (void)screen->startTransfer();
                },
                platform::TouchUpInside);
        }
        return cell;
    }
    auto cell = table.dequeueReusableCell(kConfirmRowCell);
    const Row& row = all[static_cast<size_t>(path.section)].at(static_cast<size_t>(path.row));
    cell->textLabel()->setText(row.first);
    cell->detailTextLabel()->setText(row.second);
    cell->setNeedsLayout();  // the detail's width follows its new text
    return cell;
}

bool TransferConfirmScreen::startTransfer() {
    auto trade = transferTrade();
    // Checked before the trade is touched, so a second tap during a running transfer does not
    // change its fields.
    if (!trade || launch.isRunning()) return false;
    trade->businessCode = kBusinessCode;
    answerPromptsOf(*trade);
    trade->priterDelegate.reset();  // a transfer prints no slip
    auto weak = std::weak_ptr<TransferConfirmScreen>(std::static_pointer_cast<TransferConfirmScreen>(shared()));
    // Builds both end callbacks, which differ in the logged text alone. The text is kept as a bare
    // pointer, so pass string literals. The end is logged even if the screen has gone.
    auto ended = [weak](const char* what) {
        return [weak, what](const TradeResult& result) {
            TradeScreenLog::log().log("%s", what);
            if (auto screen = weak.lock()) screen->goResultView(result);
        };
    };
    TradeLaunch::Callbacks callbacks{[weak](const std::string& text) {
                                         if (auto screen = weak.lock()) screen->showMessage(text);
                                     },
                                     ended("transfer complete"), ended("transfer failed")};
    // launch can still refuse here; the trade then keeps the settings made above, and a later tap
    // sets them again.
    if (!launch.start(trade, std::move(callbacks))) {
        TradeScreenLog::log().log("transfer not started: another trade runs");
        return false;
    }
    return true;
}

void TransferConfirmScreen::showMessage(const std::string& text) {
    // Hidden before the message appears, which takes the back button away while the transfer is
    // under way.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void TransferConfirmScreen::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

void TransferConfirmScreen::viewWillAppear(bool animated) {
    BaseTradeTableViewController::viewWillAppear(animated);
    // Restores the bar on each appearance, in case the screen was left while a message still had
    // it hidden.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

}  // namespace pos
