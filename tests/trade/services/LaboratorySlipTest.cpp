// The laboratory payment's slip: every label whatever the reply lacks, and the order number
// between the expiry date and the batch line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trade/services/RazazUdoTrade.h"

using platform::Json;

namespace {

// Builds a complete host reply and feeds it to the static slip builder with one field removed per
// round, so the slip's fixed layout is tested without a reader or a host. The resulting lines are
// flattened to plain texts, filtered down to the known labels and compared with the expected list.
// Positions around the order number are then checked by offset from its label.
Json laboratoryReply() {
    return Json{{"merchant_name", "测试商户"}, {"merchant_id", "898310048990001"},
                {"terminal_id", "10000001"},   {"pan", "6222021234567890128"},
                {"bank_name", "测试银行"},     {"acq_bank_id", "01020000"},
                {"trans_name", "消费"},        {"host_date", "20261212"},
                {"host_time", "193045"},       {"expire_date", "2812"},
                {"lBatchNo", "000017"},        {"RetriRefNum", "123456789012"},
                {"amount", "000000008800"}};
}

// Matched against whole lines, so the runs of spaces inside the two-column labels count. The
// sequence is the printing order, and the comparison below relies on it.
const std::vector<std::string> kLabels = {"商户名(MERCHANT NAME):",
                                          "商户编码(MERCHANT NO):",
                                          "终端编码(TERMINAL NO):   操作号(OPERATOR NO):",
                                          "卡号(CARD NO):",
                                          "发卡机构(ISSUER):        收单机构(ACQUIRE):",
                                          "交易类别(TRANS TYPE):",
                                          "日期/时间(DATE/TIME):",
                                          "有效期(EXP DATE):",
                                          "订单号(ORDER NUMBER):",
                                          "批次号(BATCH NO):        凭证号(VOUCHER NO):",
                                          "参考号(REFER NO):",
                                          "金额(AMOUNT):"};

// A line without text becomes an empty string instead of being skipped, so every slip line keeps
// its index and the offsets in the test stay meaningful.
std::vector<std::string> laboratorySlipTexts(const Json& reply) {
    const auto lines = pos::RazazUdoTrade::slipLines(reply, Json{{"trace", 42}}, std::nullopt, std::nullopt,
                                                     "i2026121219304512345000123");
    std::vector<std::string> texts;
    for (const auto& line : lines) texts.push_back(line.text.value_or(""));
    return texts;
}

}  // namespace

TEST(LaboratorySlipTest, EveryLabelInItsPlaceWhateverTheReplyLacks) {
    for (const char* missing : {"", "merchant_name", "lBatchNo", "expire_date", "amount"}) {
        SCOPED_TRACE(missing);
        // Rebuilt for each round, so no more than one field is missing at a time.
        Json reply = laboratoryReply();
        reply.erase(missing);
        const auto texts = laboratorySlipTexts(reply);
        std::vector<std::string> labels;
        // The filter keeps slip order and duplicates, so one equality catches a label that is
        // lost, printed twice or moved.
        std::copy_if(texts.begin(), texts.end(), std::back_inserter(labels), [](const std::string& text) {
            return std::find(kLabels.begin(), kLabels.end(), text) != kLabels.end();
        });
        EXPECT_EQ(labels, kLabels) << "each label once, in order";
        const auto order = std::find(texts.begin(), texts.end(), "订单号(ORDER NUMBER):");
        ASSERT_NE(order, texts.end());
        // Two back, because the expiry value has its own line between its label and this one. The
        // offset also holds in the round without expire_date, so a missing value must still take
        // up its line.
        EXPECT_EQ(*(order - 2), "有效期(EXP DATE):");
        EXPECT_EQ(*(order + 1), "i2026121219304512345000123");
        EXPECT_EQ(*(order + 2), "批次号(BATCH NO):        凭证号(VOUCHER NO):");
        EXPECT_EQ(texts.back(), "GOODS SERVICES");
    }
}
