// The embedded peers keep their journal in the app's data folder: a start on the kept journal
// lists what an earlier start recorded, a fresh start begins from the seeded records alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/pos/EmbeddedPeers.h"
#include "sim/host/HostJournal.h"
#include "sim/host/PaymentHost.h"
#include "sim/member/MemberServer.h"

namespace {

constexpr const char* kOperator = "13800000001";

// The operator's records after a start of the member system and the payment host on the
// journal that keptJournalFile(fresh) gives, with `record` added when it is not empty.
std::vector<std::string> recordsAfterStart(bool fresh, const std::string& record = "") {
    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    pos::EmbeddedPeers::Choice choice;
    choice.reader = choice.updateServer = choice.feedbackService = false;
    peers.setJournalFile(pos::EmbeddedPeers::keptJournalFile(fresh));
    std::string error;
    EXPECT_TRUE(peers.start(settings, choice, &error)) << error;
    if (!peers.memberSystem()) return {};
    if (!record.empty()) {
        EXPECT_TRUE(peers.memberSystem()->addRecord(kOperator, {{"transNo", record}}));
    }
    std::vector<std::string> traces;
    for (const auto& kept : peers.paymentHost()->journal().listedRecords(kOperator)) traces.push_back(kept.transNo);
    peers.stop();
    return traces;
}

bool holds(const std::vector<std::string>& traces, const std::string& trace) {
    return std::find(traces.begin(), traces.end(), trace) != traces.end();
}

}  // namespace

TEST(EmbeddedPeersTest, AStartOnTheKeptJournalKeepsTheRecordsAndAFreshStartForgetsThem) {
    const auto seeded = recordsAfterStart(true, "000077");
    ASSERT_TRUE(holds(seeded, "000077"));

    const auto kept = recordsAfterStart(false);
    EXPECT_EQ(kept, seeded) << "every record once, the seed not added again";

    const auto fresh = recordsAfterStart(true);
    EXPECT_FALSE(holds(fresh, "000077"));
    EXPECT_EQ(fresh.size(), seeded.size() - 1);
}
