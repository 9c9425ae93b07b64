// The service response-code tables: each its own object over the base table, codes looked up
// in any case, the replaced entries, and every entry beginning with its code.
#include <gtest/gtest.h>

#include <cctype>

#include "trade/services/CreditRepaymentServerCode.h"
#include "trade/services/TelephoneRecharge1ServerCode.h"
#include "trade/services/TelephoneRecharge2ServerCode.h"

namespace {

// Checks the code tables in two passes: chosen codes against literal texts, then a sweep over
// every entry of the repayment and second recharge tables. The sweep uses lower to look each key
// up in the other case.
std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST(ServiceCodeTables, EachTableAnswersItsOwnTexts) {
    const auto& base = *pos::ServerCode::sharedInstance();
    const auto& repayment = *pos::CreditRepaymentServerCode::sharedInstance();
    const auto& recharge1 = *pos::TelephoneRecharge1ServerCode::sharedInstance();
    const auto& recharge2 = *pos::TelephoneRecharge2ServerCode::sharedInstance();
    struct Case {
        // A reference to the base type lets one list hold different tables without slicing them.
        const pos::ServerCode& table;
        const char* code;
        std::string text;
    };
    // "D1" has one text in the base table and another in the repayment table, while "H1" gets the
    // fallback text from recharge2, so an entry leaking between tables shows up.
    const std::vector<Case> cases = {
        {repayment, "H1", "H1余额不足"},          {repayment, "h1", "H1余额不足"},
        {repayment, "D1", "D1非通兑户"},          {repayment, "D2", "D2账户已关户"},
        {repayment, "00", base.getServerCodeDesc("00")}, {repayment, "ZZ", "其他错误"},
        {recharge2, "00", "00成功收单"},          {recharge2, "s0", "S0充值成功"},
        {recharge2, "SJ", "SJ手机号码不支持"},    {recharge2, "GK", "GK不存在该订单"},
        {recharge2, "GH", "GH加密类型不正确 "},   {recharge2, "ZZ", "其他错误"},
        {recharge2, "H1", "其他错误"},            {base, "D1", "D1卡片DCC交易不支持"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table.getServerCodeDesc(c.code), c.text) << c.code;
    // Separate objects with equal contents; this equality also lets the sweep below leave
    // recharge1 out.
    EXPECT_NE(static_cast<const void*>(&recharge1), static_cast<const void*>(&repayment));
    EXPECT_EQ(recharge1.serverCode(), repayment.serverCode());
}

TEST(ServiceCodeTables, EveryEntryBeginsWithItsCodeAndIsFoundInLowerCase) {
    const auto repayment = pos::CreditRepaymentServerCode::sharedInstance()->serverCode();
    const auto recharge2 = pos::TelephoneRecharge2ServerCode::sharedInstance()->serverCode();
    // Pointers to the two local maps, so the address tells below which table an entry came from.
    for (const auto* table : {&repayment, &recharge2}) {
        for (const auto& [code, text] : *table) {
            EXPECT_TRUE(text.starts_with(code)) << code;
            const auto& shared = table == &repayment
                                     ? static_cast<const pos::ServerCode&>(*pos::CreditRepaymentServerCode::sharedInstance())
                                     : *pos::TelephoneRecharge2ServerCode::sharedInstance();
            // For example, the key "H1" is looked up as "h1" and must still give the text that
            // begins with "H1".
            EXPECT_EQ(shared.getServerCodeDesc(lower(code)), text) << code;
        }
    }
}
