#pragma once
// The payers of the transfers kept on this phone, each once per identity number and name,
// shown masked; choosing one hands the full number to the form and closes the list.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableViewController.h"
#include "ui/trade/transfer/GetHistoryPersonIDDelegate.h"
#include "trade/services/TransferRecord.h"
#include "ui/trade/transfer/PersonIDName.h"

namespace pos {

class IDHistoryTableViewController : public platform::TableViewController {
public:
    static constexpr const char* kScene = "IDHistoryTableViewController";
    static constexpr const char* kCellIdentifier = "IDCellIdentifier";
    static constexpr const char* kTitle = "历史付款人";
    // Shown instead of an empty list when the transfer records cannot be read just now.
    static constexpr const char* kReadFailedText = "转账记录读取失败，请稍后再试";

    // The distinct payers of the stored transfers, in the stored order.
    static std::vector<PersonIDName> payersOf(const std::vector<TransferRecord>& stored);

    void setDelegate(std::weak_ptr<GetHistoryPersonIDDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<PersonIDName>& personIDNames() const { return personIDNames_; }

    // True once the records' read has answered (rows, or the failure said).
    bool hasReadRecords() const { return hasReadRecords_; }

    void viewDidLoad() override;
    int numberOfSections(platform::TableView&) override { return 1; }
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath path) override;
    void didSelectRow(platform::TableView&, platform::IndexPath path) override;
    std::string className() const override { return "IDHistoryTableViewController"; }

private:
    // The records arrive from a read off the main thread; none when they could not be read.
    void recordsRead(const std::optional<std::vector<TransferRecord>>& stored);

    bool hasReadRecords_ = false;
    std::vector<PersonIDName> personIDNames_;
    std::weak_ptr<GetHistoryPersonIDDelegate> delegate_;
};

}  // namespace pos
