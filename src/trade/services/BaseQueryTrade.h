#pragma once
// A query for the outcome of an earlier service trade, named by its trace number and date:
// no card, one request after the reader's date, the reply's MAC checked, the connection
// closed, and a result each service words in its own subclass.
#include <cstdint>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class BaseQueryTrade : public AbstractTrade {
public:
    int32_t oldTrace = 0;
    std::string oldDate;  // yyyyMMdd
    std::string businessCode;

    void processGetDateTime(const KLC_DateTime& dateTime) override;
    // Builds the request bytes; false when the trade has failed.
    [[nodiscard]] virtual bool prepareData();
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;

protected:
    BaseQueryTrade();
    // The common part of the result (the description and code are the subclass's).
    TradeResult queryResult(const char* typeName, int32_t resultType) const;
    void postQueryFailure(const std::string& code, const char* typeName, int32_t resultType);
};

}  // namespace pos
