/*
 * Splits the quota text into a code-to-quota table and loads the fixed product names into a second
 * table, both in the constructor. Support and quota questions read only the first table and name
 * questions only the second, so a code can have a name without being supported, or a quota without
 * a name.
 */
#include "core/MemberShipQuota.h"

#include <string_view>

namespace pos {

namespace {

struct ProductName {
    const char* businessCode;
    const char* name;
};

// Two codes share the name 手机充值, so a name cannot be turned back into a single code.
constexpr ProductName kProductNames[] = {
    {"0000000001", "传统交易"},
    {"6100000009", "招行理财转账"},
    {"1500000009", "农商行理财转账"},
    {"0000000005", "信用卡还款"},
    {"0000000008", "超级转账"},
    {"0000000006", "手机充值"},
    {"0000000011", "手机充值"},
    {"3400000011", "医药订单"},
    {"1500000012", "内蒙古出租车"},
};

// The parts are views into text and hold only while its characters live. Empty text gives one
// empty part, and "a||b" gives three.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

MemberShipQuota::MemberShipQuota(const std::optional<std::string>& quotaText) {
    for (const auto& product : kProductNames) businessCodeNameDic_[product.businessCode] = product.name;
    if (!quotaText) return;
    for (std::string_view piece : split(*quotaText, '|')) {
        std::vector<std::string_view> parts = split(piece, '_');
        // A piece without "_" carries no quota: it is skipped.
        if (parts.size() < 2) continue;
        // "0000000005_100_7" stores "100" and drops the rest; a code that comes twice keeps its
        // last quota.
        businessCodeQuotaDic_[std::string(parts[0])] = std::string(parts[1]);
    }
}

bool MemberShipQuota::isSupportBusinessCode(const std::string& businessCode) const {
    return businessCodeQuotaDic_.count(businessCode) != 0;
}

std::vector<std::string> MemberShipQuota::getSupportBussinessCode() const {
    std::vector<std::string> codes;
    // Codes come out in the map's ascending order, not in the order of the quota text.
    for (const auto& [code, quota] : businessCodeQuotaDic_) codes.push_back(code);
    return codes;
}

std::optional<std::string> MemberShipQuota::getQuotaForBusinessCode(const std::string& businessCode) const {
    auto found = businessCodeQuotaDic_.find(businessCode);
    if (found == businessCodeQuotaDic_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> MemberShipQuota::getBusinessNameForBusinessCode(const std::string& businessCode) const {
    auto found = businessCodeNameDic_.find(businessCode);
    if (found == businessCodeNameDic_.end()) return std::nullopt;
    return found->second;
}

}  // namespace pos
