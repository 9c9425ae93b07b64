#pragma once
// The last check of a prepared service payment: its details in rows under "确认信息" and one
// button that starts the trade the form prepared (the form owns it, this screen only refers
// to it). Ends on the result screen, back at the root when the operator cancelled, or back on
// the form, its fields kept, when the card was refused.
#include <memory>
#include <string>
#include <vector>

#include "ui/trade/BaseTradeTableViewController.h"

namespace platform {
class Button;
}

namespace pos {

class AbstractTrade;

class ServiceConfirmTableViewController : public BaseTradeTableViewController {
public:
    static constexpr const char* kTitle = "确认信息";
    static constexpr const char* kConfirmTitle = "确认支付";
    static constexpr const char* kBusyText = "正在交易，请稍后再试";
    static constexpr const char* kCancelledCode = "FF20";
    static constexpr int kConfirmButtonTag = 3000;

    struct Row {
        std::string title;
        std::string value;
    };

    ServiceConfirmTableViewController() : BaseTradeTableViewController(platform::TableViewStyle::Grouped) {}

    void viewDidLoad() override;
    void showMessage(const std::string& text) override;
    void hideMessage() override;

    // Starts the trade unless another one runs, which the operator is told.
    void confirmBtnTouchUpInside();
    const std::shared_ptr<platform::Button>& confirmButton() const { return confirmButton_; }
    const std::vector<Row>& shownRows() const { return shownRows_; }

    int numberOfSections(platform::TableView&) override { return 2; }
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    std::string className() const override { return "ServiceConfirmTableViewController"; }

protected:
    // The prepared trade; null once it has gone.
    virtual std::shared_ptr<AbstractTrade> trade() const = 0;
    virtual std::vector<Row> rows() const = 0;
    // Whether a trade the operator cancelled returns to the root screen instead of a result.
    virtual bool cancelReturnsToRoot() const { return true; }
    // The trade has ended: the screen lets go of it.
    virtual void forgetTrade() = 0;

private:
    void initView();
    void ended(const TradeResult& result, bool succeeded);
    std::shared_ptr<platform::Button> confirmButton_;
    std::vector<Row> shownRows_;
};

}  // namespace pos
