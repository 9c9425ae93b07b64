// Reading the member system's trade list answers for the records screen: the header's count
// and totals, whatever form the numbers come in.
#include <gtest/gtest.h>

#include "ui/trade/TradsAnswer.h"

using platform::Json;
using pos::TradsAnswer;

// Checks how an answer of the member system becomes the header lines and the growing list of
// records. The header reads each count and total leniently, so a bad value shows as zero. takePage
// works on one Listing handed from call to call, in page order: the first page is taken with the
// flag false and later ones with true, when rows repeated from the end of the list are dropped.
TEST(TradsAnswerTest, CountsReadAsTextOrNumberAndNeverNegative) {
    // Texts and numbers meet their limits differently. A text is read for at most nine digits, so
    // "2147483648" gives 214748364, while a number that is negative, fractional or above
    // 2147483647 counts as 0. 4294967306 is 2^32 + 10, whose low 32 bits alone would read as 10.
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
        // The same value goes in as the overall count and as the sale count, so both are held to
        // one way of reading.
        const Json answer{{"count", count}, {"model", {{"xfcount", count}}}};
        const TradsAnswer::Header header = TradsAnswer::header(answer);
        EXPECT_EQ(header.count, expected) << count.dump();
        EXPECT_EQ(header.sale, "消费 : " + std::to_string(expected) + " 笔,共 0.00 元") << count.dump();
    }
}

TEST(TradsAnswerTest, HeaderLinesShowEachKindOfTradeInYuan) {
    // Texts and numbers are mixed on purpose: the number 20.5 shows as 20.50, the text "5.005"
    // rounds to 5.01, and the count "x" becomes 0 without spoiling its line.
    const Json answer{{"count", "6"},
                      {"model", {{"xfcount", "4"}, {"xfamount", "1000038.49"}, {"cxcount", 1}, {"cxamount", 20.5},
                                 {"thcount", "x"}, {"thamount", "5.005"}}}};
    const TradsAnswer::Header header = TradsAnswer::header(answer);
    EXPECT_EQ(header.count, 6);
    EXPECT_EQ(header.sale, "消费 : 4 笔,共 1000038.49 元");
    EXPECT_EQ(header.voided, "消费撤销 : 1 笔,共 20.50 元");
    EXPECT_EQ(header.refund, "退货 : 0 笔,共 5.01 元");

    // Here the model is a text where an object is expected; the lines still come out, with zeros.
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
    // A trade booked between the two requests raises the count to 13 and pushes 000011 onto page
    // two. It is skipped there, so three records are listed and not four.
    TradsAnswer::takePage(listing, 2, true, Json{{"count", 13}, {"rows", {row("000011"), row("000010")}}});
    ASSERT_EQ(listing.records.size(), 3u);
    EXPECT_EQ(listing.records[2].transNo, "000010");
    EXPECT_EQ(listing.page, 2);
    // An empty page ends the paging even though the count promises more, and the page number stays
    // at the last page that brought rows.
    TradsAnswer::takePage(listing, 3, true, Json{{"count", 13}, {"rows", Json::array()}});
    EXPECT_EQ(listing.page, 2);
    EXPECT_FALSE(listing.hasNextPage);
}

// Only the rows a newly booked trade moved onto the next page are left out: every other row
// is listed, even one that lacks every key or looks like a row listed before it.
TEST(TradsAnswerTest, NextPageListsEveryRowButThoseMovedDownFromTheLastPage) {
    auto row = [](const char* trace, const char* reference = "") {
        return Json{{"transNo", trace}, {"sysTraceNum", reference}, {"transDate", "2026-12-14"},
                    {"transTime", "10:00:00"}, {"transType", "消费"}};
    };
    const Json empty = Json::object();
    // The start of the new page is dropped only where it repeats, as an unbroken run, the end of
    // the list. After 12, 11 a page of 12, 10 is kept whole, because the list ends in 11; a page
    // of 12, 11, 10 loses its first two rows. Rows without a trace number cannot be told apart, so
    // they are never taken for repeats.
    const struct {
        const char* name;
        Json first, next;
        std::vector<std::string> listed;  // trace numbers, in order
    } cases[] = {
        {"rows lacking every key", Json::array({row("000012")}), Json::array({empty, row("000011"), empty}),
         {"000012", "", "000011", ""}},
        {"a keyless row ends one page and begins the next", Json::array({row("000012"), empty}),
         Json::array({empty, empty}), {"000012", "", "", ""}},
        {"alike rows of one page", Json::array({row("000012")}), Json::array({row("000011"), row("000011")}),
         {"000012", "000011", "000011"}},
        {"a row like one listed before the last", Json::array({row("000012"), row("000011")}),
         Json::array({row("000012"), row("000010")}), {"000012", "000011", "000012", "000010"}},
        {"rows with a date but no number", Json::array({row("")}), Json::array({row("")}), {"", ""}},
        {"one trade booked", Json::array({row("000012"), row("000011")}),
         Json::array({row("000011"), row("000010")}), {"000012", "000011", "000010"}},
        {"two trades booked", Json::array({row("000012"), row("000011", "ref11")}),
         Json::array({row("000012"), row("000011", "ref11"), row("000010")}), {"000012", "000011", "000010"}},
        {"the page asked again", Json::array({row("000012"), row("000011")}),
         Json::array({row("000012"), row("000011")}), {"000012", "000011"}},
    };
    for (const auto& c : cases) {
        TradsAnswer::Listing listing;
        TradsAnswer::takePage(listing, 1, false, Json{{"count", 30}, {"rows", c.first}});
        TradsAnswer::takePage(listing, 2, true, Json{{"count", 30}, {"rows", c.next}});
        std::vector<std::string> listed;
        for (const auto& record : listing.records) listed.push_back(record.transNo);
        EXPECT_EQ(listed, c.listed) << c.name;
        // The page counts as taken even when all its rows were repeats, as when a page is asked
        // for again.
        EXPECT_EQ(listing.page, 2) << c.name;
    }
}
