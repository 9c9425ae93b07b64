// test-labels: threads
// The sign-in end to end: the emulated reader on the virtual radio, the payment host and its
// key-management service on loopback TLS, the main run loop under a shortened clock. What
// ends in the reader (master key, work keys, AIDs, CA keys), what goes on the wire, what is
// stored for later trades, and how each failure ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "reader/command/ReaderManager.h"
#include "sim/host/PaymentHost.h"
#include "sim/host/TerminalTable.h"
#include "sim/reader/EmulatedReader.h"
#include "tests/trade/engine/support/DefaultsUnreadableAtStart.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/trade/engine/support/ReportLog.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/EMVUpdate.h"
#include "trade/engine/ReplyEnvelope.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"

using platform::Bytes;
using platform::Json;
using sim::ReaderCommandHandler;
using trade_test::Report;
using trade_test::runUntil;

namespace {

const std::string kHardwareSerial = "HW0000000001";
const char* const kStoredKeys[] = {"traceNO", "oldTraceNO", "batchNO", "merchant_id", "terminal_id", "merchant_name"};

// The sign-in without the member system: the position upload answers at once.
using SignIn = trade_test::Offline<pos::CheckInTrade>;

class CheckInTradeTest : public trade_test::EmulatedReaderSuite {
protected:
    void SetUp() override {
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        useReader(ReaderCommandHandler::Config{});
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
        pos::HostSettings::shared().setAddress("127.0.0.1");
        pos::HostSettings::shared().setKeyManagementPort(host.keyManagement().port());
        for (const char* key : kStoredKeys) platform::UserDefaults::standard().remove(key);
        platform::UserDefaults::standard().remove(pos::CheckInTrade::kDownloadOwedKey);
    }

    void useReader(ReaderCommandHandler::Config config) {
        handler = std::make_shared<ReaderCommandHandler>(std::move(config));
        handler->setCardBalanceHome(host.cards().balanceHome());
        peripheral->setHandler(handler);
    }

    std::shared_ptr<SignIn> makeTrade() {
        auto trade = SignIn::make();
        trade->ip = "127.0.0.1";
        trade->port = host.trade().port();
        trade->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        trade->onTradeSuccess = [this](const pos::TradeResult& r) { reports_.add(true, r); };
        trade->onTradeFailed = [this](const pos::TradeResult& r) { reports_.add(false, r); };
        return trade;
    }

    // Runs one sign-in to its report and checks that no second report follows.
    Report run(const std::shared_ptr<SignIn>& trade) {
        const size_t before = reports_.count();
        trade->start();
        EXPECT_TRUE(runUntil([&] { return reports_.count() > before; }, 600));
        runUntil([] { return false; }, 1);
        EXPECT_EQ(reports_.count(), before + 1) << "one report per sign-in";
        return reports_.last();
    }
    Report signIn() { return run(makeTrade()); }

    std::vector<Json> requestsOfType(int transType) {
        std::vector<Json> found;
        for (const auto& body : host.trade().receivedRequests()) {
            // Every request but the sign-in ends in its 8-byte MAC. Read as the app reads JSON:
            // the bare parser takes a NUL for the end of its input, so a body read whole whose
            // MAC starts with a zero byte would pass as JSON too and be counted twice.
            for (size_t macLength : {0, 8}) {
                if (body.size() < macLength) continue;
                const Bytes text(body.begin(), body.end() - static_cast<long>(macLength));
                const auto json = platform::parseJson(platform::TextEncoding::fromGB18030(text).value_or(""));
                if (json && json->is_object() && json->value("trans_type", 0) == transType) found.push_back(*json);
            }
        }
        return found;
    }

    // The sign-in answers as a host that hands out no blocks of traces does: without "trace_end"
    // (the sign-in's MAC is not checked, so the text is changed alone).
    void handOutBlocks(bool blocks) {
        if (blocks) {
            host.serveMessages();
            return;
        }
        sim::PaymentHost* served = &host;
        host.trade().setResponder([served](const Bytes& request) {
            auto answer = served->tradeService().respond(request);
            if (!answer.body || answer.body->size() < 8) return answer;
            const Bytes text(answer.body->begin(), answer.body->end() - 8);
            auto json = platform::parseJson(platform::TextEncoding::fromGB18030(text).value_or(""));
            if (!json || !json->is_object() || !json->contains("trace_end")) return answer;
            json->erase("trace_end");
            Bytes body = platform::TextEncoding::toGB18030(platform::dumpJson(*json));
            body.insert(body.end(), answer.body->end() - 8, answer.body->end());
            answer.body = body;
            return answer;
        });
    }

    void storeOldValues() {
        for (const char* key : kStoredKeys) platform::UserDefaults::standard().setString(key, std::string("old ") + key);
    }
    void expectOldValues() {
        for (const char* key : kStoredKeys)
            EXPECT_EQ(platform::UserDefaults::standard().string(key), std::string("old ") + key) << key;
    }

    const trade_test::ReportLog& reports() const { return reports_; }

    std::shared_ptr<ReaderCommandHandler> handler;
    sim::PaymentHost host;

private:
    trade_test::ReportLog reports_;
};

std::vector<Bytes> aidsOf(const std::vector<sim::ReaderEmvStore::Aid>& stored) {
    std::vector<Bytes> aids;
    for (const auto& aid : stored) aids.push_back(aid.aid.value_or(Bytes{}));
    return aids;
}

std::vector<Bytes> aidsOf(const std::vector<sim::AidRecord>& records) {
    std::vector<Bytes> aids;
    for (const auto& record : records) aids.push_back(record.aid);
    return aids;
}

std::vector<Bytes> modulusOf(const std::vector<sim::ReaderEmvStore::CaKey>& stored) {
    std::vector<Bytes> keys;
    for (const auto& key : stored) keys.push_back(key.modulus.value_or(Bytes{}));
    return keys;
}

std::vector<Bytes> modulusOf(const std::vector<sim::CaKeyRecord>& records) {
    std::vector<Bytes> keys;
    for (const auto& record : records) keys.push_back(record.modulus);
    return keys;
}

TEST_F(CheckInTradeTest, ReaderWithoutMasterKeySignsInLoadsKeysDownloadsEmvAndStoresIdentifiers) {
    ReaderCommandHandler::Config config;
    config.masterKey.reset();
    useReader(config);

    auto trade = makeTrade();
    const Report report = run(trade);
    ASSERT_TRUE(report.success) << report.result.returnCode.value_or("");
    EXPECT_TRUE(report.onMainThread);
    EXPECT_EQ(report.result.returnCode, "00");
    EXPECT_EQ(report.result.transactionType, 900);

    // Two key-management frames on one connection, and the issued key in the reader.
    EXPECT_EQ(host.keyManagement().receivedRequests().size(), 2u);
    EXPECT_EQ(host.keyManagement().connectionCount(), 1);
    const auto terminal = *host.terminals().byHardwareSerial(kHardwareSerial);
    EXPECT_EQ(handler->masterKey(), terminal.masterKey);

    // The sign-in request is the plain GB18030 JSON text, no MAC after it.
    const auto bodies = host.trade().receivedRequests();
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies.front(), pos::RequestEnvelope::encode(trade->sendJson));

    EXPECT_EQ(handler->workKey(ReaderCommandHandler::kMacKey), terminal.macKey);
    EXPECT_EQ(handler->workKey(ReaderCommandHandler::kTrackKey), terminal.trackKey);
    EXPECT_EQ(handler->workKey(ReaderCommandHandler::kPinKey), terminal.pinKey);

    const auto& parameters = host.tradeService().emvParameters();
    EXPECT_FALSE(requestsOfType(906).empty());
    EXPECT_EQ(aidsOf(handler->storedAids()), aidsOf(parameters.aids()));
    EXPECT_EQ(modulusOf(handler->storedCaKeys()), modulusOf(parameters.caKeys()));
    // Only the key at the host's current version carries a version into the reader.
    const auto caKeys = handler->storedCaKeys();
    ASSERT_EQ(caKeys.size(), 3u);
    EXPECT_FALSE(caKeys[0].version);
    EXPECT_FALSE(caKeys[1].version);
    EXPECT_TRUE(caKeys[2].version);
    // Each page takes its own trace number.
    std::vector<int64_t> traces;
    for (const auto& page : requestsOfType(906)) traces.push_back(page.value("trace", int64_t{0}));
    ASSERT_GE(traces.size(), 2u) << ::testing::PrintToString(traces);
    EXPECT_TRUE(std::adjacent_find(traces.begin(), traces.end(), std::greater_equal<>()) == traces.end())
        << ::testing::PrintToString(traces);

    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.string("batchNO"), terminal.batch);
    EXPECT_EQ(defaults.string("merchant_id"), terminal.merchantId);
    EXPECT_EQ(defaults.string("terminal_id"), terminal.terminalId);
    EXPECT_EQ(defaults.string("merchant_name"), terminal.merchantName);
    EXPECT_EQ(defaults.integer("oldTraceNO"), report.result.traceNumber);
    EXPECT_GE(defaults.integer("traceNO"), report.result.traceNumber);
}

TEST_F(CheckInTradeTest, SecondSignInSendsNoPageRequestAndRotatesTheWorkKeys) {
    ASSERT_TRUE(signIn().success);
    const auto firstMacKey = handler->workKey(ReaderCommandHandler::kMacKey);
    const size_t pages = requestsOfType(906).size();
    ASSERT_GT(pages, 0u);
    const size_t keyManagementFrames = host.keyManagement().receivedRequests().size();

    // The first keys were used by the page download; at any age they are due for renewal.
    host.tradeService().keyRenewal().setMinimumAge({});
    const Report second = signIn();
    ASSERT_TRUE(second.success);
    EXPECT_EQ(second.result.returnCode, "00");
    EXPECT_EQ(requestsOfType(906).size(), pages);
    EXPECT_EQ(host.keyManagement().receivedRequests().size(), keyManagementFrames);
    EXPECT_NE(handler->workKey(ReaderCommandHandler::kMacKey), firstMacKey);
    EXPECT_EQ(handler->workKey(ReaderCommandHandler::kMacKey),
              host.terminals().byHardwareSerial(kHardwareSerial)->macKey);
}

TEST_F(CheckInTradeTest, DeclinedOrIncompleteSignInLeavesStoredValuesAsTheyWere) {
    // The host at the reader's versions: no download takes trace numbers meanwhile.
    auto& parameters = host.tradeService().emvParameters();
    parameters.setAids({parameters.aids().front()});
    parameters.setCaKeys({parameters.caKeys().front()});
    for (auto script : {sim::SignInScript::Decline, sim::SignInScript::WithoutTraceAndBatch}) {
        storeOldValues();
        host.tradeService().setSignInScript(script);
        const Report report = signIn();
        EXPECT_TRUE(report.success);
        expectOldValues();
    }
    EXPECT_TRUE(requestsOfType(906).empty());
}

// A host that hands out blocks of traces names the block's end; one that does not leaves the
// phone unbounded, and within a batch its stored trace only moves forward.
TEST_F(CheckInTradeTest, StoredTraceTakesTheSignInsBlockOrElseOnlyMovesForwardWithinItsBatch) {
    ASSERT_TRUE(signIn().success) << "the pages are downloaded: later sign-ins take no trace";
    const size_t pages = requestsOfType(906).size();
    struct Case {
        const char* name;
        bool block;
        Json storedBatch;
        int64_t storedTrace;
        const char* hostBatch;
        int64_t hostTrace;
        int64_t expected;
    };
    const Case cases[] = {
        {"same batch, the host behind", false, "000001", 4, "000001", 3, 4},
        {"same batch as a number, the host behind", false, 1, 36, "000001", 35, 36},
        {"same batch, the host ahead", false, "000001", 4, "000001", 40, 40},
        {"a new batch starts lower", false, "000001", 40, "000002", 3, 3},
        {"a block wins over a stored trace past it", true, "000001", 40, "000001", 3, 3},
        {"a block ahead", true, "000001", 4, "000001", 40, 40},
    };
    auto& defaults = platform::UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handOutBlocks(c.block);
        defaults.setValue("batchNO", c.storedBatch);
        defaults.setInteger("traceNO", c.storedTrace);
        host.terminals().update(kHardwareSerial, [&](sim::Terminal& terminal) {
            terminal.trace = c.hostTrace;
            terminal.tracesHandedOut = 0;
            terminal.batch = c.hostBatch;
        });
        const Report report = signIn();
        ASSERT_TRUE(report.success);
        EXPECT_EQ(report.result.traceNumber, c.hostTrace);
        EXPECT_EQ(defaults.integer("traceNO"), c.expected);
        EXPECT_EQ(defaults.integer("oldTraceNO"), c.expected);
        EXPECT_EQ(defaults.string("batchNO"), c.hostBatch);
        if (c.block) {
            EXPECT_EQ(defaults.integer(pos::TradeFields::kTraceEndKey), c.hostTrace + sim::TerminalTable::kTracesPerSignIn);
        } else {
            EXPECT_FALSE(defaults.has(pos::TradeFields::kTraceEndKey)) << "a host without blocks leaves no bound";
        }
    }
    EXPECT_EQ(requestsOfType(906).size(), pages) << "no page took a trace after the first sign-in";
}

TEST_F(CheckInTradeTest, DownloadFromAHostThatNeverAdvancesEndsAndTheSignInSaysSo) {
    host.tradeService().setEmvPageScript(sim::EmvPageScript::VersionsNeverAdvance);
    const Report report = signIn();
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.result.returnCode, pos::EMVUpdate::kCodeNoProgress);
    EXPECT_EQ(requestsOfType(906).size(), 1u);
    EXPECT_TRUE(handler->storedAids().empty());
    EXPECT_TRUE(handler->storedCaKeys().empty());
}

// A reader that refuses one CA key keeps a part of the new set, and may already report the
// host's versions over it (the refused key came after one that brought the version, or only
// the AIDs' version moved); the next sign-in downloads again and the reader ends with the
// whole set.
TEST_F(CheckInTradeTest, ADownloadTheReaderStoppedIsDoneAgainAtTheNextSignIn) {
    struct Case {
        const char* name;
        std::function<void(sim::PaymentHost&)> arrange;
        bool signInFirst;
        int refusedKey;
    };
    const Case cases[] = {
        {"the last key, which brings the version", [](sim::PaymentHost&) {}, false, 3},
        {"every key of the host's version",
         [](sim::PaymentHost& h) {
             auto& parameters = h.tradeService().emvParameters();
             auto keys = parameters.caKeys();
             for (auto& key : keys) key.version = keys.back().version;
             parameters.setCaKeys(keys);
             // Keys of one version come on one page: a page raises the version past them all.
             h.tradeService().setRecordsPerPage(keys.size());
         },
         false, 2},
        {"a new AID only",
         [](sim::PaymentHost& h) {
             auto& parameters = h.tradeService().emvParameters();
             auto aids = parameters.aids();
             aids.push_back(aids.back());
             aids.back().version += 1;
             aids.back().aid.push_back(0x01);
             parameters.setAids(aids);
         },
         true, 1},
    };
    auto& parameters = host.tradeService().emvParameters();
    const auto hostDefaults = std::make_pair(parameters.aids(), parameters.caKeys());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useReader(ReaderCommandHandler::Config{});
        parameters.setAids(hostDefaults.first);
        parameters.setCaKeys(hostDefaults.second);
        host.tradeService().setRecordsPerPage(sim::TradeService::kDefaultRecordsPerPage);
        if (c.signInFirst) { ASSERT_TRUE(signIn().success); }
        c.arrange(host);
        handler->addFault(sim::CommandFault::Refusal, sim::CommandTarget::caKeyStore(c.refusedKey));
        (void)signIn();
        ASSERT_NE(modulusOf(handler->storedCaKeys()), modulusOf(parameters.caKeys()));
        const size_t pages = requestsOfType(906).size();

        EXPECT_TRUE(signIn().success);
        EXPECT_GT(requestsOfType(906).size(), pages) << "the next sign-in downloads again";
        EXPECT_EQ(aidsOf(handler->storedAids()), aidsOf(parameters.aids()));
        EXPECT_EQ(modulusOf(handler->storedCaKeys()), modulusOf(parameters.caKeys()));
        const size_t pagesAfter = requestsOfType(906).size();
        EXPECT_TRUE(signIn().success);
        EXPECT_EQ(requestsOfType(906).size(), pagesAfter) << "a whole download is not done twice";
    }
}

// The app counts a sign-in only when every work key and the host's whole EMV set are in the
// reader; any sign-in clears what an earlier one set.
TEST_F(CheckInTradeTest, OnlyASignInThatInstalledEverythingCounts) {
    struct Case {
        const char* name;
        std::function<void(sim::PaymentHost&, ReaderCommandHandler&)> arrange;
        bool counts;
    };
    using sim::CommandFault;
    using sim::CommandTarget;
    const Case cases[] = {
        {"whole", [](sim::PaymentHost&, ReaderCommandHandler&) {}, true},
        {"MAC key refused",
         [](sim::PaymentHost&, ReaderCommandHandler& r) {
             r.addFault(CommandFault::Refusal, CommandTarget::keyImport(1));
         },
         false},
        {"track key refused",
         [](sim::PaymentHost&, ReaderCommandHandler& r) {
             r.addFault(CommandFault::Refusal, CommandTarget::keyImport(2));
         },
         false},
        {"PIN key refused",
         [](sim::PaymentHost&, ReaderCommandHandler& r) {
             r.addFault(CommandFault::Refusal, CommandTarget::keyImport(3));
         },
         false},
        {"CA key refused",
         [](sim::PaymentHost&, ReaderCommandHandler& r) {
             r.addFault(CommandFault::Refusal, CommandTarget::caKeyStore(2));
         },
         false},
        {"page with a bad MAC",
         [](sim::PaymentHost& h, ReaderCommandHandler&) { h.tradeService().addFault(906, sim::MessageFault::BadMac); },
         false},
        {"declined",
         [](sim::PaymentHost& h, ReaderCommandHandler&) {
             h.tradeService().setSignInScript(sim::SignInScript::Decline);
         },
         false},
    };
    auto globals = pos::GlobleData::sharedInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useReader(ReaderCommandHandler::Config{});
        platform::UserDefaults::standard().remove(pos::CheckInTrade::kDownloadOwedKey);
        host.tradeService().setSignInScript(sim::SignInScript::Normal);
        c.arrange(host, *handler);
        globals->setSignedIn(true);
        (void)signIn();
        EXPECT_EQ(globals->signedIn(), c.counts);
    }
}

// A sign-in the host accepted that could not install everything it carried ends failed: the
// reader's refusal of a work key or of a CA key, in the reader's words, or settings that cannot
// be read, which no later download could be noted in; it does not count.
TEST_F(CheckInTradeTest, AcceptedSignInThatIsNotWholeSaysWhy) {
    struct Case {
        const char* name;
        std::optional<sim::CommandTarget> refused;
        bool settingsUnreadable;
        const char* code;
        const char* words;
    };
    const Case cases[] = {
        {"MAC key refused", sim::CommandTarget::keyImport(1), false, pos::CheckInTrade::kCodeReaderRefused, "[6985]"},
        {"track key refused", sim::CommandTarget::keyImport(2), false, pos::CheckInTrade::kCodeReaderRefused, "[6985]"},
        {"PIN key refused", sim::CommandTarget::keyImport(3), false, pos::CheckInTrade::kCodeReaderRefused, "[6985]"},
        {"CA key refused", sim::CommandTarget::caKeyStore(2), false, pos::CheckInTrade::kCodeReaderRefused, "[6985]"},
        {"settings unreadable", std::nullopt, true, pos::CheckInTrade::kCodeNotKeptAtSignIn, "存储空间"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useReader(ReaderCommandHandler::Config{});
        if (c.refused) handler->addFault(sim::CommandFault::Refusal, *c.refused);
        pos::GlobleData::sharedInstance()->setSignedIn(true);
        std::optional<trade_test::DefaultsUnreadableAtStart> unreadable;
        if (c.settingsUnreadable) {
            ASSERT_TRUE(unreadable.emplace().active());
        }
        const Report report = signIn();
        unreadable.reset();
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.result.returnCode, c.code);
        const std::string description = report.result.resultDescription.value_or("");
        EXPECT_NE(description.find("签到未完成"), std::string::npos) << description;
        EXPECT_NE(description.find(c.words), std::string::npos) << description;
        EXPECT_EQ(description.find("未定义"), std::string::npos) << description;
        EXPECT_FALSE(pos::GlobleData::sharedInstance()->signedIn());
    }
}

// A sign-in cancelled while its page download runs ends as cancelled, once, and the download
// stops with it: no page after the one on the wire, and not the whole set in the reader.
TEST_F(CheckInTradeTest, ACancelledSignInStopsItsPageDownload) {
    const size_t hostAids = host.tradeService().emvParameters().aids().size();
    auto trade = makeTrade();
    trade->start();
    ASSERT_TRUE(runUntil([&] { return !requestsOfType(906).empty(); }, 600));
    trade->cancel();
    const size_t pagesAtCancel = requestsOfType(906).size();
    runUntil([] { return false; }, 2);
    EXPECT_LE(requestsOfType(906).size(), pagesAtCancel + 1);
    EXPECT_LT(handler->storedAids().size(), hostAids);
    ASSERT_EQ(reports().count(), 1u);
    EXPECT_FALSE(reports().last().success);
    EXPECT_EQ(reports().last().result.returnCode, pos::AbstractTrade::kCodeCancelled);
}

struct FailureCase {
    const char* name;
    std::function<void(sim::PaymentHost&, SignIn&)> arrange;
    bool success;
    const char* code;
    bool readerWithoutMasterKey = false;
    // Accepted by the host: its identifiers are stored before what failed.
    bool accepted = false;
};

class CheckInTradeFailureTest : public CheckInTradeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CheckInTradeFailureTest, EndsWithTheExpectedReport) {
    const auto& c = GetParam();
    ReaderCommandHandler::Config config;
    if (c.readerWithoutMasterKey) config.masterKey.reset();
    useReader(config);
    storeOldValues();
    auto trade = makeTrade();
    c.arrange(host, *trade);
    const Report report = run(trade);
    EXPECT_EQ(report.success, c.success);
    EXPECT_EQ(report.result.returnCode, c.code);
    EXPECT_TRUE(report.onMainThread);
    if (!c.accepted) expectOldValues();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInTradeFailureTest,
    ::testing::Values(
        FailureCase{"KeyManagementProofWrong",
                    [](sim::PaymentHost& h, SignIn&) {
                        h.keyManagementService().setScript(sim::KeyManagementScript::BadServerProof);
                    },
                    false, "FF21", true},
        FailureCase{"KeyManagementAnswerShort",
                    [](sim::PaymentHost& h, SignIn&) {
                        h.keyManagementService().setScript(sim::KeyManagementScript::ShortAnswer);
                    },
                    false, "FF21", true},
        FailureCase{"KeyManagementClosesAfterFirstFrame",
                    [](sim::PaymentHost& h, SignIn&) {
                        h.keyManagementService().setScript(sim::KeyManagementScript::CloseAfterFirstFrame);
                    },
                    false, "FF21", true},
        FailureCase{"ReplyNotJson", [](sim::PaymentHost& h, SignIn&) { h.tradeService().addFault(900, sim::MessageFault::NotJson); },
                    false, "FF31"},
        FailureCase{"ReplyTooShort",
                    [](sim::PaymentHost& h, SignIn&) { h.tradeService().addFault(900, sim::MessageFault::TooShort); }, false,
                    "FF31"},
        FailureCase{"BadMacOnAPage", [](sim::PaymentHost& h, SignIn&) { h.tradeService().addFault(906, sim::MessageFault::BadMac); },
                    false, pos::ReplyEnvelope::kCodeBadMAC, false, true},
        FailureCase{"ConnectionClosedOnAPage",
                    [](sim::PaymentHost& h, SignIn&) { h.tradeService().addFault(906, sim::MessageFault::Close); }, false,
                    pos::AbstractTrade::kCodeReceive, false, true},
        FailureCase{"Declined",
                    [](sim::PaymentHost& h, SignIn&) { h.tradeService().setSignInScript(sim::SignInScript::Decline); },
                    true, "05"},
        FailureCase{"LocationDenied",
                    [](sim::PaymentHost&, SignIn&) {
                        platform::LocationSimulator::shared().setAuthorizationStatus(
                            platform::AuthorizationStatus::Denied);
                    },
                    false, "FF17"},
        FailureCase{"ReaderUnreachable",
                    [](sim::PaymentHost&, SignIn& trade) {
                        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
                        trade.deviceInfo = pos::RDeviceInfo("R8-GONE", "00000000-0000-0000-0000-000000000001", 1);
                    },
                    false, "FF03"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
