// test-labels: threads
// A service booked by the host whose app died waiting for the answer is settled by the next
// start's sign-in, also when the host has moved the terminal to a new batch in between (at the
// first sign-in of a new day, or asked to): its query names the batch the service was made in,
// and the operator reads the host's outcome as its journal holds it. A service kept without its
// batch, as the release before kept it, is still settled in the batch the phone is in; once that
// batch has moved, the host's "not found" leaves its outcome unknown and the note kept.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/ServerCode.h"
#include "platform/foundation/Clock.h"
#include "sim/host/ServiceLedger.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/CheckInTrade.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

// Two parameterized suites drive one path: a service is started and abandoned once the host has
// booked it, the note it left in the user defaults is read, and then the note, the host's batch or
// the clock is altered. A sign-in with settlement attached follows, and its single report carries
// the words about the service. The checks compare that report, the query the host received, the
// notes still kept and the payer's net debit. The note and the host's row are read before anything
// is altered, because the later checks compare against them.
enum class BatchMove { None, Asked, NextDay };

struct BatchCase {
    const char* name;
    int type;
    int queryType;
    BatchMove move;
    bool keptWithoutBatch;
    // A function rather than a string, so the words are looked up when a test runs and not while
    // the static table is being built.
    std::string (*bookedWords)();
};

std::string transferBookedWords() { return pos::ServerCode::sharedInstance()->getServerCodeDesc("00"); }
std::string topUpBookedWords() { return "交易处理状态:交易成功"; }

// In the last row the batch stays put and only the note loses it, so the query can still name the
// right batch from the phone's current one.
const BatchCase kBatchCases[] = {
    {"TransferInABatchOpenedOnAsk", 914, 915, BatchMove::Asked, false, transferBookedWords},
    {"TopUpOnTheNextDay", 916, 917, BatchMove::NextDay, false, topUpBookedWords},
    {"TopUpKeptWithoutItsBatch", 916, 917, BatchMove::None, true, topUpBookedWords},
};

class BatchChangeSettlementTest : public service_test::ServiceSuite, public ::testing::WithParamInterface<BatchCase> {
protected:
    // The clock offset is process-wide, so it is cleared here even when a test stops early;
    // otherwise later tests in the process would run a day ahead.
    void TearDown() override {
        platform::Clock::setWallOffset({});
        ServiceSuite::TearDown();
    }

    // Asked opens the new batch at the host at once, while NextDay only shifts the clock and
    // leaves the change to the sign-in that follows.
    void moveBatch(BatchMove move) {
        if (move == BatchMove::Asked) { ASSERT_TRUE(host->tradeService().openNewBatch(kHardwareSerial)); }
        if (move == BatchMove::NextDay) platform::Clock::setWallOffset(std::chrono::hours(24));
    }

    // Strips the batch from each stored note and leaves the other fields alone. It has to run
    // after killWhileWaiting, which puts the defaults files back as they were when the host booked
    // the service.
    static void forgetKeptBatches() {
        auto& defaults = platform::UserDefaults::standard();
        auto kept = defaults.value(pos::UnsettledServices::kDefaultsKey).value();
        for (auto& entry : kept) entry.erase("batch");
        defaults.setValue(pos::UnsettledServices::kDefaultsKey, kept);
        defaults.reload();
    }

    // A failed journal read and a missing row both give nullopt, so a caller's single check covers
    // either. Type and trace must both match.
    std::optional<sim::HostJournal::ServiceRow> serviceRow(int type, int64_t trace) {
        const auto read = host->journal().serviceRows();
        if (read.failed()) return std::nullopt;
        for (const auto& row : *read)
            if (row.transType == type && row.trace == trace) return row;
        return std::nullopt;
    }
};

TEST_P(BatchChangeSettlementTest, TheNextStartsSignInTellsTheBookedService) {
    const BatchCase& c = GetParam();
    const int64_t before = host->journal().netDebit(kPayer);
    killWhileWaiting(readyService(c.type, [](int32_t) { return nullptr; }), c.type);
    ASSERT_EQ(host->journal().netDebit(kPayer), before + 200) << "the host booked the service";
    const auto kept = pos::UnsettledServices::entries().value();
    ASSERT_EQ(kept.size(), 1u);
    // Read before the batch moves, so row->batch is the batch the service was booked in.
    const auto row = serviceRow(c.type, kept[0].trace);
    ASSERT_TRUE(row);
    if (c.keptWithoutBatch) forgetKeptBatches();
    moveBatch(c.move);

    auto signIn = configured(Offline<pos::CheckInTrade>::make());
    // Attached before run, since run starts the trade and takes its only report, which must
    // already include the settlement's words.
    pos::ServiceSettlement::settleAfterSignIn(signIn, offlineQuery);
    const Report settled = run(signIn);
    ASSERT_TRUE(settled.success);
    // Either kind of move is expected to end in the same batch number, as SetUp gives each test a
    // fresh host.
    const std::string newBatch = c.move == BatchMove::None ? row->batch : "000002";
    EXPECT_EQ(platform::UserDefaults::standard().string("batchNO"), newBatch);
    const auto queries = requestsOfType(c.queryType);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].value("lBatchNo", ""), row->batch) << "the query names the service's batch";

    const std::string words = settled.result.resultDescription.value_or("");
    // The spaces on both sides make the whole number match: trace 12 would not be found in a text
    // naming 123.
    EXPECT_NE(words.find(" 流水号:" + std::to_string(kept[0].trace) + " "), std::string::npos) << words;
    EXPECT_TRUE(words.ends_with(c.bookedWords())) << words;
    // An unreadable store fails this check too, so it can't pass for an empty one.
    const auto after = pos::UnsettledServices::entries();
    EXPECT_TRUE(after && after->empty());
    EXPECT_EQ(serviceRow(c.type, kept[0].trace)->status, sim::ServiceLedger::kStatusDone);
    EXPECT_EQ(host->journal().netDebit(kPayer), before + 200) << "booked once";
}

INSTANTIATE_TEST_SUITE_P(Moves, BatchChangeSettlementTest, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// The not-found code goes with the query type, not the service: 914 and 923 are both queried by
// 915 and expect "25", while 917 expects "E6" and 919 expects "GK".
struct OldNoteCase {
    const char* name;
    int type;
    int queryType;
    const char* notFoundCode;
    const char* unknownWords;
};

const OldNoteCase kOldNoteCases[] = {
    {"PrivateTransfer", 914, 915, "25", pos::ServiceSettlement::kTransferUnknown},
    {"PublicTransfer", 923, 915, "25", pos::ServiceSettlement::kTransferUnknown},
    {"Repayment", 911, 912, "E6", pos::ServiceSettlement::kRepaymentUnknown},
    {"TopUp", 916, 917, "E6", pos::ServiceSettlement::kTopUpUnknown},
    {"SecondProviderTopUp", 918, 919, "GK", pos::ServiceSettlement::kTopUpUnknown},
};

class OldServiceNoteAfterBatchChangeTest : public service_test::ServiceSuite,
                                           public ::testing::WithParamInterface<OldNoteCase> {
protected:
    // The note as the release before this one kept it: no batch.
    static void keepAsThePreviousReleaseDid(const pos::UnsettledServices::Entry& entry) {
        auto& defaults = platform::UserDefaults::standard();
        // Replaces the whole stored list with this one note, which loses nothing because the test
        // has already checked that exactly one was kept.
        const platform::Json previous = platform::Json::array({platform::Json{{"terminal", entry.terminal},
                                                                              {"trace", entry.trace},
                                                                              {"date", entry.date},
                                                                              {"transType", entry.tradeType}}});
        defaults.setValue(pos::UnsettledServices::kDefaultsKey, previous);
        defaults.reload();
    }
};

TEST_P(OldServiceNoteAfterBatchChangeTest, NotFoundInTheNewBatchLeavesTheBookedServiceUnknownAndKept) {
    const OldNoteCase& c = GetParam();
    const int64_t before = host->journal().netDebit(kPayer);
    killWhileWaiting(readyService(c.type, [](int32_t) { return nullptr; }), c.type);
    ASSERT_EQ(host->journal().netDebit(kPayer), before + 200) << "the host booked the service";
    const auto kept = pos::UnsettledServices::entries().value();
    ASSERT_EQ(kept.size(), 1u);
    keepAsThePreviousReleaseDid(kept[0]);
    // Shows that a note lacking the field still loads, with an empty batch, rather than being
    // dropped or failing the read.
    ASSERT_TRUE(pos::UnsettledServices::entries().value().at(0).batch.empty());
    // Opened before the sign-in, so the phone takes up the new batch and a query without a batch
    // of its own looks there, where the service was never booked.
    ASSERT_TRUE(host->tradeService().openNewBatch(kHardwareSerial));

    auto signIn = configured(Offline<pos::CheckInTrade>::make());
    pos::ServiceSettlement::settleAfterSignIn(signIn, offlineQuery);
    const Report settled = run(signIn);
    ASSERT_TRUE(settled.success);
    const auto queries = requestsOfType(c.queryType);
    ASSERT_EQ(queries.size(), 1u);
    // The host's own outgoing answer is checked, so the unknown outcome below is known to come
    // from a not-found reply and not from a lost or different one.
    const auto answers = host->journal().messagesOfType(c.queryType, "out");
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].returnCode, c.notFoundCode)
        << "the host looked in its new batch";

    const std::string words = settled.result.resultDescription.value_or("");
    EXPECT_NE(words.find(" 流水号:" + std::to_string(kept[0].trace) + " " + c.unknownWords), std::string::npos)
        << words;
    // The sign-in itself still succeeds; this flag on the same report speaks for the service.
    EXPECT_TRUE(settled.result.outcomeUnknown);
    const auto after = pos::UnsettledServices::entries();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1u) << "the note stays for a later query";
    EXPECT_EQ(after->at(0).trace, kept[0].trace);
    EXPECT_EQ(host->journal().netDebit(kPayer), before + 200) << "the service stands";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OldServiceNoteAfterBatchChangeTest, ::testing::ValuesIn(kOldNoteCases),
                         [](const ::testing::TestParamInfo<OldNoteCase>& info) { return std::string(info.param.name); });

}  // namespace
