// test-labels: threads
// The slip reprint: the duplicate slip's lines built from a trade-list record, and the
// reprint on the emulated reader: printed, no printer, paper out given up or reloaded.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/PrintInfoTrade.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

// Every field is filled, so a test can reset or change just the one it is about and see what that
// does to the slip.
pos::PrintInfo pastSale() {
    pos::PrintInfo info;
    info.acqInsIdCd = "48020000";
    info.amount = "999999.99";
    info.authno = "123456";
    info.bankName = "测试银行";
    info.dateExpr = "2812";
    info.mchtCd = "898100012340001";
    info.pan = "6222021234567890128";
    info.partno = "1";
    info.sysTraceNum = "000000000042";
    info.termCd = "10000001";
    info.transDate = "2014-05-06";
    info.transNo = "42";
    info.transTime = "12:34:56";
    info.transType = "消费";
    return info;
}

// A line without text becomes an empty string instead of being dropped, so index i here is still
// line i of the slip.
std::vector<std::string> texts(const std::vector<pos::KLC_PrintLineStu>& lines) {
    std::vector<std::string> all;
    for (const auto& line : lines) all.push_back(line.text.value_or(""));
    return all;
}

// The indexes hold only for a full record with a merchant name. Titles and values come in pairs,
// so a missing value takes two lines away and moves everything below it up by two.
TEST(PrintInfoSlipTest, FullRecordGivesTheThirtyThreeLinesOfTheDuplicate) {
    const auto lines = pos::PrintInfoTrade::lines(pastSale(), std::string("测试商户"));
    ASSERT_EQ(lines.size(), 33u);
    const auto all = texts(lines);
    EXPECT_EQ(lines[0].position, 1);
    EXPECT_EQ(lines[1].position, 2);
    EXPECT_EQ(all[2], "logo1");
    EXPECT_EQ(all[4], "测试商户");
    EXPECT_EQ(all[8], "10000001     0001");
    // The first six and last four of the 19 digits stay, and the nine between them become
    // asterisks: 6 + 9 + 4 = 19.
    EXPECT_EQ(all[10], "622202*********0128") << "the card number is masked as on the sale slip";
    EXPECT_EQ(all[12], "测试银行     48020000");
    EXPECT_EQ(all[16], "2014/05/06 12:34:56");
    EXPECT_EQ(all[18], "000001        000042");
    EXPECT_EQ(all[20], "000000000042");
    EXPECT_EQ(all[22], "RMB 999999.99") << "no floating point on the way";
    EXPECT_EQ(lines[22].ailg, 0);
    EXPECT_EQ(lines[22].zoom, 1);
    EXPECT_EQ(all[23], "重打印凭证(DUPLICATED)");
    for (size_t i = 25; i < 30; ++i) EXPECT_EQ(all[i], " ");
    EXPECT_EQ(all[32], "GOODS SERVICES");
    for (const auto& line : lines) EXPECT_EQ(line.type, 0);
}

TEST(PrintInfoSlipTest, AmountsAndMissingFields) {
    // The yuan text is padded to two decimals: "12.5" gains one zero, "7" gains the point and two,
    // and "0.01" keeps its leading zero.
    const std::pair<const char*, const char*> amounts[] = {
        {"12.5", "RMB 12.50"}, {"0.01", "RMB 0.01"}, {"999999.99", "RMB 999999.99"}, {"7", "RMB 7.00"}};
    for (const auto& [yuan, printed] : amounts) {
        auto info = pastSale();
        info.amount = yuan;
        // The amount is at 20 here and at 22 on the full slip, because without a merchant name its
        // title and value are both left out above it.
        EXPECT_EQ(texts(pos::PrintInfoTrade::lines(info, std::nullopt))[20], printed) << yuan;
    }

    auto partial = pastSale();
    // Only one half of each pair is removed: the date and the bank name are still set. The whole
    // pair must go all the same, so the count is 33 - 2 (merchant name) - 2 (issuer) - 2 (date) =
    // 27.
    partial.transTime.reset();
    partial.acqInsIdCd.reset();
    const auto all = texts(pos::PrintInfoTrade::lines(partial, std::nullopt));
    EXPECT_EQ(all.size(), 27u);  // no merchant name, no issuer pair, no date pair
    EXPECT_EQ(all[3], "商户编码(MERCHANT NO):");
    for (const auto& text : all) {
        EXPECT_NE(text, "日期/时间(DATE/TIME):");
        EXPECT_NE(text, "发卡机构(ISSUER):        收单机构(ACQUIRE):");
    }
}

class PrintInfoTradeTest : public trade_test::SignedInHostSuite {
protected:
    std::shared_ptr<pos::PrintInfoTrade> reprint() {
        auto trade = configured(Offline<pos::PrintInfoTrade>::make());
        trade->reprinterInfo = pastSale();
        return trade;
    }
};

TEST_F(PrintInfoTradeTest, ReprintPrintsTheDuplicateAndReportsAnEmptyResult) {
    // The print count lives in a shared instance, so the test sets it itself instead of relying on
    // what an earlier test left there.
    pos::GlobleData::sharedInstance()->setPrintCount(2);
    const int connections = host->trade().connectionCount();
    const size_t slipsBefore = handler->printedSlips().size();
    const Report report = run(reprint());
    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_EQ(report.result, pos::TradeResult{});
    const auto slips = handler->printedSlips();
    ASSERT_EQ(slips.size(), slipsBefore + 2) << "two copies";
    ASSERT_EQ(slips.back().size(), 33u);
    EXPECT_EQ(slips.back()[23].text, "重打印凭证(DUPLICATED)");
    EXPECT_EQ(slips.back()[22].text, "RMB 999999.99");
    EXPECT_EQ(host->trade().connectionCount(), connections) << "the reprint never talks to the host";
}

TEST_F(PrintInfoTradeTest, ReaderWithoutPrinterFailsWithFF36) {
    sim::ReaderCommandHandler::Config config;
    // Only the printer bit is cleared and the other capabilities stay. The cast is needed because
    // ~ promotes its operand to int.
    config.capabilities &= static_cast<uint8_t>(~sim::ReaderCommandHandler::kPrinterBit);
    useReader(config);
    const Report report = run(reprint());
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, "FF36");
    EXPECT_EQ(report.result.resultDescription, "终端不支持重打印[FF36]");
    // The trade must give up before any 0x0B command reaches the reader.
    EXPECT_TRUE(handler->commandsOf(0x0B).empty());
}

TEST_F(PrintInfoTradeTest, PaperOutThenGivingUpFailsWithFF20) {
    handler->paperOutAtCopy(1);
    screen->putPaper = test::ScriptedPromptAnswerer::Reply::Cancel;
    const Report report = run(reprint());
    // Paper is put back before the checks, so the emulated reader is not left empty whatever they
    // find.
    handler->setPaperOut(false);
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, "FF20");
    EXPECT_EQ(report.result.resultDescription, "用户取消[FF20]");
}

TEST_F(PrintInfoTradeTest, PaperOutThenReloadPrintsTheWholeSlipAndSucceeds) {
    pos::GlobleData::sharedInstance()->setPrintCount(2);
    const size_t slipsBefore = handler->printedSlips().size();
    handler->paperOutAtCopy(2);
    // With no scripted answer the trade stays at the prompt, which lets the test look at it there
    // and then play the operator.
    screen->putPaper = test::ScriptedPromptAnswerer::Reply::Silent;
    auto trade = reprint();
    bool succeeded = false;
    trade->onTradeSuccess = [&](const pos::TradeResult&) { succeeded = true; };
    // The trade is started directly because it has to be met halfway, at the paper prompt, and not
    // at its end.
    trade->start();
    ASSERT_TRUE(trade_test::runUntil([&] { return screen->has("putPaper"); }));
    EXPECT_FALSE(succeeded);
    // Paper must be back before didPutPaper resumes the trade, or the printing would find the
    // reader empty again.
    handler->setPaperOut(false);
    trade->didPutPaper();
    ASSERT_TRUE(trade_test::runUntil([&] { return succeeded; }));
    // The first copy before paper ran out, then both copies again from the first.
    EXPECT_EQ(handler->printedSlips().size(), slipsBefore + 3);
}

}  // namespace
