#pragma once
// Phone top-up through the second provider (918): the first provider's trade with the second
// provider's code table.
#include <memory>

#include "trade/services/TelephoneRechargeTrade.h"

namespace pos {

class TelephoneRecharge2Trade : public TelephoneRechargeTrade {
public:
    static constexpr int32_t kTradeType = 918;
    static constexpr const char* kBusinessCode = "0000000011";

    static std::shared_ptr<TelephoneRecharge2Trade> make();

protected:
    TelephoneRecharge2Trade();
    const ServerCode& codeTable() const override;
};

}  // namespace pos
