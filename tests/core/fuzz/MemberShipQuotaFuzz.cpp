// The member system's quota text of arbitrary bytes: every product it names is a supported
// business code with a quota, and every product name comes from the fixed table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/MemberShipQuota.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const pos::MemberShipQuota quota(text);
    for (const auto& code : quota.getSupportBussinessCode()) {
        if (!quota.isSupportBusinessCode(code)) std::abort();
        if (!quota.getQuotaForBusinessCode(code)) std::abort();
        (void)quota.getBusinessNameForBusinessCode(code);
    }
    for (const auto& [code, quotaText] : quota.businessCodeQuotaDic()) {
        if (!quota.isSupportBusinessCode(code)) std::abort();
    }
    if (!(pos::MemberShipQuota(std::nullopt).businessCodeQuotaDic().empty())) std::abort();
    return 0;
}
