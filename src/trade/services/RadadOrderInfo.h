#pragma once
// A paid medical-laboratory order: identifiers, order number and type, the payment and the
// laboratory's data.
#include <optional>
#include <string>

#include "trade/services/RadAdAdditionData.h"
#include "trade/services/RadAdPayInfo.h"

namespace pos {

struct RadadOrderInfo {
    std::optional<std::string> merchant_id, terminal_id, order_type, order_no;
    RadAdPayInfo pay_info;
    RadAdAdditionData addtnl_data;
    std::optional<std::string> sys_serial, resp_code, sign_code;
};

}  // namespace pos
