#pragma once
// The laboratory bill the service tests pay: 88.00 for one test order, as its form fills it.
#include "trade/services/RazazUdoTrade.h"

namespace service_test {

inline void fillLaboratoryOrder(pos::RazazUdoTrade& trade) {
    trade.amount = "88.00";
    trade.codeType = "标准条码";
    trade.codeNum = "SC-001";
    trade.consumerName = "王五";
    trade.clientName = "赵六";
    trade.hosName = "第一医院";
}

}  // namespace service_test
