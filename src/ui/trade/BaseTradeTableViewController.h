#pragma once
// The base of the table-based trade screens (service forms and their confirmations): the
// same prompt answers and result push as the plain base (see TradePromptHost) and the same
// overlay, except that the overlay operations run on the calling (main) thread and the
// overlay covers the visible part of the table, which cannot scroll while it shows.
#include <memory>
#include <string>

#include "platform/ui/TableViewController.h"
#include "ui/trade/TradePromptHost.h"

namespace pos {

class BaseTradeTableViewController : public platform::TableViewController, public TradePromptHost {
public:
    explicit BaseTradeTableViewController(platform::TableViewStyle style = platform::TableViewStyle::Plain)
        : TableViewController(style) {}

    // Main thread only.
    void showMessage(const std::string& text) override;
    void hideMessage() override;
    void goView(const std::shared_ptr<platform::ViewController>& screen) override;

    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override {
        return platform::InterfaceOrientation::Portrait;
    }
    std::string className() const override { return "BaseTradeTableViewController"; }

protected:
    std::shared_ptr<platform::ViewController> hostScreen() override { return shared(); }
};

}  // namespace pos
