/*
 * Checks the parsing of a quota text, with entries split at "|" and code and quota split at "_",
 * and the lookups on the resulting table. Product names come from a separate fixed table that does
 * not depend on that text, so knowing a code's name and supporting the code are tested as
 * different questions.
 */
#include "core/MemberShipQuota.h"

#include <gtest/gtest.h>

namespace {

using pos::MemberShipQuota;

TEST(MemberShipQuotaTest, ParsesCodesAndQuotas) {
    MemberShipQuota quota(std::string("0000000001_10|0000000005_100"));
    EXPECT_TRUE(quota.isSupportBusinessCode("0000000001"));
    EXPECT_TRUE(quota.isSupportBusinessCode("0000000005"));
    EXPECT_FALSE(quota.isSupportBusinessCode("0000000008"));
    // Quotas stay text, so "20.00" keeps its decimals.
    EXPECT_EQ(quota.getQuotaForBusinessCode("0000000005"), "100");
    EXPECT_EQ(quota.getQuotaForBusinessCode("0000000008"), std::nullopt);
    EXPECT_EQ(quota.getSupportBussinessCode(), (std::vector<std::string>{"0000000001", "0000000005"}));
}

TEST(MemberShipQuotaTest, QuotaTextEdgeCases) {
    struct Case {
        std::optional<std::string> text;
        MemberShipQuota::Table quotas;
    } cases[] = {
        {std::nullopt, {}},
        {std::string(""), {}},
        {std::string("1500000012_20.00_085_x"), {{"1500000012", "20.00"}}},  // parts after the second ignored
        {std::string("0000000001_10|0000000001_30"), {{"0000000001", "30"}}},  // the later one kept
        {std::string("|0000000001_10||nounderscore|0000000006_50|"), {{"0000000001", "10"}, {"0000000006", "50"}}},
        {std::string("0000000011_"), {{"0000000011", ""}}},
        {std::string("_5"), {{"", "5"}}},
    };
    // Absent and empty text both give an empty table. Entries without an underscore are dropped,
    // but an empty code or an empty quota beside an underscore is kept.
    for (const auto& c : cases) {
        MemberShipQuota quota(c.text);
        EXPECT_EQ(quota.businessCodeQuotaDic(), c.quotas) << c.text.value_or("<absent>");
    }
}

TEST(MemberShipQuotaTest, FixedProductNames) {
    MemberShipQuota quota(std::nullopt);
    EXPECT_EQ(quota.businessCodeNameDic().size(), 9u);
    // Two codes share this name, so a name does not identify one code.
    EXPECT_EQ(quota.getBusinessNameForBusinessCode("0000000011"), "手机充值");
    EXPECT_EQ(quota.getBusinessNameForBusinessCode("0000000006"), "手机充值");
    EXPECT_EQ(quota.getBusinessNameForBusinessCode("0000000001"), "传统交易");
    EXPECT_EQ(quota.getBusinessNameForBusinessCode("1500000012"), "内蒙古出租车");
    EXPECT_EQ(quota.getBusinessNameForBusinessCode("9999999999"), std::nullopt);
    EXPECT_FALSE(quota.isSupportBusinessCode("0000000001"));  // a name is no permission
}

}  // namespace
