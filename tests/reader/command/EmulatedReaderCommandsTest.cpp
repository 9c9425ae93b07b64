// test-labels: threads
// The emulated reader's command side, driven directly with the frames the command builders
// make and read back with the answer parsers: the paths the end-to-end trades do not take
// (formatted display texts, EMV parameters, stored records cleared, waits that time out or
// are cancelled, steps out of order, a declined completion, frames it does not know).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "reader/command/KLCmdManager.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderCrypto.h"
#include "sim/reader/ReaderTlv.h"
#include "support/Hex.h"

using commandtest::hex;
using commandtest::hexOf;
using platform::Bytes;
using pos::KLCmdManager;
using sim::ReaderCommandHandler;

namespace {

// Keeps every answer the reader sends for one command, from whatever thread.
class Answers : public sim::AnswerChannel {
public:
    void sendProgress(const Bytes&) override {}
    void sendAnswer(const Bytes& body) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            answers_.push_back(body);
        }
        changed_.notify_all();
    }
    std::vector<Bytes> all() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return answers_;
    }
    // The first answer, waited for up to ten real seconds; empty when none came.
    Bytes first() {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait_for(guard, std::chrono::seconds(10), [this] { return !answers_.empty(); });
        return answers_.empty() ? Bytes{} : answers_.front();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> answers_;
};

// The answer data without its status word, when the status word is 90 00.
std::optional<Bytes> dataOf(const Bytes& answer) {
    if (answer.size() < 2 || answer[answer.size() - 2] != 0x90 || answer.back() != 0x00) return std::nullopt;
    return Bytes(answer.begin(), answer.end() - 2);
}

std::string statusOf(const Bytes& answer) {
    return answer.size() < 2 ? "(none)" : hexOf(Bytes(answer.end() - 2, answer.end()));
}

class EmulatedReaderCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::Clock::setTimeScale(0.2); }
    static void TearDownTestSuite() { platform::Clock::setTimeScale(1.0); }

    // Sends one frame and returns what the reader answered at once (empty when it waits).
    Bytes send(const std::optional<Bytes>& frame, const std::shared_ptr<Answers>& answers = nullptr) {
        EXPECT_TRUE(frame.has_value());
        const auto channel = answers ? answers : std::make_shared<Answers>();
        reader->handleData(frame.value_or(Bytes{}), channel);
        const auto now = channel->all();
        return now.empty() ? Bytes{} : now.front();
    }
    Bytes ok(const std::optional<Bytes>& frame) {
        const Bytes answer = send(frame);
        EXPECT_TRUE(dataOf(answer).has_value()) << hexOf(answer);
        return dataOf(answer).value_or(Bytes{});
    }

    std::shared_ptr<ReaderCommandHandler> reader = std::make_shared<ReaderCommandHandler>();
    KLCmdManager build;
};

pos::KLC_EMVTradeInfo tradeOf(const std::string& amount) {
    pos::KLC_EMVTradeInfo info;
    info.amount = amount;
    info.date = "260102";
    info.time = "030405";
    return info;
}

}  // namespace

TEST_F(EmulatedReaderCommandsTest, FormattedTextsAreKeptDecoded) {
    ok(build.CMD_SHOWTEXTFORMAT(std::string("请刷卡"), 1, 30, 1));
    ok(build.CMD_SHOWTEXTROW(std::string("金额: 1.00元"), 2, 0, 30, 0));
    ok(build.CMD_SHOWTEXTROWCOL(std::string("OK"), 1, 1, 30, 0));
    EXPECT_EQ(reader->displayedTexts(), (std::vector<std::string>{"请刷卡", "金额: 1.00元", "OK"}));
    // A text whose length byte says more than it carries is a malformed body.
    EXPECT_EQ(statusOf(send(hex("FF050001 0008 FF1505 010005 4F4B 00"))), "8E01");
    EXPECT_EQ(reader->displayedTexts().size(), 3u);
}

// The parameter download changes the versions the reader reports in its identity.
TEST_F(EmulatedReaderCommandsTest, EmvParametersUpdateTheReportedVersions) {
    ok(build.CMD_CLEARAIDS(2));
    pos::KLC_AID aid;
    aid.aidVersion = "00000002";
    aid.aid = "A000000333010101";
    ok(build.CMD_SETAID(aid));
    ok(build.CMD_CLEARPUBKEYList(0));
    pos::KLC_PublickKey key;
    key.rid = "A000000333";
    key.publicVersion = "00000003";
    ok(build.CMD_SETPUBKEY(key));
    ok(build.CMD_SETDOL(1, {"9F26", "9F27"}));
    const auto info = KLCmdManager::RESPON_GETDEVICEINFO(ok(build.CMD_GETDEVICEINFO()));
    EXPECT_EQ(info.AIDParamVersion, "00000002");
    EXPECT_EQ(info.publicKeyVer, "00000003");
    EXPECT_EQ(info.productSN, "R8EMU0000001");
}

TEST_F(EmulatedReaderCommandsTest, StoredRecordsLatestFirstThenCleared) {
    reader->presentCard(sim::ReaderCard::contactless());
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCTRADE(ok(build.CMD_QPBOCSTART(tradeOf("1")))).result, 0);
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCTRADE(ok(build.CMD_QPBOCSTART(tradeOf("2")))).result, 0);
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCRECORDNUMS(ok(build.CMD_QPBOCGETRECORDNUMS())), "02");
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCGETRECORD(ok(build.CMD_QPBOCREADRECORD(1))).amount, "000000000002");
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCGETRECORD(ok(build.CMD_QPBOCREADRECORD(2))).amount, "000000000001");
    EXPECT_EQ(statusOf(send(build.CMD_QPBOCREADRECORD(3))), "8E22");
    ok(build.CMD_QPBOCCLEARALLRECORD());
    EXPECT_EQ(KLCmdManager::RESPONE_QPBOCRECORDNUMS(ok(build.CMD_QPBOCGETRECORDNUMS())), "00");
    EXPECT_EQ(statusOf(send(build.CMD_QPBOCREADRECORD(1))), "8E22");
    EXPECT_TRUE(reader->offlineRecords().empty());
}

// A card wait answers for a card of a kind it waits for, refuses a card of another kind at
// once (8E 50), and answers 8E 10 when none comes.
TEST_F(EmulatedReaderCommandsTest, CardWaitAnswersTheRightKindOrTimesOut) {
    auto refused = std::make_shared<Answers>();
    EXPECT_TRUE(send(build.CMD_WAITINGCARD(60, 0x01, std::string("100")), refused).empty());
    reader->presentCard(sim::ReaderCard::chip());
    ASSERT_EQ(refused->all().size(), 1u);
    EXPECT_EQ(statusOf(refused->first()), "8E50");

    reader->removeCard();
    auto waiting = std::make_shared<Answers>();
    EXPECT_TRUE(send(build.CMD_WAITINGCARD(60, 0x01, std::string("100")), waiting).empty());
    reader->presentCard(sim::ReaderCard::stripe());
    ASSERT_EQ(waiting->all().size(), 1u);
    EXPECT_EQ(KLCmdManager::RESPON_WAITINGCARD(dataOf(waiting->all()[0]).value_or(Bytes{})), 0);

    reader->removeCard();
    auto unanswered = std::make_shared<Answers>();
    send(build.CMD_WAITINGCARD(1, 0x07, std::nullopt), unanswered);
    EXPECT_EQ(statusOf(unanswered->first()), "8E10");
    EXPECT_EQ(unanswered->all().size(), 1u);
}

// A cancelled PIN entry is never answered; the PIN typed after it serves the next request
// once.
TEST_F(EmulatedReaderCommandsTest, CancelledPinEntryIsNotAnswered) {
    const Bytes pinKey = hex("0123012301230123ABCDABCDABCDABCD");
    reader->loadWorkKey(ReaderCommandHandler::kPinKey, pinKey);
    pos::KLC_InputPIN request;
    request.panBlock = hex("0000123456789012");
    request.timeout = 60;
    auto cancelled = std::make_shared<Answers>();
    EXPECT_TRUE(send(build.CMD_GETPIN(request), cancelled).empty());
    reader->handleCancel();
    reader->typePin("1234");
    EXPECT_TRUE(cancelled->all().empty());

    const auto block = KLCmdManager::RESPON_GETPIN(ok(build.CMD_GETPIN(request)));
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(sim::ReaderCrypto::decrypt(pinKey, *block), sim::ReaderCrypto::pinBlock("1234", *request.panBlock));
    EXPECT_TRUE(send(build.CMD_GETPIN(request)).empty());  // the PIN was used: the next one waits
}

TEST_F(EmulatedReaderCommandsTest, EmvStepsOutOfOrderAndADeclinedCompletion) {
    EXPECT_EQ(statusOf(send(build.CMD_EMVPROGRESS())), "6985");
    EXPECT_EQ(statusOf(send(build.CMD_EMVSTART(tradeOf("100")))), "8E50");  // no chip card
    reader->presentCard(sim::ReaderCard::chip());
    ok(build.CMD_EMVSTART(tradeOf("100")));
    EXPECT_EQ(KLCmdManager::RESPONE_EMVCONTINUE(ok(build.CMD_EMVCONTINUE(1, std::nullopt))).result, 0xA0);
    pos::KLC_EMVTradeComplete declined;
    declined.responseCode = "3035";  // "05"
    declined.script71 = "860401020304";
    const auto result = KLCmdManager::RESPONE_EMVCOMPLETE(ok(build.CMD_EMVCOMPLETE(1, declined)));
    EXPECT_EQ(result.result, 1);
    ASSERT_TRUE(result.dol.has_value() && !result.dol->empty());
    const auto items = sim::ReaderTlv::parseMap(Bytes(result.dol->begin() + 1, result.dol->end()));
    EXPECT_EQ(items.at(hex("9F27")), hex("00"));
    EXPECT_TRUE(items.count(hex("DF31")));  // the issuer script's result
    ok(build.CMD_EMVEND());
    EXPECT_EQ(statusOf(send(build.CMD_EMVCONTINUE(1, std::nullopt))), "6985");
}

TEST_F(EmulatedReaderCommandsTest, SignatureAndUnknownFrames) {
    EXPECT_EQ(hex(KLCmdManager::RESPONE_STARTUSERSINGNATURE(ok(build.CMD_USERSIGNATURE(30, std::string())))),
              reader->signatureBitmap().jbig().value());  // the pad's drawn signature
    EXPECT_EQ(statusOf(send(hex("FF7F0000 0000 00"))), "8E13");
    EXPECT_EQ(statusOf(send(hex("00A40400 0000 00"))), "6D00");
    EXPECT_EQ(statusOf(send(hex("FF0001"))), "6D00");  // too short to be a frame
}
