// The line between an offline record's refusals: the five that refuse it for good (the record
// leaves the reader, kept as refused) and every other code the host gives, which may pass
// another time (the record stays to be sent again).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/ServerCode.h"
#include "trade/engine/RefusedQPbocRecords.h"

using pos::RefusedQPbocRecords;

namespace {

// Invalid card number, lost card, stolen card (kept by the acquirer), short of funds, expired.
const std::set<std::string> kForGood = {"14", "41", "43", "51", "54"};

}  // namespace

TEST(RefusedQPbocRecordsTest, EveryHostCodeFallsOnItsSide) {
    const auto table = pos::ServerCode::sharedInstance()->serverCode();
    for (const auto& code : kForGood) ASSERT_TRUE(table.count(code)) << code << " is a host code";
    for (const auto& [code, text] : table) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RefusedQPbocRecords::refusesForGood(code), kForGood.count(code) == 1);
    }
}

// Codes that may pass although their words sound final, and answers outside the table.
TEST(RefusedQPbocRecordsTest, OnlyTheExactCodeRefusesForGood) {
    for (const char* code : {"91", "96", "05", "04", "07", "33", "00", "", "4", "143", " 51", "51 ", "A0", "FFFF"}) {
        EXPECT_FALSE(RefusedQPbocRecords::refusesForGood(code)) << '"' << code << '"';
    }
}
