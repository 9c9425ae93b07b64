#pragma once
// The lines of the void and refund slip as the reader prints them. Unlike the sale slip every
// label is printed; a value the reply lacks prints as an empty line, which the reader skips.
// Card number, batch, amount and date are the host's, the voucher number the request's trace.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"
#include "reader/command/KLC_PrintLineStu.h"

namespace pos {

class VoidSlip {
public:
    // `reply` is the decoded host reply, `request` the request as sent; `signature` is the
    // colour-reversed JBIG data and `featureCode` the first 8 hexadecimal digits of the
    // request MAC.
    static std::vector<KLC_PrintLineStu> lines(const platform::Json& reply, const platform::Json& request,
                                               const std::optional<platform::Bytes>& signature,
                                               const std::optional<std::string>& featureCode);
};

}  // namespace pos
