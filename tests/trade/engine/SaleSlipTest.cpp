// The sale slip's lines: which pairs a reply leaves out, how values are formatted (amount from
// integer cents, date, time, expiry, masked card, batch and voucher, merchant name wrapped at
// 12), and the signature line or the room to sign by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trade/engine/SaleSlip.h"

using platform::Json;
using pos::KLC_PrintLineStu;
using pos::SaleSlip;

namespace {

// Each call builds a new object, so a test can erase or overwrite keys without touching what
// another test or loop pass sees. The 19-digit card number matters to the expected mask: six
// digits stay in front and four at the end, which leaves nine stars. The amount is 1234 cents,
// printed as RMB 12.34.
Json fullReply() {
    return Json{{"merchant_name", "测试商户"}, {"merchant_id", "898310048990001"},
                {"terminal_id", "10000001"},   {"pan", "6222021234567890128"},
                {"bank_name", "测试银行"},     {"acq_bank_id", "01020000"},
                {"trans_name", "消费"},        {"host_date", "20261212"},
                {"host_time", "193045"},       {"expire_date", "2812"},
                {"lBatchNo", "000017"},        {"RetriRefNum", "123456789012"},
                {"amount", "000000001234"}};
}

// The trace is a plain number here and comes out as the six-digit voucher number 000042.
Json request() { return Json{{"trace", 42}, {"pan", "6222021234567890128"}}; }

// A line that has no text becomes an empty string instead of being skipped, so index i in the
// result is still index i in the lines.
std::vector<std::string> saleSlipTexts(const std::vector<KLC_PrintLineStu>& lines) {
    std::vector<std::string> result;
    for (const auto& line : lines) result.push_back(line.text.value_or(""));
    return result;
}

// The pointer refers into the vector passed in and is good only as long as that vector lives; a
// temporary lasts just to the end of the full expression. Null means that the label is absent or
// is the last line.
const KLC_PrintLineStu* after(const std::vector<KLC_PrintLineStu>& lines, const std::string& label) {
    // Adding one to i, instead of subtracting one from size(), keeps an empty vector from wrapping
    // round to a huge bound.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].text == label) return &lines[i + 1];
    return nullptr;
}

// Compares whole lines, not parts of them: a label has to be given with its exact inner spaces, or
// a check that it is absent passes without proving anything.
bool contains(const std::vector<std::string>& all, const std::string& text) {
    return std::find(all.begin(), all.end(), text) != all.end();
}

}  // namespace

// The signature bytes AB 01 are expected as lower-case hex, ab01, while the feature code 1a2b3c4d
// is expected in upper case on the line after it.
TEST(SaleSlipTest, FullReplyGivesEveryLineInOrderWithItsLayout) {
    const auto lines = SaleSlip::lines(fullReply(), request(), platform::Bytes{0xAB, 0x01}, "1a2b3c4d");
    const std::vector<std::string> expected = {"商户存根",
                                               "持卡人存根",
                                               "logo1",
                                               "商户名(MERCHANT NAME):",
                                               "测试商户",
                                               "商户编码(MERCHANT NO):",
                                               "898310048990001",
                                               "终端编码(TERMINAL NO):   操作号(OPERATOR NO):",
                                               "10000001     0001",
                                               "卡号(CARD NO):",
                                               "622202*********0128",
                                               "发卡机构(ISSUER):        收单机构(ACQUIRE):",
                                               "测试银行     01020000",
                                               "交易类别(TRANS TYPE):",
                                               "消费",
                                               "日期/时间(DATE/TIME):",
                                               "2026/12/12 19:30:45",
                                               "有效期(EXP DATE):",
                                               "28/12",
                                               "批次号(BATCH NO):        凭证号(VOUCHER NO):",
                                               "000017        000042",
                                               "参考号(REFER NO):",
                                               "123456789012",
                                               "金额(AMOUNT):",
                                               "RMB 12.34",
                                               "持卡人签名(CARDHOLDER SIGNATURE):",
                                               "ab01",
                                               "1A2B3C4D",
                                               "本人确认以上交易，同意将其记入本卡账户",
                                               "I ACKNOWLEDGE SATISFATORY RECEIPT OF RELATIVE",
                                               "GOODS SERVICES"};
    // Comparing the whole list catches a missing, extra or moved line at once. The fixed indexes
    // below rest on this order: 0 and 1 are the titles, 2 the logo, 3 and 4 the merchant label and
    // its value.
    EXPECT_EQ(saleSlipTexts(lines), expected);

    // position marks the two copy titles; labels are small, values large, both aligned 1.
    EXPECT_EQ(lines[0].position, 1);
    EXPECT_EQ(lines[1].position, 2);
    for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].position, 0) << i;
    const auto& merchantLabel = lines[3];
    const auto& merchantValue = lines[4];
    EXPECT_EQ(std::tie(merchantLabel.type, merchantLabel.ailg, merchantLabel.zoom), std::make_tuple(0, 1, 0));
    EXPECT_EQ(std::tie(merchantValue.type, merchantValue.ailg, merchantValue.zoom), std::make_tuple(0, 1, 1));
    const auto* amount = after(lines, "金额(AMOUNT):");
    // Stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(std::tie(amount->type, amount->ailg, amount->zoom), std::make_tuple(0, 0, 1));
    const auto* image = after(lines, "持卡人签名(CARDHOLDER SIGNATURE):");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::tie(image->type, image->ailg), std::make_tuple(2, 2));
    EXPECT_EQ(lines[2].ailg, 0);  // logo
}

// Two pairs draw on two reply keys each, and losing one is enough: without acq_bank_id the issuer
// and acquirer pair goes although bank_name is still there, and without host_time the date goes
// too.
TEST(SaleSlipTest, MissingReplyKeyDropsExactlyItsPair) {
    struct Case {
        std::vector<const char*> removed;
        std::vector<const char*> droppedLabels;
    };
    const Case cases[] = {
        {{"merchant_name"}, {"商户名(MERCHANT NAME):"}},
        {{"merchant_id"}, {"商户编码(MERCHANT NO):"}},
        {{"terminal_id"}, {"终端编码(TERMINAL NO):   操作号(OPERATOR NO):"}},
        {{"pan"}, {"卡号(CARD NO):"}},
        {{"acq_bank_id"}, {"发卡机构(ISSUER):        收单机构(ACQUIRE):"}},
        {{"trans_name"}, {"交易类别(TRANS TYPE):"}},
        {{"host_time"}, {"日期/时间(DATE/TIME):"}},
        {{"expire_date"}, {"有效期(EXP DATE):"}},
        {{"lBatchNo"}, {"批次号(BATCH NO):        凭证号(VOUCHER NO):"}},
        {{"RetriRefNum"}, {"参考号(REFER NO):"}},
        {{"amount"}, {"金额(AMOUNT):"}},
    };
    // The baseline is taken with the same absent signature and feature code as the cases, so a
    // difference in size can come only from the erased key.
    const size_t full = SaleSlip::lines(fullReply(), request(), std::nullopt, std::nullopt).size();
    for (const auto& c : cases) {
        Json reply = fullReply();
        for (const char* key : c.removed) reply.erase(key);
        const auto all = saleSlipTexts(SaleSlip::lines(reply, request(), std::nullopt, std::nullopt));
        // A pair is a label and its value, hence two lines for each dropped label. The count shows
        // that nothing else went, and the label check below shows that the right pair did.
        EXPECT_EQ(all.size(), full - 2 * c.droppedLabels.size()) << c.removed.front();
        for (const char* label : c.droppedLabels) EXPECT_FALSE(contains(all, label)) << c.removed.front();
    }
    // The voucher number comes from the request: without its trace the pair goes too.
    const auto noTrace = saleSlipTexts(SaleSlip::lines(fullReply(), Json::object(), std::nullopt, std::nullopt));
    EXPECT_FALSE(contains(noTrace, "批次号(BATCH NO):        凭证号(VOUCHER NO):"));
}

// Cents must not pass through a narrow type: a 32-bit float would round 99999999 to 100000000 and
// print RMB 1000000.00, and twelve nines do not fit a 32-bit integer. One cent checks that both
// the zero before the point and the one after it are kept. The amount may come as a string or as a
// JSON number.
TEST(SaleSlipTest, AmountsAreFormattedFromIntegerCents) {
    const std::pair<Json, std::string> cases[] = {
        {"099999999", "RMB 999999.99"},    {"999999999999", "RMB 9999999999.99"},
        {"000000000001", "RMB 0.01"},      {"000000001234", "RMB 12.34"},
        {Json(99999999), "RMB 999999.99"}, {"12a", "RMB 12a"},  // no amount: shown as it came
    };
    for (const auto& [cents, text] : cases) {
        Json reply = fullReply();
        reply["amount"] = cents;
        const auto lines = SaleSlip::lines(reply, request(), std::nullopt, std::nullopt);
        const auto* value = after(lines, "金额(AMOUNT):");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text, text) << cents.dump();
    }
}

TEST(SaleSlipTest, ValueFormatting) {
    // Merchant names wrap every 12 characters while more follow.
    EXPECT_EQ(saleSlipTexts(SaleSlip::lines(Json{{"merchant_name", std::string(30, 'M')}}, request(), {}, {}))[4],
              std::string(12, 'M') + "\n" + std::string(12, 'M') + "\n" + std::string(6, 'M'));
    // Exactly two full rows: no line break may follow the second, as no characters are left.
    EXPECT_EQ(saleSlipTexts(SaleSlip::lines(Json{{"merchant_name", std::string(24, 'M')}}, request(), {}, {}))[4],
              std::string(12, 'M') + "\n" + std::string(12, 'M'));
    // A card number the mask does not fit leaves an empty value line, which the reader skips.
    EXPECT_EQ(after(SaleSlip::lines(Json{{"pan", "123456"}}, request(), {}, {}), "卡号(CARD NO):")->text, "");
    EXPECT_EQ(SaleSlip::dateTimeText("20261212", "235959"), "2026/12/12 23:59:59");
    // Date and time are formatted separately: a date that is not eight digits long stays as it
    // came, while the time beside it still gets its colons.
    EXPECT_EQ(SaleSlip::dateTimeText("1212", "235959"), "1212 23:59:59");
    EXPECT_EQ(SaleSlip::expiryText("2512"), "25/12");
    // Too short to split into year and month, so it is shown unchanged.
    EXPECT_EQ(SaleSlip::expiryText("25"), "25");
}

// An absent signature and one that is present but holds no bytes must give the same slip.
TEST(SaleSlipTest, WithoutSignatureFiveBlankLinesTakeItsPlace) {
    for (const auto& signature :
         {std::optional<platform::Bytes>{}, std::optional<platform::Bytes>{platform::Bytes{}}}) {
        const auto lines = SaleSlip::lines(fullReply(), request(), signature, "");
        const auto all = saleSlipTexts(lines);
        // The label is printed even without a signature. Its index in the texts also serves for
        // the lines, because the two run in step.
        const auto at = std::find(all.begin(), all.end(), "持卡人签名(CARDHOLDER SIGNATURE):") - all.begin();
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(lines[at + i].text, " ");
            EXPECT_EQ(lines[at + i].type, 0);
            EXPECT_EQ(lines[at + i].ailg, 2);
        }
        // With a signature and a feature code this sentence stands three lines after the label;
        // here it follows the five blanks directly, at six.
        EXPECT_EQ(lines[at + 6].text, "本人确认以上交易，同意将其记入本卡账户");  // no feature code line
    }
}
