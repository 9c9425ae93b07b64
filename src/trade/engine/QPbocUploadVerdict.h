#pragma once
// What a sale the card approved offline is told once its record's upload right after it has
// ended: approved, unless the host has already refused the record for good, in which case
// nothing will ever be collected and the sale is told as that refusal.
#include <string>

#include "core/TradeResult.h"

namespace pos {

class QPbocUploadVerdict {
public:
    static constexpr const char* kApproved = "00";

    // The host's code for the sale: the upload's refusal for good when the upload's result
    // carries one, else kApproved (an upload that failed or was refused for a reason that may
    // pass stays on the reader, to be sent again). An upload whose host answer was read carries
    // that answer's code on either end, success or failure (a reader fault after a refusal for
    // good does not undo it); one that failed before carries a local code, never a host's.
    static std::string saleCode(const TradeResult& upload);
};

}  // namespace pos
