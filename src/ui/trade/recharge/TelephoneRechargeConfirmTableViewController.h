#pragma once
// The confirmation of a phone top-up (either provider): the phone number and the amount, and
// the button that starts the top-up the form prepared.
#include <memory>
#include <vector>

#include "trade/services/TelephoneRechargeTrade.h"
#include "ui/trade/ServiceConfirmTableViewController.h"

namespace pos {

class TelephoneRechargeConfirmTableViewController : public ServiceConfirmTableViewController {
public:
    std::shared_ptr<TelephoneRechargeTrade> telephoneRechargeTrade() const { return telephoneRechargeTrade_.lock(); }
    void setTelephoneRechargeTrade(const std::shared_ptr<TelephoneRechargeTrade>& trade) { telephoneRechargeTrade_ = trade; }
    std::string className() const override { return "TelephoneRechargeConfirmTableViewController"; }

protected:
    std::shared_ptr<AbstractTrade> trade() const override { return telephoneRechargeTrade_.lock(); }
    std::vector<Row> rows() const override;
    void forgetTrade() override { telephoneRechargeTrade_.reset(); }

private:
    std::weak_ptr<TelephoneRechargeTrade> telephoneRechargeTrade_;
};

}  // namespace pos
