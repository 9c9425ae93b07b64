#pragma once
// The taxi fare screen of the metered product: the fixed-rate screen with its own product
// and trade type.
#include <string>

#include "ui/trade/taxi/MongoTexiViewController.h"

namespace pos {

class MetroTexiViewController : public MongoTexiViewController {
public:
    static constexpr const char* kScene = "MetroTexiViewController";

    void viewDidLoad() override;
    std::string className() const override { return "MetroTexiViewController"; }
    std::string businessCode() const override { return "5000000012"; }
    int32_t tradeType() const override { return TexiTrade::kTradeTypeMeter; }
    std::string screenTitle() const override { return "出租车(计价器)"; }
};

}  // namespace pos
