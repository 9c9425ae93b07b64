#pragma once
// What the two transfer confirmations share: titled rows of what the form prepared (the
// identity number in full, card numbers masked) and a start button in the last section that
// starts the prepared trade through the launch helper, one trade at a time. A start while
// another trade runs starts nothing and keeps the trade, so the button works again later.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/trade/BaseTradeTableViewController.h"

namespace platform {
class Button;
}

namespace pos {

class PrivateTransferTrade;

class TransferConfirmScreen : public BaseTradeTableViewController {
public:
    static constexpr const char* kBusinessCode = "0000000008";
    static constexpr const char* kStartTitle = "确认转账";
    static constexpr const char* kTitle = "转账确认";

    using Row = std::pair<std::string, std::string>;  // title, value

    // Starts the transfer; false when nothing started (no trade, or another trade runs).
    bool startTransfer();
    const std::shared_ptr<platform::Button>& startButton() const { return startButton_; }
    // The rows' values as shown, section by section (the button's section left out).
    virtual std::vector<std::vector<Row>> sections() const = 0;

    void viewDidLoad() override;
    // The bar a trade's overlay or the result screen hid shows again.
    void viewWillAppear(bool animated) override;
    void showMessage(const std::string& text) override;
    void hideMessage() override;
    int numberOfSections(platform::TableView&) override;
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath path) override;
    double heightForRow(platform::TableView&, platform::IndexPath) override { return 44; }

protected:
    TransferConfirmScreen() : BaseTradeTableViewController(platform::TableViewStyle::Grouped) {}
    virtual std::shared_ptr<PrivateTransferTrade> transferTrade() const = 0;

private:
    std::shared_ptr<platform::Button> startButton_;
};

}  // namespace pos
