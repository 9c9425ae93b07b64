#pragma once
// The operator's products (10-digit business codes) and each one's quota text, parsed from
// the member system's quota text "code_quota|code_quota|...", with the fixed product names.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pos {

class MemberShipQuota {
public:
    using Table = std::map<std::string, std::string>;

    // An absent quota text gives an empty quota table (no product supported).
    explicit MemberShipQuota(const std::optional<std::string>& quotaText);

    bool isSupportBusinessCode(const std::string& businessCode) const;
    std::vector<std::string> getSupportBussinessCode() const;
    std::optional<std::string> getQuotaForBusinessCode(const std::string& businessCode) const;
    std::optional<std::string> getBusinessNameForBusinessCode(const std::string& businessCode) const;

    const Table& businessCodeNameDic() const { return businessCodeNameDic_; }
    void setBusinessCodeNameDic(Table table) { businessCodeNameDic_ = std::move(table); }
    const Table& businessCodeQuotaDic() const { return businessCodeQuotaDic_; }
    void setBusinessCodeQuotaDic(Table table) { businessCodeQuotaDic_ = std::move(table); }

    bool operator==(const MemberShipQuota&) const = default;

private:
    Table businessCodeNameDic_;
    Table businessCodeQuotaDic_;
};

}  // namespace pos
