#pragma once
// The last screen of the credit-card repayment: the bank, the masked card number and the
// amount the form prepared; confirming starts the form's trade, hosted by this screen. A card
// refused takes the operator back to the form, its fields kept.
#include <memory>
#include <string>

#include "trade/services/RepaymentTrade.h"
#include "ui/trade/BaseTradeTableViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

namespace pos {

class RepaymentConfirmTableViewController : public BaseTradeTableViewController {
public:
    static constexpr const char* kTitle = "确认信息";
    static constexpr const char* kConfirmTitle = "确认还款";

    RepaymentConfirmTableViewController();

    void setIssue(std::string issue) { issue_ = std::move(issue); }
    // The form keeps the trade; this screen only borrows it.
    void setRepaymentTrade(const std::shared_ptr<RepaymentTrade>& trade) { repaymentTrade_ = trade; }
    std::shared_ptr<RepaymentTrade> repaymentTrade() const { return repaymentTrade_.lock(); }

    void viewDidLoad() override;
    std::string className() const override { return "RepaymentConfirmTableViewController"; }

    int numberOfSections(platform::TableView&) override { return 2; }
    int numberOfRows(platform::TableView&, int section) override { return section == 0 ? 3 : 1; }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;

    // Starts the trade when no other runs; says so when one does.
    void confirmBtnTouchUpInside();

    void showMessage(const std::string& text) override;
    void hideMessage() override;

    const std::shared_ptr<platform::Label>& issueTF() const { return issueTF_; }
    const std::shared_ptr<platform::Label>& cardNOTF() const { return cardNOTF_; }
    const std::shared_ptr<platform::Label>& amountTF() const { return amountTF_; }
    const std::shared_ptr<platform::Button>& confirmButton() const { return confirmButton_; }

private:
    void initView();
    void takeTradeOver();
    std::shared_ptr<platform::TableViewCell> row(const char* caption, std::shared_ptr<platform::Label>& value);

    std::string issue_;
    std::weak_ptr<RepaymentTrade> repaymentTrade_;
    std::shared_ptr<platform::Label> issueTF_, cardNOTF_, amountTF_;
    std::shared_ptr<platform::TableViewCell> issueCell_, cardCell_, amountCell_, buttonCell_;
    std::shared_ptr<platform::Button> confirmButton_;
};

}  // namespace pos
