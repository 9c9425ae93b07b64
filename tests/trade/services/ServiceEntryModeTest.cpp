// How the card was read, as every paid service request tells the host: "0000" for a swiped
// card, "1000" for a chip.
#include <gtest/gtest.h>

#include "tests/trade/services/support/LaboratoryOrder.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/services/RazazUdoTrade.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeTrade.h"

using sim::ReaderCard;
using trade_test::Offline;
using trade_test::Report;

// Makes nine payments on one simulated host and compares the EntryMode field of each request
// received. pay prepares the card, PIN and trade for a type and returns only once the trade has
// reported, so the request can be read straight after it.
class ServiceEntryModeTest : public service_test::ServiceSuite {
protected:
    Report pay(int type, const ReaderCard& card) {
        handler->presentCard(card);
        // Transfers read the payer's card in a step of its own, which must succeed before the PIN
        // is typed and the trade is run.
        if (type == 914 || type == 923) {
            auto trade = type == 914 ? privateTransfer("3.00") : publicTransfer("3.00");
            trade->transferInCardNO = kPayee;
            EXPECT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
            handler->typePin(kPin);
            return run(trade);
        }
        handler->typePin(kPin);
        if (type == 911) return run(repayment("3.00", "4392260012345678"));
        if (type == 927) {
            auto trade = configured(Offline<pos::RazazUdoTrade>::make());
            service_test::fillLaboratoryOrder(*trade);
            return run(trade);
        }
        // Both top-up trades fit this pointer, so their shared fields are set once below.
        std::shared_ptr<pos::TelephoneRechargeTrade> trade;
        if (type == 916) {
            trade = configured(Offline<pos::TelephoneRechargeTrade>::make());
        } else {
            trade = configured(Offline<pos::TelephoneRecharge2Trade>::make());
        }
        trade->amount = "3";
        trade->telephoneNO = "13800138000";
        return run(trade);
    }
};

TEST_F(ServiceEntryModeTest, EachPaidServiceRequestNamesHowTheCardWasRead) {
    struct Case {
        int type;
        bool chip;
        const char* entryMode;
    };
    // The last three types have no chip case, because their card wait asks for a swipe alone.
    const Case cases[] = {
        {914, false, "0000"}, {914, true, "1000"}, {923, false, "0000"}, {923, true, "1000"},
        {927, false, "0000"}, {927, true, "1000"}, {911, false, "0000"}, {916, false, "0000"},
        {918, false, "0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.chip ? " chip" : " stripe"));
        // Requests accumulate over the loop: the chip case of 914 starts with the stripe case's
        // request already counted.
        const size_t before = requestsOfType(c.type).size();
        const Report report = pay(c.type, c.chip ? ReaderCard::chip() : ReaderCard::stripe());
        EXPECT_TRUE(report.success) << report.result.returnCode.value_or("");
        const auto requests = requestsOfType(c.type);
        ASSERT_EQ(requests.size(), before + 1);
        // A missing field reads as "" and fails, since each case expects four digits.
        EXPECT_EQ(requests.back().value("EntryMode", ""), c.entryMode);
    }
}
