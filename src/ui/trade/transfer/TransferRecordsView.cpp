/*
 * Lists stored transfers and lets the operator ask the host how one of them ended. viewDidLoad
 * starts a background read, recordsRead turns the result into display rows and reloads the table,
 * and cellForRow picks a cell kind by the row's type name. A tap on either kind of cell stores its
 * record in willQueryTransferRecord_ and then calls RequestQueryTransfer, which fills a query
 * trade from it, so the record must be set before the call. Progress messages and both endings
 * come back through callbacks that hold the screen weakly.
 */
#include "ui/trade/transfer/TransferRecordsView.h"

#include <charconv>

#include "core/Algorithm.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/PublicTransferTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TransferRecordStore.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/widgets/ModalAlertView.h"

namespace pos {

namespace {

// The store holds the trade type as decimal text, so it is compared with the constants' text form;
// anything else, an empty string included, becomes the unknown type.
std::string recordTypeName(const std::string& stored) {
    if (stored == std::to_string(PrivateTransferTrade::kTradeType)) return TransferRecordsView::kPrivateType;
    if (stored == std::to_string(PublicTransferTrade::kTradeType)) return TransferRecordsView::kPublicType;
    return TransferRecordsView::kUnknownType;
}

// A trace number that is not a whole number gives 0, which no host trade carries.
int32_t traceOf(const std::string& text) {
    int32_t trace = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), trace);
    return error == std::errc() && end == text.data() + text.size() ? trace : 0;
}

}  // namespace

// Stored order is kept and no record is dropped. The result's transType and amount are display
// texts, no longer the stored code and cents, so a row must not be passed through here twice.
std::vector<TransferRecord> TransferRecordsView::listedRows(const std::vector<TransferRecord>& stored) {
    std::vector<TransferRecord> rows;
    for (const auto& record : stored) {
        TransferRecord row;
        row.transType = recordTypeName(record.transType);
        // Normalizes the number: 000012 becomes 12, while 12a or an empty text becomes 0.
        row.transNO = std::to_string(traceOf(record.transNO));
        row.payerCardNO = record.payerCardNO;
        row.payeeCardNO = record.payeeCardNO;
        row.amount = Algorithm::cent2Yuan(record.amount).value_or("");
        row.transDate = record.transDate;
        row.transTime = record.transTime;
        rows.push_back(std::move(row));
    }
    return rows;
}

void TransferRecordsView::viewDidLoad() {
    BaseTradeTableViewController::viewDidLoad();
    setTitle(kTitle);
    auto table = tableView();
    table->registerCell(TransferRecordViewCell::kReuseIdentifier,
                        [] { return std::make_shared<TransferRecordViewCell>(); });
    table->registerCell(PublicTransferRecordViewCell::kReuseIdentifier,
                        [] { return std::make_shared<PublicTransferRecordViewCell>(); });
    initView();
    // The read may finish after the screen has gone; a weak pointer lets the callback drop the
    // result then instead of keeping the screen alive.
    std::weak_ptr<TransferRecordsView> self = std::static_pointer_cast<TransferRecordsView>(shared());
    TransferRecordStore::readInBackground([self](std::optional<std::vector<TransferRecord>> stored) {
        if (auto view = self.lock()) view->recordsRead(stored);
    });
}

void TransferRecordsView::recordsRead(const std::optional<std::vector<TransferRecord>>& stored) {
    // Set on failure too: it records that the read ended, not that it succeeded. An empty optional
    // means failure and leaves the list untouched, whereas an empty vector is a valid result and
    // shows no rows.
    hasReadRecords_ = true;
    if (!stored) {
        ModalAlertView::showAlertWithTitle(kReadFailedText);
        return;
    }
    transferRecords_ = listedRows(*stored);
    tableView()->reloadData();
}

int TransferRecordsView::numberOfRows(platform::TableView&, int section) {
    return section == 0 ? static_cast<int>(transferRecords_.size()) : 0;
}

std::string TransferRecordsView::titleForHeader(platform::TableView&, int section) {
    return section == 0 ? kHeader : "";
}

// A row of an unknown type has no payee card to show: it takes the corporate cell.
std::shared_ptr<platform::TableViewCell> TransferRecordsView::cellForRow(platform::TableView& table,
                                                                         platform::IndexPath path) {
    const TransferRecord& record = transferRecords_.at(static_cast<size_t>(path.row));
    auto self = std::static_pointer_cast<TransferRecordsView>(shared());
    // Compares with the display name that listedRows put in place of the stored code.
    if (record.transType == kPrivateType) {
        auto cell = std::static_pointer_cast<TransferRecordViewCell>(
            table.dequeueReusableCell(TransferRecordViewCell::kReuseIdentifier));
        cell->setTransferRecord(record);
        cell->setDelegate(std::weak_ptr<TransferRecordViewCellProtocol>(self));
        return cell;
    }
    auto cell = std::static_pointer_cast<PublicTransferRecordViewCell>(
        table.dequeueReusableCell(PublicTransferRecordViewCell::kReuseIdentifier));
    cell->setTransferRecord(record);
    cell->setPublicDelegate(std::weak_ptr<PublicTransferRecordViewCellProtocol>(self));
    return cell;
}

void TransferRecordsView::transferRecordViewCellDidTapQueryButton(TransferRecordViewCell& cell, platform::Button&) {
    willQueryTransferRecord_ = cell.transferRecord();
    (void)RequestQueryTransfer();
}

void TransferRecordsView::publicTransferRecordViewCellDidTapQueryButton(PublicTransferRecordViewCell& cell,
                                                                        platform::Button&) {
    willQueryTransferRecord_ = cell.transferRecord();
    (void)RequestQueryTransfer();
}

bool TransferRecordsView::RequestQueryTransfer() {
    if (launch.isRunning()) return false;
    auto trade = SuperTransferQueryTrade::make();
    trade->oldTrace = traceOf(willQueryTransferRecord_.transNO);
    trade->oldDate = willQueryTransferRecord_.transDate;
    trade->businessCode = kBusinessCode;
    auto weak = std::weak_ptr<TransferRecordsView>(std::static_pointer_cast<TransferRecordsView>(shared()));
    trade->networkDelegate = std::weak_ptr<NetworkDelegate>(weak.lock());
    // Both endings lead to goResultView and differ in the logged text. The lambda keeps the bare
    // pointer, which stays valid because the callers pass string literals.
    auto ended = [weak](const char* what) {
        return [weak, what](const TradeResult& result) {
            TradeScreenLog::log().log("%s", what);
            if (auto screen = weak.lock()) screen->goResultView(result);
        };
    };
    TradeLaunch::Callbacks callbacks{[weak](const std::string& text) {
                                         TradeScreenLog::log().log("message:%s",
                                                                   platform::Logger::excerpt(text).c_str());
                                         if (auto screen = weak.lock()) screen->showMessage(text);
                                     },
                                     ended("SuperTransferQuery Complete!"), ended("SuperTransferQuery Failed!")};
    return launch.start(trade, std::move(callbacks));
}

void TransferRecordsView::showMessage(const std::string& text) {
    // The bar is hidden before the base class shows the message and restored in hideMessage;
    // without a navigation controller this step is skipped.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    BaseTradeTableViewController::showMessage(text);
}

void TransferRecordsView::hideMessage() {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    BaseTradeTableViewController::hideMessage();
}

void TransferRecordsView::viewWillAppear(bool animated) {
    BaseTradeTableViewController::viewWillAppear(animated);
    // Brings the bar back on every appearance, even when showMessage hid it and hideMessage has
    // not run since.
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

}  // namespace pos
