#pragma once
// The last transfers made on this phone, read once from the transfer records when the screen
// loads (records that cannot be read are said so, never shown as none), each with a query button that asks the payment
// host for the transfer's outcome and shows it on the result screen.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trade/services/TransferRecord.h"
#include "ui/trade/BaseTradeTableViewController.h"
#include "ui/trade/transfer/PublicTransferRecordViewCell.h"
#include "ui/trade/transfer/TransferRecordViewCell.h"

namespace pos {

class SuperTransferQueryTrade;

class TransferRecordsView : public BaseTradeTableViewController,
                            public TransferRecordViewCellProtocol,
                            public PublicTransferRecordViewCellProtocol {
public:
    static constexpr const char* kScene = "TransferRecordsView";
    static constexpr const char* kHeader = "最近5笔转账交易";
    static constexpr const char* kTitle = "转账查询";
    static constexpr const char* kPrivateType = "私人转账";
    static constexpr const char* kPublicType = "对公转账";
    static constexpr const char* kUnknownType = "未知交易";
    static constexpr const char* kBusinessCode = "0000000008";
    // Shown instead of an empty list when the transfer records cannot be read just now.
    static constexpr const char* kReadFailedText = "转账记录读取失败，请稍后再试";

    // The stored transfers as the list shows them: type names, yuan amounts.
    static std::vector<TransferRecord> listedRows(const std::vector<TransferRecord>& stored);

    const std::vector<TransferRecord>& transferRecords() const { return transferRecords_; }
    const TransferRecord& willQueryTransferRecord() const { return willQueryTransferRecord_; }
    // Asks the host for the outcome of `willQueryTransferRecord`; false when nothing started.
    bool RequestQueryTransfer();

    // True once the records' read has answered (rows, or the failure said).
    bool hasReadRecords() const { return hasReadRecords_; }

    void viewDidLoad() override;
    // The bar a trade's overlay or the result screen hid shows again.
    void viewWillAppear(bool animated) override;
    void showMessage(const std::string& text) override;
    void hideMessage() override;
    std::string className() const override { return "TransferRecordsView"; }

    int numberOfSections(platform::TableView&) override { return 1; }
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath path) override;
    std::string titleForHeader(platform::TableView&, int section) override;
    double heightForRow(platform::TableView&, platform::IndexPath) override { return TransferRecordViewCell::kHeight; }

    void transferRecordViewCellDidTapQueryButton(TransferRecordViewCell& cell, platform::Button& button) override;
    void publicTransferRecordViewCellDidTapQueryButton(PublicTransferRecordViewCell& cell,
                                                       platform::Button& button) override;

private:
    // The records arrive from a read off the main thread; none when they could not be read.
    void recordsRead(const std::optional<std::vector<TransferRecord>>& stored);

    bool hasReadRecords_ = false;
    std::vector<TransferRecord> transferRecords_;
    TransferRecord willQueryTransferRecord_;
};

}  // namespace pos
