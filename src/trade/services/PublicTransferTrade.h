#pragma once
// The card-to-account transfer (923): the card-to-card transfer's road with a remark in place
// of the payee; an empty remark sends the payer's phone number.
#include <memory>
#include <string>

#include "trade/services/PrivateTransferTrade.h"

namespace pos {

class PublicTransferTrade : public PrivateTransferTrade {
public:
    static constexpr int32_t kTradeType = 923;
    static constexpr const char* kTypeName = "超级转账(对公转账)";

    static std::shared_ptr<PublicTransferTrade> make();

    std::string remark;

protected:
    PublicTransferTrade();
    const char* typeName() const override { return kTypeName; }
    void putPayeeKeys() override {}
    void putRemarkKeys() override;
};

}  // namespace pos
