// Reading the member system's trade list answers for the records screen: the header's count
// and totals, whatever form the numbers come in.
#include <gtest/gtest.h>

#include "ui/trade/TradsAnswer.h"

using platform::Json;
using pos::TradsAnswer;

TEST(TradsAnswerTest, CountsReadAsTextOrNumberAndNeverNegative) {
    const std::pair<Json, int> cases[] = {
        {12, 12},
        {"12", 12},
        {"000012", 12},
        {Json(), 0},
        {12.5, 0},
        {-5, 0},
        {Json(2147483647), 2147483647},
        {Json(int64_t{2147483648}), 0},
        {Json(int64_t{4294967306}), 0},  // once read as 10
        {Json(uint64_t{18446744073709551615u}), 0},
        {"2147483648", 214748364},  // once read as a negative number
        {"99999999999", 999999999},
    };
    for (const auto& [count, expected] : cases) {
        const Json answer{{"count", count}, {"model", {{"xfcount", count}}}};
        const TradsAnswer::Header header = TradsAnswer::header(answer);
        EXPECT_EQ(header.count, expected) << count.dump();
        EXPECT_EQ(header.sale, "消费 : " + std::to_string(expected) + " 笔,共 0.00 元") << count.dump();
    }
}

TEST(TradsAnswerTest, HeaderLinesShowEachKindOfTradeInYuan) {
    const Json answer{{"count", "6"},
                      {"model", {{"xfcount", "4"}, {"xfamount", "1000038.49"}, {"cxcount", 1}, {"cxamount", 20.5},
                                 {"thcount", "x"}, {"thamount", "5.005"}}}};
    const TradsAnswer::Header header = TradsAnswer::header(answer);
    EXPECT_EQ(header.count, 6);
    EXPECT_EQ(header.sale, "消费 : 4 笔,共 1000038.49 元");
    EXPECT_EQ(header.voided, "消费撤销 : 1 笔,共 20.50 元");
    EXPECT_EQ(header.refund, "退货 : 0 笔,共 5.01 元");

    const TradsAnswer::Header bare = TradsAnswer::header(Json{{"model", "none"}});
    EXPECT_EQ(bare.count, 0);
    EXPECT_EQ(bare.refund, "退货 : 0 笔,共 0.00 元");
}

TEST(TradsAnswerTest, NextPageSkipsRowsAlreadyListed) {
    auto row = [](const char* trace) {
        return Json{{"transNo", trace}, {"transDate", "2026-12-14"}, {"transTime", "10:00:00"}, {"transType", "消费"}};
    };
    TradsAnswer::Listing listing;
    TradsAnswer::takePage(listing, 1, false, Json{{"count", 12}, {"rows", {row("000012"), row("000011")}}});
    EXPECT_TRUE(listing.hasNextPage);
    TradsAnswer::takePage(listing, 2, true, Json{{"count", 13}, {"rows", {row("000011"), row("000010")}}});
    ASSERT_EQ(listing.records.size(), 3u);
    EXPECT_EQ(listing.records[2].transNo, "000010");
    EXPECT_EQ(listing.page, 2);
    TradsAnswer::takePage(listing, 3, true, Json{{"count", 13}, {"rows", Json::array()}});
    EXPECT_EQ(listing.page, 2);
    EXPECT_FALSE(listing.hasNextPage);
}
