#pragma once
// The confirmation of a medical-laboratory bill: patient, hospital, order code, agent and
// amount, and the button that starts the payment the form prepared. Every end, a cancel
// included, shows the result.
#include <memory>
#include <vector>

#include "trade/services/RazazUdoTrade.h"
#include "ui/trade/ServiceConfirmTableViewController.h"

namespace pos {

class RazazUdoConfirmTableViewController : public ServiceConfirmTableViewController {
public:
    std::shared_ptr<RazazUdoTrade> razazUDOTrade() const { return razazUDOTrade_.lock(); }
    void setRazazUDOTrade(const std::shared_ptr<RazazUdoTrade>& trade) { razazUDOTrade_ = trade; }
    std::string className() const override { return "RazazUdoConfirmTableViewController"; }

protected:
    std::shared_ptr<AbstractTrade> trade() const override { return razazUDOTrade_.lock(); }
    std::vector<Row> rows() const override;
    bool cancelReturnsToRoot() const override { return false; }
    void forgetTrade() override { razazUDOTrade_.reset(); }

private:
    std::weak_ptr<RazazUdoTrade> razazUDOTrade_;
};

}  // namespace pos
