// The terminal's requests reach the journal as GB18030 text: a transfer naming its payer and
// payee in Chinese is listed for the operator who made it, as every other trade is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/HostJournal.h"
#include "sim/member/JournalLedger.h"

using sim::HostJournal;
using sim::JournalLedger;

namespace {

// A request as the terminal sends it: its JSON text in GB18030, then an eight-byte MAC.
int64_t journalRequest(HostJournal& journal, const platform::Json& fields) {
    platform::Bytes body = platform::TextEncoding::toGB18030(platform::dumpJson(fields));
    body.insert(body.end(), 8, 0x5A);
    return journal.addMessage({0, "trade", "in", 0, "HW0000000001", "", body});
}

}  // namespace

TEST(LedgerRequestText, ATradeWhoseRequestNamesPeopleInChineseIsListedForItsOperator) {
    const struct {
        int type;
        platform::Json fields;
        const char* listedAs;
    } cases[] = {
        {914,
         {{"member_no", "op"}, {"holder_name", "张三"}, {"holder_name2", "李四"}, {"business_code", "0000000008"}},
         "超级转账"},
        {916, {{"member_no", "op"}, {"telephone", "13800138000"}, {"business_code", "0000000006"}}, "话费充值"},
    };
    HostJournal journal;
    JournalLedger ledger(journal);
    int64_t trace = 0;
    for (const auto& c : cases) {
        HostJournal::Trade trade;
        trade.transType = c.type;
        trade.trace = ++trace;
        trade.reference = "000123456789";
        trade.card = "6222021234567890128";
        trade.amount = 1234;
        trade.state = HostJournal::TradeState::Approved;
        trade.returnCode = "00";
        trade.bookedAt = "2026-12-13 09:30:1" + std::to_string(trace);
        trade.messageId = journalRequest(journal, c.fields);
        HostJournal::ServiceRow service;
        service.payee = "6222021234567890151";
        ASSERT_TRUE(journal.book(trade, {}, service));
    }
    std::vector<std::string> listed;
    const auto rows = ledger.rows("op");
    ASSERT_FALSE(rows.failed());
    for (const auto& row : *rows)
        listed.push_back(row.row["transType"].get<std::string>() + " " + row.row["serviceCode"].get<std::string>());
    EXPECT_EQ(listed, (std::vector<std::string>{"话费充值 0000000006", "超级转账 0000000008"}));
}
