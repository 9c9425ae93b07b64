// Filling a trade record from a row of the member system's trade list, and reading its
// amount once into whole cents.
#include <gtest/gtest.h>

#include "ui/trade/TraceRecord.h"

using pos::TraceRecord;
using platform::Json;

// Checks both halves of a trade record: fromRow copies a JSON row into texts and flags, and the
// amount and trace methods later read numbers out of those texts. Copying puts up with missing
// keys, wrong types and even a row that is not an object, leaving empty values behind. Amounts
// become whole cents, so large sums stay exact. The tests share no state; each builds its own
// records.
TEST(TraceRecordTest, EveryKeyOfARowLandsInItsField) {
    Json row{{"acqInsIdCd", "01020000"}, {"amount", "12.50"}, {"auth", "123456"}, {"bankName", "工商银行"},
             {"dateExpr", "2812"}, {"inpan", "13900000002"}, {"mchtCd", "898100000000001"}, {"openQuash", "1"},
             {"openQuery", "1"}, {"openRevoke", "1"}, {"pan", "622202******1234"}, {"partno", "000001"},
             {"serviceCode", "0000000006"}, {"sysTraceNum", "261212000024"}, {"termCd", "10000001"},
             {"transDate", "2026-12-12"}, {"transNo", "000024"}, {"transState", "00"}, {"transTime", "16:40:00"},
             {"transType", "话费充值"}};
    TraceRecord r = TraceRecord::fromRow(row);
    EXPECT_EQ(r.acqInsIdCd, "01020000");
    EXPECT_EQ(r.amount, "12.50");
    // This is the one field whose key has another name: "auth" fills authno, and a key called
    // "authno" is ignored.
    EXPECT_EQ(r.authno, "123456");
    EXPECT_EQ(r.bankName, "工商银行");
    EXPECT_EQ(r.dateExpr, "2812");
    EXPECT_EQ(r.inpan, "13900000002");
    EXPECT_EQ(r.mchtCd, "898100000000001");
    EXPECT_TRUE(r.openQuash && r.openQuery && r.openRevoke);
    EXPECT_EQ(r.pan, "622202******1234");
    EXPECT_EQ(r.partno, "000001");
    EXPECT_EQ(r.serviceCode, "0000000006");
    EXPECT_EQ(r.sysTraceNum, "261212000024");
    EXPECT_EQ(r.termCd, "10000001");
    EXPECT_EQ(r.transDate, "2026-12-12");
    EXPECT_EQ(r.transNo, "000024");
    EXPECT_EQ(r.transState, "00");
    EXPECT_EQ(r.transTime, "16:40:00");
    EXPECT_EQ(r.transType, "话费充值");
    // The selection mark is no part of the row and starts out clear.
    EXPECT_FALSE(r.isSeclect);
}

TEST(TraceRecordTest, MissingOrOddKeysLeaveEmptyTextsAndClearFlags) {
    TraceRecord bare = TraceRecord::fromRow(Json::object());
    EXPECT_EQ(bare.amount, "");
    EXPECT_EQ(bare.transType, "");
    EXPECT_FALSE(bare.openQuash || bare.openQuery || bare.openRevoke);
    // Not even an object: still an empty record.
    EXPECT_EQ(TraceRecord::fromRow(Json::array({1, 2})).transNo, "");

    // The authorisation number comes from "auth" only.
    EXPECT_EQ(TraceRecord::fromRow(Json{{"authno", "999999"}}).authno, "");

    // Only the text "1" sets a flag. The number 1, true, "11" and " 1" all leave it clear, so
    // permission to void, query or refund is not given by a near miss.
    const Json flags[] = {"0", "true", true, 1, "11", " 1", nullptr};
    for (const auto& value : flags) {
        TraceRecord r = TraceRecord::fromRow(Json{{"openQuash", value}, {"openQuery", value}, {"openRevoke", value}});
        EXPECT_FALSE(r.openQuash || r.openQuery || r.openRevoke) << value;
    }
    // A number where a text is expected keeps its text; null or a list is no value.
    EXPECT_EQ(TraceRecord::fromRow(Json{{"amount", 12.5}}).amount, "12.5");
    EXPECT_EQ(TraceRecord::fromRow(Json{{"amount", nullptr}, {"pan", Json::array()}}).pan, "");
}

TEST(TraceRecordTest, AmountIsReadOnceIntoWholeCents) {
    struct Case {
        const char* amount;
        std::optional<int64_t> cents;
        const char* yuan;
    };
    // Further decimals are rounded half up: 20.499 is 2049.9 cents and gives 2050, while 0.001
    // gives 0. The largest amount read is 9999999999.99. Signs, commas, spaces and a lone point
    // are refused, not skipped. An unreadable amount also shows as 0.00, so only amountCents tells
    // it from a true zero.
    const Case cases[] = {
        {"999999.99", 99999999, "999999.99"},  // a float would make it 1000000.00
        {"12", 1200, "12.00"},
        {"12.5", 1250, "12.50"},
        {"0.01", 1, "0.01"},
        {"0.001", 0, "0.00"},
        {"0.005", 1, "0.01"},
        {"20.499", 2050, "20.50"},
        {"9999999999.99", 999999999999, "9999999999.99"},
        {"10000000000.00", std::nullopt, "0.00"},
        {"", std::nullopt, "0.00"},
        {".", std::nullopt, "0.00"},
        {"1.2.3", std::nullopt, "0.00"},
        {"-5.00", std::nullopt, "0.00"},
        {"12,00", std::nullopt, "0.00"},
        {" 1", std::nullopt, "0.00"},
    };
    for (const auto& c : cases) {
        TraceRecord r;
        r.amount = c.amount;
        EXPECT_EQ(r.amountCents(), c.cents) << c.amount;
        EXPECT_EQ(r.amountYuan(), c.yuan) << c.amount;
    }
}

// A refund may take what the member system says is left of the sale, never more than the sale;
// a row that says nothing, or nothing that reads, leaves the sale's amount.
TEST(TraceRecordTest, RefundableAmountIsWhatIsLeftAndNeverAboveTheSale) {
    struct Case {
        const char* refundable;
        int64_t cents;
        const char* yuan;
    };
    // "0.00" is a real answer, nothing left to refund, and does not fall back to the sale. "12.31"
    // is cut to the sale's 12.30, and a negative or unreadable text gives the full sale.
    const Case cases[] = {
        {nullptr, 1230, "12.30"}, {"7.30", 730, "7.30"}, {"0.00", 0, "0.00"},    {"12.30", 1230, "12.30"},
        {"12.31", 1230, "12.30"}, {"abc", 1230, "12.30"}, {"-1", 1230, "12.30"}, {"", 1230, "12.30"},
    };
    for (const auto& c : cases) {
        Json row{{"amount", "12.30"}};
        // A null pointer leaves the key out of the row, which is a different case from an empty
        // text.
        if (c.refundable) row["refundableAmount"] = c.refundable;
        TraceRecord r = TraceRecord::fromRow(row);
        EXPECT_EQ(r.refundableCents(), c.cents) << (c.refundable ? c.refundable : "(none)");
        EXPECT_EQ(r.refundableYuan(), c.yuan) << (c.refundable ? c.refundable : "(none)");
    }
}

TEST(TraceRecordTest, TraceNumberDropsLeadingZeros) {
    // Reading stops at the first character that is not a digit and after nine digits, so the
    // result always fits an int: "2147483648", one more than a 32-bit int holds, gives 214748364.
    const std::pair<const char*, int> cases[] = {{"000024", 24}, {"123456", 123456}, {"", 0}, {"abc", 0}, {"12a", 12},
                                                  {"2147483648", 214748364}, {"99999999999", 999999999}};
    for (const auto& [text, number] : cases) {
        TraceRecord r;
        r.transNo = text;
        EXPECT_EQ(r.traceNumber(), number) << text;
    }
}
