#pragma once
// The first screen of the credit-card repayment: the list of the banks whose cards can be
// repaid, each with its logo and the day a repayment reaches it; a chosen bank opens the
// repayment form with the bank's name.
#include <memory>
#include <string>
#include <vector>

#include "ui/trade/BaseTradeTableViewController.h"

namespace pos {

class IssueBankTableViewController : public BaseTradeTableViewController {
public:
    static constexpr const char* kTitle = "选择发卡行";
    static constexpr const char* kFormSegue = "repayment";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::string className() const override { return "IssueBankTableViewController"; }

    int numberOfSections(platform::TableView&) override { return 1; }
    int numberOfRows(platform::TableView&, int) override { return static_cast<int>(issueBanks_.size()); }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath indexPath) override;
    double heightForRow(platform::TableView&, platform::IndexPath) override;
    std::optional<platform::IndexPath> willSelectRow(platform::TableView&, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView&, platform::IndexPath indexPath) override;
    void prepareForSegue(platform::StoryboardSegue& segue, const std::any& sender) override;

    // The back button: hides the bar and returns to the root screen.
    void goBack();

    const std::vector<std::string>& issueBanks() const { return issueBanks_; }
    const std::string& chooseBankName() const { return chooseBankName_; }

private:
    std::vector<std::string> issueBanks_;
    std::string chooseBankName_;
};

}  // namespace pos
