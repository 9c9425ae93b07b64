#pragma once
// The request keys the service trades send before their own: for a paid service (transfers,
// repayment) the receipt number, the entry mode, the business code, the amount and the constant
// keys; for a query the earlier trade it asks for. The trade takes its trace and batch itself.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

class ServiceRequest {
public:
    // The keys of a paid service but its trace and batch, which the trade takes itself after
    // them (so that a trace that cannot be kept fails with its own code). False when the amount
    // is no amount.
    [[nodiscard]] static bool putPaidKeys(platform::Json& request, const std::optional<std::string>& telephone,
                                          int32_t cardType, const std::optional<std::string>& businessCode,
                                          const std::optional<std::string>& yuan, const std::string& location);
    // The keys of a query for an earlier trade but its trace and batch: "amount" of zeros, its
    // "date" and "old_trace", and the business code.
    static void putQueryKeys(platform::Json& request, const std::string& oldDate, int32_t oldTrace,
                             const std::optional<std::string>& businessCode);
};

}  // namespace pos
