// The fixed-position "pay_msg" of the queries and its reading: fields past the end are
// absent, and the query descriptions say so in words instead of reading past the end.
#include <gtest/gtest.h>

#include "core/TradeError.h"
#include "trade/services/PayMessage.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"

namespace {

// Builds fixed-position query messages by hand and checks how they are cut into fields and turned
// into descriptions. The repayment message is 64 filler characters, a two-character state padded
// to 16, a 30-character paying card, a 20-character credit card and a 12-digit amount, 142 in all.
// The tests go from single fields and separators up to whole descriptions, including messages that
// are too short.
std::string repaymentMessage(const std::string& state) {
    std::string text(64, '0');
    text += state + std::string(14, ' ');
    text += "6222021234567890128           ";  // 30
    text += "4392260012345678    ";            // 20
    text += "000000010000";
    return text;
}

}  // namespace

TEST(PayMessage, FieldsAreReadAtTheirPositionsAndNeverPastTheEnd) {
    const auto message = pos::PayMessage::read("abcdef");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->field(2, 3), "cde");
    EXPECT_EQ(message->field(4, 2), "ef");
    // Position 4 plus length 3 ends at 7, past the six characters. The result is no field at all,
    // not the shortened "ef".
    EXPECT_EQ(message->field(4, 3), std::nullopt);
    // Even an empty field is absent when it starts beyond the end.
    EXPECT_EQ(message->field(7, 0), std::nullopt);
    EXPECT_FALSE(pos::PayMessage::read("中文")) << "a character that did not come as one byte";
}

TEST(PayMessage, SplitNeedsItsSeparator) {
    // A trailing separator produces a final empty part, so "a|2|" gives three parts.
    EXPECT_EQ(pos::PayMessage::read("a|2|")->split('|'), (std::vector<std::string>{"a", "2", ""}));
    EXPECT_EQ(pos::PayMessage::read("|")->split('|'), (std::vector<std::string>{"", ""}));
    // Text without the separator gives no result, not a list with one part.
    EXPECT_EQ(pos::PayMessage::read("a2")->split('|'), std::nullopt);
    EXPECT_EQ(pos::PayMessage::read("")->split('|'), std::nullopt);
}

TEST(PayMessage, RepaymentQueryDescribesItsStateOrSaysItCannotRead) {
    EXPECT_EQ(pos::RepaymentQueryTrade::describePayMessage(repaymentMessage("22")),
              "账号:622202*********0128\n信用卡账号:439226******5678\n还款金额:100.00\n交易处理状态:处理中");
    // An unknown state does not make the message unreadable; the description is still built and
    // ends with words for the state.
    EXPECT_TRUE(pos::RepaymentQueryTrade::describePayMessage(repaymentMessage("99")).ends_with("未知状态"));
    const std::string unreadable = pos::TradeError::getTradeErrorDesc("FF24");
    // One character short of 142, which cuts the amount's last digit. The whole message is then
    // reported as unreadable instead of showing a wrong amount.
    EXPECT_EQ(pos::RepaymentQueryTrade::describePayMessage(repaymentMessage("31").substr(0, 141)), unreadable);
    EXPECT_EQ(pos::RepaymentQueryTrade::describePayMessage(""), unreadable);
}

TEST(PayMessage, TopUpQueryNeedsItsFullLength) {
    std::string text(64, '0');
    // The phone number starts at 64 + 2 + 44 = 110 and takes 13 characters with its padding, and
    // the amount takes the last 12, for 135 in all. The padding stays in the description, and
    // 000000005000 reads as 50.00.
    text += "31" + std::string(44, ' ') + "13800138000  " + "000000005000";
    EXPECT_EQ(pos::TelephoneRechargeQueryTrade::describePayMessage(text),
              "充值手机号:13800138000  \n充值金额:50.00\n交易处理状态:交易成功");
    // Cutting at 100 keeps the state but loses the phone number and the amount, and a state alone
    // is not described.
    EXPECT_EQ(pos::TelephoneRechargeQueryTrade::describePayMessage(text.substr(0, 100)),
              pos::TradeError::getTradeErrorDesc("FF24"));
}
