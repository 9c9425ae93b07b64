// test-labels: threads
// The app starts again with its defaults file, or its journal, damaged (or the file gone while
// its journal is there) while a reversal is owed: the damaged copy is kept aside, no trade is
// sent until a sign-in sets the trace again, the owed reversal read back from the journal goes
// out after that sign-in, and no trace is sent twice. The host's journal, the money oracle,
// shows only the approved sales.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/TradeFields.h"

using trade_test::Hooked;
using trade_test::Report;

namespace {

namespace fs = std::filesystem;

const std::string kDamagePan = sim::TestCards::normal().pan;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a restart finds: one of the store's two files cut short by three bytes, the file gone
// (removed, or a link to nothing in its place) beside its journal, or the journal lost (cut to
// nothing, or removed) beside the file that names it.
enum class Damage { fileCut, journalCut, fileRemoved, fileLinkedToNothing, journalEmptied, journalRemoved, bothRemoved };

// The journal held the owed reversal: lost with it.
bool journalLost(Damage damage) {
    return damage == Damage::journalEmptied || damage == Damage::journalRemoved || damage == Damage::bothRemoved;
}

// The bytes a copy kept aside must hold, and whether that copy is the journal's.
struct DamagedBytes {
    bool journal;
    std::string bytes;
};

class SettingsDamageTest : public trade_test::SignedInHostSuite, public ::testing::WithParamInterface<Damage> {
protected:
    // A sale as the amount keypad starts it, owed reversals first.
    std::shared_ptr<pos::ConsumeTrade> hookedSale(const std::string& yuan) {
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = configured(Hooked<pos::ConsumeTrade>::make());
        trade->amount = yuan;
        trade->businessCode = "0000000001";
        return trade;
    }

    // The app restarts with its store damaged.
    DamagedBytes restartWith(Damage damage) {
        auto& defaults = platform::UserDefaults::standard();
        const bool inJournal =
            damage != Damage::fileCut && damage != Damage::journalRemoved && damage != Damage::bothRemoved;
        const fs::path file = inJournal ? defaults.journalFile() : defaults.file();
        std::string bytes = contentOf(file);
        if (damage == Damage::bothRemoved) {
            fs::remove(defaults.file());
            fs::remove(defaults.journalFile());
            // Nothing is left to keep: a note says what went.
            bytes = defaults.file().filename().string() +
                    ": gone with its journal, where this store had written them; what they held is lost\n";
        } else if (damage == Damage::journalEmptied || damage == Damage::journalRemoved) {
            if (damage == Damage::journalRemoved) {
                fs::remove(defaults.journalFile());
            } else {
                fs::resize_file(defaults.journalFile(), 0);
                bytes.clear();
            }
        } else if (damage == Damage::fileCut || damage == Damage::journalCut) {
            bytes.resize(bytes.size() - 3);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        } else {
            fs::remove(defaults.file());
            if (damage == Damage::fileLinkedToNothing)
                fs::create_symlink(fs::path(defaults.file()) += ".gone", defaults.file());
        }
        defaults.reload();
        return {inJournal, bytes};
    }

    // Every trace this terminal sent the host, each once.
    void expectNoTraceSentTwice() const {
        std::multiset<int64_t> traces;
        for (const int type : {901, 904}) {
            for (const auto& request : requestsOfType(type))
                if (const auto trace = pos::TradeFields::trace(request, "trace")) traces.insert(*trace);
        }
        for (const int64_t trace : traces) EXPECT_EQ(traces.count(trace), 1u) << "trace " << trace;
    }
};

TEST_P(SettingsDamageTest, OwedReversalGoesOutAfterTheSignInAndNoTraceIsReused) {
    ASSERT_EQ(sale(sim::ReaderCard::stripe(), "1.00").result.returnCode, "00");
    killWhileWaiting(hookedSale("20.00"), 901);
    ASSERT_EQ(host->journal().netDebit(kDamagePan), 2100) << "the host booked the lost sale";
    ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    const int32_t owed = pos::PendingReversal::entries().value().front().oldTrace;

    const DamagedBytes damaged = restartWith(GetParam());
    auto& defaults = platform::UserDefaults::standard();
    const auto asideName = defaults.string(platform::UserDefaults::kSetAsideKey);
    EXPECT_TRUE(asideName) << "the damage is told";
    const fs::path aside = defaults.file().parent_path() / asideName.value_or("none");
    EXPECT_TRUE(fs::exists(aside)) << "the copy named is there";
    const bool namesJournal = asideName.value_or("").ends_with(".journal");
    const fs::path asideCut = damaged.journal && !namesJournal ? fs::path(aside) += ".journal" : aside;
    EXPECT_TRUE(contentOf(asideCut) == damaged.bytes) << "the damaged copy is kept aside whole";
    const bool lost = journalLost(GetParam());
    EXPECT_EQ(pos::PendingReversal::entries().value_or(std::vector<pos::PendingReversal::Entry>{}).size(),
              lost ? 0u : 1u)
        << "read back from the journal";

    // Nothing leaves before a sign-in: the trace may be one the host has booked.
    const size_t requestsBefore = host->trade().receivedRequests().size();
    const Report refused = run(hookedSale("3.00"));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.result.returnCode, std::string(pos::AbstractTrade::kCodeNotesLost));
    EXPECT_NE(refused.result.resultDescription.value_or("").find("签到"), std::string::npos);
    EXPECT_EQ(host->trade().receivedRequests().size(), requestsBefore);

    const Report signIn = run(configured(Hooked<pos::CheckInTrade>::make()));
    ASSERT_TRUE(signIn.success) << signIn.result.returnCode.value_or("");
    const auto reversals = requestsOfType(904);
    EXPECT_EQ(reversals.size(), lost ? 0u : 1u);
    if (!reversals.empty()) {
        EXPECT_EQ(pos::TradeFields::trace(reversals.back(), "old_trace"), owed);
    }
    EXPECT_EQ(pos::PendingReversal::entries(), std::vector<pos::PendingReversal::Entry>{});
    EXPECT_FALSE(defaults.has(platform::UserDefaults::kSetAsideKey));

    EXPECT_EQ(run(hookedSale("4.00")).result.returnCode, "00");
    expectNoTraceSentTwice();
    // A reversal the lost journal held cannot be sent: the damage told stands for it.
    EXPECT_EQ(host->journal().netDebit(kDamagePan), lost ? 2500 : 500);
    EXPECT_TRUE(contentOf(asideCut) == damaged.bytes) << "the damaged copy is kept as it was";
}

std::string damageName(const ::testing::TestParamInfo<Damage>& info) {
    switch (info.param) {
        case Damage::fileCut: return "FileCut";
        case Damage::journalCut: return "JournalCut";
        case Damage::fileRemoved: return "FileRemoved";
        case Damage::fileLinkedToNothing: return "FileLinkedToNothing";
        case Damage::journalEmptied: return "JournalEmptied";
        case Damage::journalRemoved: return "JournalRemoved";
        case Damage::bothRemoved: return "BothRemoved";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsDamageTest,
                         ::testing::Values(Damage::fileCut, Damage::journalCut, Damage::fileRemoved,
                                           Damage::fileLinkedToNothing, Damage::journalEmptied,
                                           Damage::journalRemoved, Damage::bothRemoved),
                         damageName);

}  // namespace
