/*
 * Passes a for-good refusal code on to the sale; a missing code is read as empty and gives
 * approval.
 */
#include "trade/engine/QPbocUploadVerdict.h"

#include "trade/engine/RefusedQPbocRecords.h"

namespace pos {

std::string QPbocUploadVerdict::saleCode(const TradeResult& upload) {
    const std::string code = upload.returnCode.value_or("");
    if (RefusedQPbocRecords::refusesForGood(code)) return code;
    return kApproved;
}

}  // namespace pos
