// test-labels: threads
// The trade step chain through a test-only trade: the position step with its failures and
// time-out, a swiped card against the emulated reader on the virtual radio up to the request
// MAC, answers the chain cannot use, connection errors, and exactly one report per trade.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/location/LocationSimulator.h"
#include "reader/command/ReaderManager.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderCrypto.h"
#include "tests/support/ScriptedPromptAnswerer.h"
#include "tests/trade/engine/support/ChainProbeTrade.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/RequestEnvelope.h"

using platform::Bytes;
using pos::AbstractTrade;
using pos::StringUtil;
using sim::ReaderCommandHandler;
using test::ScriptedPromptAnswerer;
using trade_test::runUntil;

namespace {

Bytes hex(std::string_view text) { return StringUtil::hexStr2NSData(text).value_or(Bytes{}); }

const Bytes kMacKey = hex("11223344556677888877665544332211");
const Bytes kPinKey = hex("0123012301230123ABCDABCDABCDABCD");
const Bytes kTrackKey = hex("F0E1D2C3B4A59687F0E1D2C3B4A59687");

// A trade that runs the base chain, builds its request once the receipt prompt is answered and
// stops after the reader's MAC of it; it records what the chain tells it.
class ProbeTrade : public AbstractTrade {
public:
    static std::shared_ptr<ProbeTrade> make() { return std::shared_ptr<ProbeTrade>(new ProbeTrade()); }

    bool stopAtOpenDevice = false;

    std::vector<std::string> reports() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return reports_;
    }
    std::vector<std::pair<std::string, std::string>> uploads() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return uploads_;
    }
    std::optional<Bytes> macedBody() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return macedBody_;
    }
    std::optional<Bytes> mac() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return mac_;
    }
    bool ended() const { return !reports().empty(); }

    using AbstractTrade::tradeFailed;

    void openDevice() override {
        if (stopAtOpenDevice) {
            tradeCompleted();
            return;
        }
        AbstractTrade::openDevice();
    }
    void processReceiptSMS(const std::optional<std::string>& telephone) override {
        AbstractTrade::processReceiptSMS(telephone);
        auto body = pos::RequestEnvelope::encode(sendJson);
        if (!body) {
            tradeFailed(pos::RequestEnvelope::kCodeUnpackable);
            return;
        }
        sendData = *body;
        calcToServerMAC();
    }
    // The host exchange is not this trade's business: it ends once the request is MAC'd.
    void processCalcToServerMAC(const std::optional<Bytes>& readerMac) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            macedBody_ = sendData;
            mac_ = readerMac;
        }
        AbstractTrade::processCalcToServerMAC(readerMac);
    }
    void connect() override { tradeCompleted(); }
    void processTradeComplete() override { report("complete"); }
    void processTradeFailed(const std::string& code) override { report("failed " + code); }

protected:
    void uploadLocation(const std::string& latitude, const std::string& longitude,
                        std::function<void()> done) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            uploads_.emplace_back(latitude, longitude);
        }
        platform::DispatchQueue::main()->async(std::move(done));
    }

private:
    void report(const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex_);
        reports_.push_back(what);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> reports_;
    std::vector<std::pair<std::string, std::string>> uploads_;
    std::optional<Bytes> macedBody_;
    std::optional<Bytes> mac_;
};

// Lets whatever is already queued run, to see that nothing more happens.
void settle() {
    runUntil([] { return false; }, 1);
}

class AbstractTradeTest : public trade_test::EmulatedReaderSuite {
protected:
    void SetUp() override {
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        // A reader without a signature pad: the phone's prompts take the signature.
        ReaderCommandHandler::Config config;
        config.capabilities &= static_cast<uint8_t>(~ReaderCommandHandler::kSignatureBit);
        handler = std::make_shared<ReaderCommandHandler>(config);
        peripheral->setHandler(handler);
        answerer = std::make_shared<ScriptedPromptAnswerer>();
        answerer->receiptTelephone = "13800138000";
    }

    std::shared_ptr<ProbeTrade> makeTrade() {
        auto trade = ProbeTrade::make();
        trade->tradeType = 901;
        trade->amount = "1.00";
        trade->transtype = "02";
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        trade->signatureDelegate = answerer;
        trade->receiptDelegate = answerer;
        trade->networkDelegate = answerer;
        trade->onTradeProgress = [this](const std::string& text) { progress.push_back(text); };
        return trade;
    }

    // A trade started with the phone set as given, which stops before opening the reader:
    // only its position step runs.
    std::shared_ptr<ProbeTrade> startPositionStep(const std::function<void(platform::LocationSimulator&)>& phone) {
        platform::LocationSimulator::shared().reset();
        phone(platform::LocationSimulator::shared());
        auto trade = makeTrade();
        trade->stopAtOpenDevice = true;
        trade->start();
        return trade;
    }

    // Opens the reader and loads the three work keys under its master key.
    void loadKeys() {
        openReader();
        if (HasFatalFailure()) return;
        auto reader = pos::ReaderManager::sharedInstance();
        const std::pair<ReaderCommandHandler::KeyKind, Bytes> keys[] = {{ReaderCommandHandler::kMacKey, kMacKey},
                                                                        {ReaderCommandHandler::kPinKey, kPinKey},
                                                                        {ReaderCommandHandler::kTrackKey, kTrackKey}};
        for (const auto& [kind, clear] : keys) {
            Bytes sealed = *sim::ReaderCrypto::encrypt(*handler->masterKey(), clear);
            const Bytes check = *sim::ReaderCrypto::checkValue(clear);
            sealed.insert(sealed.end(), check.begin(), check.end());
            std::atomic<int> loaded{0};
            reader->KLA_ImportKey(
                {kind, 1, 0, sealed}, [&](bool ok) { loaded = ok ? 1 : -1; },
                [&](const std::string&, const std::string&) { loaded = -1; });
            ASSERT_TRUE(runUntil([&] { return loaded != 0; }));
            ASSERT_EQ(loaded, 1);
        }
    }

    // A swiped card and its PIN, waiting for the trade.
    std::shared_ptr<ProbeTrade> runSwipedCard() {
        loadKeys();
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = makeTrade();
        trade->start();
        EXPECT_TRUE(runUntil([&] { return trade->ended(); }));
        return trade;
    }

    std::shared_ptr<ReaderCommandHandler> handler;
    std::shared_ptr<ScriptedPromptAnswerer> answerer;
    std::vector<std::string> progress;
};

TEST_F(AbstractTradeTest, SwipedCardRunsToTheRequestMac) {
    const auto trade = runSwipedCard();
    settle();
    ASSERT_EQ(trade->reports(), std::vector<std::string>{"complete"});

    ASSERT_EQ(trade->uploads().size(), 1u);
    EXPECT_EQ(trade->uploads()[0], (std::pair<std::string, std::string>{"31.230400", "121.473700"}));

    const sim::ReaderCard card = sim::ReaderCard::stripe();
    const platform::Json& request = trade->sendJson;
    EXPECT_TRUE(request.contains("psam_no"));
    EXPECT_EQ(request.value("pos_date", "").size(), 8u);
    EXPECT_TRUE(request.contains("pos_time"));
    EXPECT_EQ(request.value("pan", ""), card.pan);
    EXPECT_EQ(request.value("sms_telephone", ""), "13800138000");
    const auto track2 = sim::ReaderCrypto::decrypt(kTrackKey, hex(request.value("track2", "")));
    ASSERT_TRUE(track2.has_value());
    EXPECT_NE(std::string(track2->begin(), track2->end()).find(card.pan + "="), std::string::npos);

    // The PIN block and the MAC both carry the card field: the last 16 digits of the number.
    const Bytes cardField = hex("2021234567890128");
    EXPECT_EQ(sim::ReaderCrypto::decrypt(kPinKey, hex(request.value("passwd", ""))),
              sim::ReaderCrypto::pinBlock("123456", cardField));
    const auto body = trade->macedBody();
    const auto mac = trade->mac();
    ASSERT_TRUE(body.has_value());
    ASSERT_TRUE(mac.has_value());
    Bytes macInput = cardField;
    const Bytes folded = *pos::Algorithm::calcMD5(*body);
    macInput.insert(macInput.end(), folded.begin(), folded.end());
    EXPECT_EQ(mac, sim::ReaderCrypto::mac(kMacKey, macInput));
    EXPECT_EQ(trade->featureCode, StringUtil::nsdata2HexStr(Bytes(mac->begin(), mac->begin() + 4)));
    Bytes sealed = *body;
    sealed.insert(sealed.end(), mac->begin(), mac->end());
    EXPECT_EQ(trade->sendData, sealed);

    EXPECT_EQ(answerer->calls(), (std::vector<std::string>{"signature", "receipt"}));
    EXPECT_TRUE(answerer->allOnMain());
    for (const char* text : {"设备验证中...", "获取设备信息", "获取设备时间", "请刷卡或插IC卡", "请输入密码"}) {
        EXPECT_NE(std::find(progress.begin(), progress.end(), text), progress.end()) << text;
    }
    // The reader was already open: it is not opened again.
    EXPECT_EQ(std::find(progress.begin(), progress.end(), "连接设备"), progress.end());
}

TEST_F(AbstractTradeTest, ReaderThatDoesNotOpenFailsWithFF03) {
    pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
    auto trade = makeTrade();
    trade->deviceInfo = pos::RDeviceInfo("R8-GONE", "00000000-0000-0000-0000-000000000001", 1);
    trade->start();
    ASSERT_TRUE(runUntil([&] { return trade->ended(); }, 600));
    settle();
    EXPECT_EQ(trade->reports(), std::vector<std::string>{"failed FF03"});
    EXPECT_NE(std::find(progress.begin(), progress.end(), "连接设备"), progress.end());
}

// A trade cancelled before its reader step neither opens the reader nor asks it anything,
// whether the reader is closed or open when the step comes.
TEST_F(AbstractTradeTest, CancelledTradeLeavesTheReaderAlone) {
    for (const bool readerOpen : {false, true}) {
        SCOPED_TRACE(readerOpen ? "reader open" : "reader closed");
        auto reader = pos::ReaderManager::sharedInstance();
        if (readerOpen) {
            openReader();
        } else {
            reader->KLA_CloseDevice();
        }
        progress.clear();
        auto trade = makeTrade();
        trade->cancel();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
        trade->openDevice();
        EXPECT_FALSE(runUntil([&] { return reader->KLA_IsConnected() != readerOpen; }, 1));
        EXPECT_EQ(trade->reports(), std::vector<std::string>{"failed FF20"});
        for (const char* step : {"连接设备", "获取设备信息"})
            EXPECT_EQ(std::find(progress.begin(), progress.end(), step), progress.end()) << step;
    }
}

// With the trade log on, a whole swiped-card trade writes the card number only masked, and
// never the tracks or the PIN block.
TEST_F(AbstractTradeTest, LogLinesHoldNoCardData) {
    AbstractTrade::log().setEnabled(true);
    testing::internal::CaptureStderr();
    const auto trade = runSwipedCard();
    const std::string logged = testing::internal::GetCapturedStderr();
    AbstractTrade::log().setEnabled(false);
    ASSERT_EQ(trade->reports(), std::vector<std::string>{"complete"});

    const sim::ReaderCard card = sim::ReaderCard::stripe();
    EXPECT_NE(logged.find("622202*********0128"), std::string::npos) << logged;
    for (const std::string& secret : {card.pan, trade->sendJson.value("track2", "?"),
                                      trade->sendJson.value("track3", "?"), trade->sendJson.value("passwd", "?")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    }
}

// The position step: what the phone answers decides whether the trade goes on, with which
// position, or fails.
TEST_F(AbstractTradeTest, PositionStep) {
    using platform::AuthorizationStatus;
    using platform::LocationSimulator;
    struct Case {
        const char* name;
        std::function<void(LocationSimulator&)> phone;
        std::string report;
        std::vector<std::pair<std::string, std::string>> uploads;
    };
    const Case cases[] = {
        {"position",
         [](LocationSimulator& s) { s.setPosition(-33.5, 151.25); },
         "complete",
         {{"-33.500000", "151.250000"}}},
        {"services off", [](LocationSimulator& s) { s.setServicesEnabled(false); }, "failed FF17", {}},
        {"access denied",
         [](LocationSimulator& s) { s.setAuthorizationStatus(AuthorizationStatus::Denied); },
         "failed FF17",
         {}},
        {"no position found",
         [](LocationSimulator& s) { s.setFailure(platform::kLocationErrorUnknown); },
         "complete",
         {{"", ""}}},
        {"network error",
         [](LocationSimulator& s) { s.setFailure(platform::kLocationErrorNetwork); },
         "complete",
         {{"", ""}}},
        {"phone never answers", [](LocationSimulator& s) { s.setSilent(); }, "complete", {{"", ""}}},
        {"prompt never answered",
         [](LocationSimulator& s) {
             s.setAuthorizationStatus(AuthorizationStatus::NotDetermined);
             s.setPromptAnswer(std::nullopt);
         },
         "complete",
         {{"", ""}}},
    };
    for (const Case& c : cases) {
        auto trade = startPositionStep(c.phone);
        EXPECT_TRUE(runUntil([&] { return trade->ended(); })) << c.name;
        settle();
        EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.name;
        EXPECT_EQ(trade->uploads(), c.uploads) << c.name;
    }
}

// The search's time-out goes with the search: neither a position found nor a trade let go
// while the phone says nothing leaves the trade held until the time-out's date.
TEST_F(AbstractTradeTest, TheSearchTimeOutHoldsNoTrade) {
    using platform::LocationSimulator;
    struct Case {
        const char* name;
        std::function<void(LocationSimulator&)> phone;
        bool ends;
    };
    const Case cases[] = {
        {"position found", [](LocationSimulator& s) { s.setPosition(-33.5, 151.25); }, true},
        {"let go while the phone is silent", [](LocationSimulator& s) { s.setSilent(); }, false},
    };
    for (const Case& c : cases) {
        auto trade = startPositionStep(c.phone);
        if (c.ends) {
            ASSERT_TRUE(runUntil([&] { return trade->ended(); })) << c.name;
        }
        settle();  // the time-out is armed, and gone again when the search ended
        std::weak_ptr<ProbeTrade> held = trade;
        trade.reset();
        settle();
        EXPECT_TRUE(held.expired()) << c.name;
    }
}

TEST_F(AbstractTradeTest, SecondPositionEventChangesNothing) {
    auto trade = makeTrade();
    trade->stopAtOpenDevice = true;
    trade->start();
    ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
    trade->locationManagerDidUpdateLocations(trade->locationManager, {platform::Location{1, 2}});
    trade->locationManagerDidFailWithError(trade->locationManager,
                                           platform::Error{platform::kLocationErrorDomain, 1, "", {}});
    settle();
    EXPECT_EQ(trade->uploads().size(), 1u);
    EXPECT_EQ(trade->reports(), std::vector<std::string>{"complete"});
}

// Answers the chain cannot go on with end the trade with a code instead of leaving it waiting.
TEST_F(AbstractTradeTest, UnusableReaderAnswersFailWithACode) {
    struct Case {
        const char* name;
        std::function<void(ProbeTrade&)> answer;
        std::string report;
    };
    const Case cases[] = {
        {"no card", [](ProbeTrade& t) { t.processWaitingCard(2); }, "failed FF05"},
        {"unknown card kind", [](ProbeTrade& t) { t.processWaitingCard(9); }, "failed FF05"},
        {"empty card number", [](ProbeTrade& t) { t.processGetPAN(""); }, "failed FF05"},
        {"no track 2", [](ProbeTrade& t) { t.processGetTrackData({}); }, "failed FF05"},
        {"no PIN block", [](ProbeTrade& t) { t.processInputPIN(std::nullopt); }, "failed FF05"},
        {"empty PIN block", [](ProbeTrade& t) { t.processInputPIN(Bytes{}); }, "failed FF05"},
        {"card kind after PIN",
         [](ProbeTrade& t) {
             t.cardType = 5;
             t.processInputPIN(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
         },
         "failed FF05"},
        {"MAC not 8 bytes",
         [](ProbeTrade& t) {
             t.sendData = Bytes{'{', '}'};
             t.processCalcToServerMAC(Bytes{1, 2, 3});
         },
         "failed FF05"},
        {"no MAC", [](ProbeTrade& t) { t.processCalcToServerMAC(std::nullopt); }, "failed FF05"},
        {"reply shorter than its MAC",
         [](ProbeTrade& t) {
             t.recvData = Bytes(8, 0x30);
             t.calcFromServerMAC();
         },
         "failed FF14"},
    };
    for (const Case& c : cases) {
        auto trade = makeTrade();
        c.answer(*trade);
        settle();
        EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.name;
    }
}

TEST_F(AbstractTradeTest, ConnectionErrorsOfAStripeTrade) {
    const std::pair<int32_t, std::vector<std::string>> cases[] = {
        {1, {"failed FF00"}}, {2, {}}, {3, {"failed FF01"}}, {4, {"failed FF02"}}, {7, {"failed FFFF"}}};
    for (const auto& [reason, reports] : cases) {
        auto trade = makeTrade();
        trade->onError(reason, std::nullopt);
        settle();
        EXPECT_EQ(trade->reports(), reports) << reason;
    }
}

// The reply is kept and the screen told on the main queue; a stripe trade completes when the
// connection has closed.
TEST_F(AbstractTradeTest, ReplyAndDisconnectOfAStripeTrade) {
    auto trade = makeTrade();
    const Bytes reply{'{', '}', 1, 2, 3, 4, 5, 6, 7, 8};
    trade->onRecv(reply);
    ASSERT_TRUE(runUntil([&] { return answerer->has("didConnect 901"); }));
    EXPECT_EQ(trade->recvData, reply);
    EXPECT_TRUE(trade->reports().empty());
    trade->onDisconnectSuccess();
    settle();
    EXPECT_EQ(trade->reports(), std::vector<std::string>{"complete"});
    EXPECT_TRUE(answerer->allOnMain());
}

// For a contact chip card, cancelling and connection errors end the reader's EMV flow first,
// and fail with their code whatever the reader answers.
TEST_F(AbstractTradeTest, ChipCardEndsTheEmvFlowBeforeFailing) {
    loadKeys();
    struct Case {
        const char* name;
        bool readerRefuses;
        std::function<void(ProbeTrade&)> event;
        std::string report;
    };
    const Case cases[] = {
        {"cancel", false, [](ProbeTrade& t) { t.cancel(); }, "failed FF20"},
        {"cancel, reader refuses", true, [](ProbeTrade& t) { t.cancel(); }, "failed FF20"},
        {"receive error", false, [](ProbeTrade& t) { t.onError(4, std::nullopt); }, "failed FF02"},
        {"connect error, reader refuses", true, [](ProbeTrade& t) { t.onError(1, std::nullopt); }, "failed FF00"},
    };
    for (const Case& c : cases) {
        if (c.readerRefuses) handler->addFault(sim::CommandFault::Refusal);
        auto trade = makeTrade();
        trade->reader = pos::ReaderManager::sharedInstance();
        trade->cardType = AbstractTrade::kCardTypeChip;
        c.event(*trade);
        EXPECT_TRUE(trade->reports().empty()) << c.name << ": failed before the reader answered";
        ASSERT_TRUE(runUntil([&] { return trade->ended(); })) << c.name;
        settle();
        EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.name;
    }
}

// A prompt whose screen has gone never leaves the trade waiting: without a signature screen
// it fails as cancelled, without a receipt screen it goes on with no SMS number.
TEST_F(AbstractTradeTest, PromptsWithoutAScreen) {
    struct Case {
        const char* name;
        bool signatureScreen;
        bool receiptScreen;
        std::string report;
        bool telephoneSent;
    };
    const Case cases[] = {
        {"no signature screen", false, true, "failed FF20", false},
        {"no receipt screen", true, false, "complete", false},
    };
    for (const Case& c : cases) {
        loadKeys();
        handler->presentCard(sim::ReaderCard::stripe());
        handler->typePin("123456");
        auto trade = makeTrade();
        if (!c.signatureScreen) trade->signatureDelegate.reset();
        if (!c.receiptScreen) trade->receiptDelegate.reset();
        trade->start();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); })) << c.name;
        settle();
        EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.name;
        EXPECT_EQ(trade->sendJson.contains("sms_telephone"), c.telephoneSent) << c.name;
    }
}

// A reader failure reaches the trade with the reader's code unchanged.
TEST_F(AbstractTradeTest, ReaderFailureKeepsTheReadersCode) {
    loadKeys();
    handler->addFault(sim::CommandFault::CancelledOnReader);
    handler->presentCard(sim::ReaderCard::stripe());
    auto trade = makeTrade();
    trade->start();
    ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
    settle();
    EXPECT_EQ(trade->reports(), std::vector<std::string>{"failed <8e11>"});
}

// Cancelling at a prompt fails the trade once; the prompt's late answer and later events
// change nothing.
TEST_F(AbstractTradeTest, CancelAtThePromptReportsOnce) {
    loadKeys();
    handler->presentCard(sim::ReaderCard::stripe());
    handler->typePin("123456");
    answerer->receipt = ScriptedPromptAnswerer::Reply::Silent;
    auto trade = makeTrade();
    trade->start();
    ASSERT_TRUE(runUntil([&] { return answerer->has("receipt"); }));
    trade->cancel();
    trade->didReceiptSMS(std::string("13800138000"));
    trade->onError(1, std::nullopt);
    trade->cancel();
    settle();
    EXPECT_EQ(trade->reports(), std::vector<std::string>{"failed FF20"});
    EXPECT_FALSE(trade->sendData.has_value());
}

TEST_F(AbstractTradeTest, CancelledSignatureFailsTheTrade) {
    loadKeys();
    handler->presentCard(sim::ReaderCard::stripe());
    handler->typePin("123456");
    answerer->signature = ScriptedPromptAnswerer::Reply::Cancel;
    auto trade = makeTrade();
    trade->start();
    ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
    settle();
    EXPECT_EQ(trade->reports(), std::vector<std::string>{"failed FF20"});
    EXPECT_FALSE(answerer->has("receipt"));
}

// A failure after the request was handed to the connection may leave the host having acted on
// it: it raises the reversal flag. The same failure before anything left keeps the flag clear.
TEST_F(AbstractTradeTest, ReversalFlagFollowsWhetherTheRequestLeft) {
    loadKeys();
    const Bytes mac{1, 2, 3, 4, 5, 6, 7, 8};
    const auto withMac = [&](std::string text) {
        Bytes reply(text.begin(), text.end());
        reply.insert(reply.end(), mac.begin(), mac.end());
        return reply;
    };
    struct Case {
        const char* name;
        std::function<void(trade_test::ChainProbeTrade&)> failure;
        std::string report;
    };
    const Case cases[] = {
        {"reply MAC differs",
         [&](auto& t) {
             t.recvData = withMac("{}");
             (void)t.acceptReply(Bytes(8, 0));
         },
         "failed FF14"},
        {"reply not JSON",
         [&](auto& t) {
             t.recvData = withMac("not json");
             (void)t.acceptReply(mac);
         },
         "failed FF31"},
        {"reply too short",
         [&](auto& t) {
             t.recvData = mac;
             t.calcFromServerMAC();
         },
         "failed FF14"},
        {"reader fails the reply MAC",
         [&](auto& t) {
             handler->addFault(sim::CommandFault::CancelledOnReader, sim::CommandTarget::mac());
             t.recvData = withMac("{}");
             t.calcFromServerMAC();
         },
         "failed <8e11>"},
        {"issuer data not TLV after an approval",
         [&](auto& t) {
             t.cardType = AbstractTrade::kCardTypeChip;
             t.receiveJson = {{"return_code", "00"}, {"EMVData", "9f2608"}};
             t.handOverIssuerData();
         },
         "failed FF12"},
        {"receive error", [&](auto& t) { t.onError(4, std::nullopt); }, "failed FF02"},
        {"connect error", [&](auto& t) { t.onError(1, std::nullopt); }, "failed FF00"},
    };
    for (const Case& c : cases) {
        for (const bool sent : {false, true}) {
            auto trade = trade_test::ChainProbeTrade::make();
            trade->reader = pos::ReaderManager::sharedInstance();
            if (sent) trade->sendOnIdleConnection();
            c.failure(*trade);
            ASSERT_TRUE(runUntil([&] { return trade->ended(); })) << c.name;
            settle();
            EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.name;
            EXPECT_EQ(trade->needReversal, sent) << c.name << (sent ? " after sending" : " before sending");
        }
    }
}

// A trade whose ends hand a result with the code to the callbacks through the base class.
class PostingTrade : public AbstractTrade {
public:
    static std::shared_ptr<PostingTrade> make() { return std::shared_ptr<PostingTrade>(new PostingTrade()); }
    using AbstractTrade::tradeCompleted;
    using AbstractTrade::tradeFailed;

    void processTradeComplete() override {
        pos::TradeResult result;
        result.returnCode = "00";
        postSuccess(result);
    }
    void processTradeFailed(const std::string& code) override {
        pos::TradeResult result;
        result.returnCode = code;
        postFailure(result);
    }
};

// The screen that started a trade may let go of it as soon as it has ended: the result still
// arrives once, on the main queue in a later turn, with the trade alive while the callback runs.
TEST(AbstractTradeResultPostTest, ResultArrivesOnceInALaterTurnWithTheDroppedTradeStillAlive) {
    const struct Case {
        const char* name;
        std::function<void(PostingTrade&)> end;
        std::string report;
    } cases[] = {
        {"completed", [](PostingTrade& t) { t.tradeCompleted(); }, "success 00"},
        {"failed", [](PostingTrade& t) { t.tradeFailed(AbstractTrade::kCodeSend); }, "failed FF01"},
    };
    for (const Case& c : cases) {
        auto trade = PostingTrade::make();
        const std::weak_ptr<AbstractTrade> weak = trade;
        std::vector<std::string> reports;
        bool aliveInCallback = false;
        bool onMainThread = false;
        const auto record = [&](const std::string& what, const pos::TradeResult& result) {
            reports.push_back(what + " " + result.returnCode.value_or(""));
            aliveInCallback = !weak.expired();
            onMainThread = platform::RunLoop::isMainThread();
        };
        trade->onTradeSuccess = [&](const pos::TradeResult& r) { record("success", r); };
        trade->onTradeFailed = [&](const pos::TradeResult& r) { record("failed", r); };
        c.end(*trade);
        c.end(*trade);
        EXPECT_TRUE(reports.empty()) << c.name << ": reported within the ending call";
        trade.reset();
        EXPECT_FALSE(weak.expired()) << c.name << ": nothing keeps the trade until its report";
        ASSERT_TRUE(runUntil([&] { return !reports.empty(); }, 30)) << c.name;
        runUntil([] { return false; }, 1);
        EXPECT_EQ(reports, std::vector<std::string>{c.report}) << c.name;
        EXPECT_TRUE(aliveInCallback) << c.name;
        EXPECT_TRUE(onMainThread) << c.name;
    }
}

}  // namespace
