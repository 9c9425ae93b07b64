// A signed answer that names another request (another trace, another terminal, or none) is no
// answer to the request it came back on, for every trade that reads one: the trade ends as if
// the answer were lost, and what follows a lost answer follows. The host's own answer is
// planted with another naming and a lie about the outcome, and the host's journal tells what
// really happened.
#include <gtest/gtest.h>

#include <functional>

#include "core/GlobleData.h"
#include "core/TradeError.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/PlantedAnswers.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/engine/QPbocUploadLastTrade.h"
#include "trade/engine/QPbocUploadTrade.h"
#include "trade/engine/RefusedQPbocRecords.h"
#include "trade/engine/VOIDTrade.h"

using trade_test::ForeignNaming;
using trade_test::kForeignNamings;
using trade_test::Offline;
using trade_test::Report;

namespace {

const std::string kForeignAnswerCard = sim::TestCards::normal().pan;
constexpr const char* kNotTheRequests = pos::AbstractTrade::kCodeAnswerNotTheRequests;

// The planted answer turns the outcome the other way: an approval told as a refusal.
void refuse(platform::Json& answer) {
    answer["return_code"] = "51";
    answer["return_describe"] = "交易失败";
}

}  // namespace

class ForeignAnswerTest : public trade_test::SignedInHostSuite {
protected:
    void SetUp() override {
        for (const char* key : {"QPbocRecordCount", pos::RefusedQPbocRecords::kKey})
            platform::UserDefaults::standard().remove(key);
        SignedInHostSuite::SetUp();
    }

    void plant(int type, const ForeignNaming& naming, void (*lie)(platform::Json&)) {
        trade_test::plantAnswers(*host, type, [&naming, lie](platform::Json& answer) {
            if (lie) lie(answer);
            naming.rename(answer);
        });
    }

    Report voidOf(const Report& sold, const std::string& yuan) {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Offline<pos::VOIDTrade>::make());
        trade->amount = yuan;
        trade->oldTrace = sold.result.traceNumber;
        trade->oldRetriRefNum = sold.result.retriRefNumber;
        trade->businessCode = "0000000001";
        return run(trade);
    }

    static bool owesReversal(int64_t trace) {
        return pos::PendingReversal::kept(kHardwareSerial, static_cast<int32_t>(trace)).has_value();
    }

    static void expectToldUnknown(const Report& report) {
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, kNotTheRequests);
        EXPECT_EQ(report.result.resultDescription, pos::TradeError::getTradeErrorDesc(kNotTheRequests));
    }
};

// The host booked the trade while the planted answer says it refused it: the operator is told
// the outcome is unknown, and the trade's reversal is owed.
TEST_F(ForeignAnswerTest, AMoneyTradeAnsweredForAnotherRequestOwesItsReversal) {
    struct MoneyTrade {
        const char* name;
        int type;
        int64_t booked;  // cents the host moves off the card
        std::function<Report(const ForeignNaming&)> run;
    };
    const MoneyTrade trades[] = {
        {"sale", 901, 1234,
         [this](const ForeignNaming& naming) {
             plant(901, naming, refuse);
             return sale(sim::ReaderCard::stripe(), "12.34");
         }},
        {"void", 902, -567,
         [this](const ForeignNaming& naming) {
             const Report sold = sale(sim::ReaderCard::stripe(), "5.67");
             EXPECT_TRUE(sold.success);
             plant(902, naming, refuse);
             return voidOf(sold, "5.67");
         }},
    };
    for (const MoneyTrade& trade : trades) {
        for (const ForeignNaming& naming : kForeignNamings) {
            SCOPED_TRACE(std::string(trade.name) + ", " + naming.name);
            trade_test::plantNothing(*host);
            const int64_t sale = trade.type == 902 ? 567 : 0;
            const int64_t before = host->journal().netDebit(kForeignAnswerCard) + sale;
            const Report report = trade.run(naming);

            expectToldUnknown(report);
            EXPECT_TRUE(report.result.needVoid);
            EXPECT_TRUE(owesReversal(report.result.traceNumber));
            EXPECT_EQ(host->journal().netDebit(kForeignAnswerCard), before + trade.booked) << "the host booked it";
            platform::UserDefaults::standard().remove(pos::PendingReversal::kDefaultsKey);
        }
    }
}

TEST_F(ForeignAnswerTest, ABalanceAnsweredForAnotherRequestTellsNoBalance) {
    for (const ForeignNaming& naming : kForeignNamings) {
        SCOPED_TRACE(naming.name);
        plant(905, naming, [](platform::Json& answer) { answer["balance"] = "C000099999999"; });
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Offline<pos::BalanceTrade>::make());
        trade->amount = "000000000000";
        trade->businessCode = "0000000001";
        expectToldUnknown(run(trade));
    }
}

// The sign-in's answer hands out the next block of traces in "trace": it can name only the
// reader it signs in, so an answer naming another trace is its own.
TEST_F(ForeignAnswerTest, ASignInAnsweredForAnotherReaderIsNotSignedIn) {
    for (const ForeignNaming& naming : kForeignNamings) {
        if (naming.renamesTrace) continue;
        SCOPED_TRACE(naming.name);
        const auto traceBefore = platform::UserDefaults::standard().integer("traceNO");
        plant(pos::CheckInTrade::kTradeType, naming, nullptr);
        const Report report = run(configured(Offline<pos::CheckInTrade>::make()));

        expectToldUnknown(report);
        EXPECT_FALSE(pos::GlobleData::sharedInstance()->signedIn());
        EXPECT_EQ(platform::UserDefaults::standard().integer("traceNO"), traceBefore) << "no trace of it is taken";
    }
}

// The host takes the tap's record while the planted answer says so for another: the record is
// not taken as accepted and stays on the reader, to go up again.
TEST_F(ForeignAnswerTest, ATapUploadAnsweredForAnotherRequestLeavesItsRecordOnTheReader) {
    for (const ForeignNaming& naming : kForeignNamings) {
        SCOPED_TRACE(naming.name);
        handler->loadOfflineRecords(1);
        const size_t held = handler->offlineRecords().size();
        pos::QPbocRecordCount::sharedInstance()->setQPbocRecordCount(static_cast<int64_t>(held));
        const int64_t before = host->journal().netDebit(kForeignAnswerCard);
        plant(pos::QPbocUploadTrade::kTradeType, naming, nullptr);
        auto trade = pos::QPbocUploadLastTrade::make();
        configured(trade);
        trade->reader = pos::ReaderManager::sharedInstance();
        trade->hardSN = kHardwareSerial;
        trade->businessCode = "0000000001";
        const Report report = run(trade);

        EXPECT_NE(report.result.returnCode, "00");
        EXPECT_EQ(handler->offlineRecords().size(), held);
        EXPECT_EQ(pos::QPbocRecordCount::sharedInstance()->getQPbocRecordCount(), static_cast<int64_t>(held));
        EXPECT_GT(host->journal().netDebit(kForeignAnswerCard), before) << "the host took the record";
    }
}
