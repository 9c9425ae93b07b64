// test-labels: threads
// The reversal a sale kept when its request left outlives an app killed right after the sale's
// result asked for it: the result keeps it on disk before the main loop's next turn hands the
// result to the screen.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "sim/support/TestCards.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"

using trade_test::Hooked;
using trade_test::Report;

namespace {

const std::string kKilledAtResultPan = sim::TestCards::normal().pan;

std::string wholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a process had on disk at one moment; put back, it is all the next start has.
struct DefaultsOnDisk {
    std::string file;
    std::string journal;

    static DefaultsOnDisk take() {
        auto& defaults = platform::UserDefaults::standard();
        return {wholeFile(defaults.file()), wholeFile(defaults.journalFile())};
    }
    void restore() const {
        auto& defaults = platform::UserDefaults::standard();
        std::ofstream(defaults.file(), std::ios::binary | std::ios::trunc) << file;
        std::ofstream(defaults.journalFile(), std::ios::binary | std::ios::trunc) << journal;
        defaults.reload();
    }
};

// A sale that runs `afterResultPosted` once its failure has been handed to the main queue and
// before the main loop can take it: a failure reported off the main thread holds the main loop
// in a block queued ahead of the result until the hook has run.
class SaleWatchedAtItsResult : public Hooked<pos::ConsumeTrade> {
public:
    static std::shared_ptr<SaleWatchedAtItsResult> make() {
        return std::shared_ptr<SaleWatchedAtItsResult>(new SaleWatchedAtItsResult());
    }
    std::function<void()> afterResultPosted;

    // An answer the host declined (its "96" among them) ends here; a failure before it, below.
    void processTradeComplete() override {
        watched([this] { Hooked<pos::ConsumeTrade>::processTradeComplete(); });
    }
    void processTradeFailed(const std::string& code) override {
        watched([this, &code] { Hooked<pos::ConsumeTrade>::processTradeFailed(code); });
    }

private:
    void watched(const std::function<void()>& report) {
        const auto main = platform::DispatchQueue::main();
        if (main->isCurrent()) {
            report();
            if (afterResultPosted) afterResultPosted();
            return;
        }
        auto held = std::make_shared<MainLoopHold>();
        main->async([held] { held->park(); });
        held->awaitParked();
        report();
        if (afterResultPosted) afterResultPosted();
        held->release();
    }

    class MainLoopHold {
    public:
        void park() {
            std::unique_lock lock(mutex_);
            parked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        void awaitParked() {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return parked_; });
        }
        void release() {
            std::lock_guard lock(mutex_);
            released_ = true;
            changed_.notify_all();
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool parked_ = false;
        bool released_ = false;
    };
};

class PendingReversalKillTest : public trade_test::SignedInHostSuite {};

TEST_F(PendingReversalKillTest, AppKilledBetweenAResultOwingTheReversalAndItsCallbackStillOwesIt) {
    const int64_t before = host->journal().netDebit(kKilledAtResultPan);
    host->tradeService().scripts().failNext(901, 1);  // "96": the host may hold the sale
    handler->presentCard(sim::ReaderCard::stripe());
    handler->typePin("123456");
    auto sale = configured(SaleWatchedAtItsResult::make());
    sale->amount = "23.45";
    sale->businessCode = "0000000001";
    std::optional<DefaultsOnDisk> atDeath;
    sale->afterResultPosted = [&] { atDeath = DefaultsOnDisk::take(); };
    const Report lost = run(sale);
    ASSERT_TRUE(lost.result.needVoid) << lost.result.returnCode.value_or("");
    ASSERT_TRUE(atDeath) << "the sale did not fail";

    atDeath->restore();
    const auto sent = requestsOfType(901).back();
    EXPECT_EQ(pos::PendingReversal::entries(),
              (std::vector<pos::PendingReversal::Entry>{{kHardwareSerial,
                                                         lost.result.traceNumber,
                                                         901,
                                                         {"000000002345", sent.value("pos_date", ""),
                                                          sent.value("pos_time", ""), sent.value("lBatchNo", "")}}}));
    // The next start's first host trade sends the reversal before it goes on.
    handler->presentCard(sim::ReaderCard::stripe());
    handler->typePin("123456");
    auto balance = configured(Hooked<pos::BalanceTrade>::make());
    balance->businessCode = "0000000001";
    EXPECT_TRUE(run(balance).success);
    EXPECT_EQ(requestsOfType(904).size(), 1u);
    EXPECT_EQ(host->journal().netDebit(kKilledAtResultPan), before);
    EXPECT_TRUE(pos::PendingReversal::entries().value().empty());
}

}  // namespace
