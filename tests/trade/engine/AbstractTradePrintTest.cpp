// test-labels: threads
// The print step against the emulated reader's printer: the copy count, the print delegate's
// calls on the main queue, paper out with its reload and give-up answers, and other failures.
#include <gtest/gtest.h>

#include <atomic>

#include "core/GlobleData.h"
#include "tests/trade/engine/support/ChainSuite.h"

using platform::Bytes;
using pos::AbstractTrade;
using pos::GlobleData;
using pos::KLC_PrintLineStu;
using trade_test::runUntil;
using trade_test::settle;

namespace {

constexpr uint8_t kPrint = 0x0B;
constexpr uint8_t kPrintLines = 0x03;

std::vector<KLC_PrintLineStu> slip() {
    return {{1, 1, 0, 1, std::string("商户存根")},
            {0, 0, 0, 0, std::string("金额: 1.00")},
            {0, 0, 2, 0, std::string("ff00ff")}};
}

class AbstractTradePrintTest : public trade_test::ChainSuite {
protected:
    void SetUp() override {
        ChainSuite::SetUp();
        savedCount_ = GlobleData::sharedInstance()->printCount();
        GlobleData::sharedInstance()->setPrintCount(2);
        trade = makeTradeOnOpenReader();
        completions = 0;
    }
    void TearDown() override { GlobleData::sharedInstance()->setPrintCount(savedCount_); }

    // Runs the print step; the completion completes the trade.
    void print() {
        trade->runPrintStep(slip(), [this] {
            ++completions;
            trade->tradeCompleted();
        });
    }
    size_t copiesAsked(size_t command = 0) const {
        const auto sent = handler->commandsOf(kPrint, kPrintLines);
        return sent.size() > command ? sent[command].items.at("FF11").at(0) : 0;
    }

    std::shared_ptr<trade_test::ChainProbeTrade> trade;
    std::atomic<int> completions{0};

private:
    int64_t savedCount_ = 2;
};

TEST_F(AbstractTradePrintTest, PrintsEveryCopyThenRunsTheCompletion) {
    print();
    ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handler->printedSlips().size(), 2u);
    EXPECT_EQ(copiesAsked(), 2u);
    EXPECT_EQ(answerer->calls(), (std::vector<std::string>{"willPrint", "didPrint"}));
    EXPECT_TRUE(answerer->allOnMain());
}

// The reader takes the copy count as one byte: the settings' count is held to 1 .. 255.
TEST_F(AbstractTradePrintTest, CopyCountFitsOneByte) {
    const std::pair<int64_t, uint8_t> counts[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {255, 255}, {256, 255}, {1000, 255}};
    for (const auto& [count, copies] : counts) EXPECT_EQ(AbstractTrade::printCopies(count), copies) << count;

    const std::pair<int64_t, size_t> sent[] = {{0, 1}, {300, 255}};
    for (const auto& [count, copies] : sent) {
        GlobleData::sharedInstance()->setPrintCount(count);
        handler->addScriptedAnswer(sim::CommandTarget{kPrint, kPrintLines, 1}, {0x90, 0x00});
        trade = makeTradeOnOpenReader();
        print();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); })) << count;
        EXPECT_EQ(copiesAsked(handler->commandsOf(kPrint, kPrintLines).size() - 1), copies) << count;
    }
}

// Paper out ("<8e31>") asks for paper and waits; reloading prints the whole slip again, every
// copy from the first, and only then runs the completion.
TEST_F(AbstractTradePrintTest, PaperOutDuringTheSecondCopyPrintsBothAgain) {
    answerer->putPaper = Answerer::Reply::Silent;
    handler->paperOutAtCopy(2);
    print();
    ASSERT_TRUE(runUntil([&] { return answerer->has("putPaper"); }));
    settle();
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(trade->ended());
    const size_t printedBefore = handler->printedSlips().size();

    handler->setPaperOut(false);
    trade->didPutPaper();
    ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handler->printedSlips().size(), printedBefore + 2);
    EXPECT_EQ(handler->commandsOf(kPrint, kPrintLines).size(), 2u);
    EXPECT_EQ(answerer->calls(), (std::vector<std::string>{"willPrint", "putPaper", "willPrint", "didPrint"}));
}

// Giving up at the paper prompt, or any other print failure, still runs the completion: an
// approval is reported without a complete slip.
TEST_F(AbstractTradePrintTest, GivingUpOrOtherFailuresStillComplete) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"give up at paper out",
         [&] {
             answerer->putPaper = Answerer::Reply::Cancel;
             handler->addScriptedAnswer(sim::CommandTarget{kPrint, kPrintLines, 1}, {0x8E, 0x31});
         },
         {"willPrint", "putPaper"}},
        {"printer refuses",
         [&] {
             handler->addFault(sim::CommandFault::Refusal, sim::CommandTarget{kPrint, kPrintLines, 1});
         },
         {"willPrint", "printError "}},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        print();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); })) << c.name;
        settle();
        EXPECT_EQ(completions, 1) << c.name;
        EXPECT_EQ(answerer->calls(), c.calls) << c.name;
        TearDown();
    }
}

// A trade whose slip matters more than its completion (the reprint) fails with the reader's
// code; the print step hands it the code and leaves the completion to it.
TEST_F(AbstractTradePrintTest, PrintFailureReachesTheTradesOwnRow) {
    class Reprint : public trade_test::ChainProbeTrade {
    public:
        void processPrintFailed(const std::string& code, const PrintCompletion&) override {
            tradeFailed(code.empty() ? kCodePrintFailed : code);
        }
    };
    auto reprint = std::static_pointer_cast<trade_test::ChainProbeTrade>(std::shared_ptr<Reprint>(new Reprint()));
    reprint->reader = trade->reader;
    reprint->priterDelegate = answerer;
    handler->addFault(sim::CommandFault::Refusal, sim::CommandTarget{kPrint, kPrintLines, 1});
    reprint->runPrintStep(slip(), [&] { ++completions; });
    ASSERT_TRUE(runUntil([&] { return reprint->ended(); }));
    settle();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(reprint->reports(), std::vector<std::string>{"failed <6985>"});
}

// A sale reports its approval only once its slip is out, so it prints after its chain has
// ended: the printer's answers still count there, paper out included, and the completion runs
// once. A trade that ends while printing within its chain drops the later answers.
TEST_F(AbstractTradePrintTest, PrintAfterTheTradeEndedStillTakesItsAnswers) {
    answerer->putPaper = Answerer::Reply::Silent;
    handler->paperOutAtCopy(2);
    trade->tradeCompleted();
    trade->runPrintStep(slip(), [this] { ++completions; });
    ASSERT_TRUE(runUntil([&] { return answerer->has("putPaper"); }));
    handler->setPaperOut(false);
    trade->didPutPaper();
    ASSERT_TRUE(runUntil([&] { return completions == 1; }));
    trade->cancelPutPaper();
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(answerer->calls(), (std::vector<std::string>{"willPrint", "putPaper", "willPrint", "didPrint"}));

    TearDown();
    SetUp();
    answerer->putPaper = Answerer::Reply::Silent;
    handler->addScriptedAnswer(sim::CommandTarget{kPrint, kPrintLines, 1}, {0x8E, 0x31});
    trade->runPrintStep(slip(), [this] { ++completions; });
    trade->tradeFailed(AbstractTrade::kCodeCancelled);
    ASSERT_TRUE(runUntil([&] { return handler->commandsOf(kPrint, kPrintLines).size() == 1; }));
    settle();
    trade->cancelPutPaper();
    settle();
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(answerer->has("putPaper"));
}

}  // namespace
