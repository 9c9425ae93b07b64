// test-labels: threads
// The master-key installation against the emulated reader on the virtual radio and the
// payment host's key-management service on loopback TLS: the frames on the wire, the key
// that ends in the reader, and answers too short to carry data.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "reader/command/ReaderManager.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/EmulatedReader.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "trade/engine/KMSUpdateMasterKey.h"

using platform::Bytes;
using pos::KMSUpdateMasterKey;
using sim::ReaderCommandHandler;
using trade_test::runUntil;

namespace {

// The success test looks the issued key up by this serial and dereferences the result at once, so
// it has to name a terminal the host holds.
const std::string kProductSerial = "R8EMU0000001";

// Gathers what the trade's callbacks report. A list rather than a flag, so that a trade reporting
// twice shows as two entries; the mutex lets callbacks and the waiting test use it from different
// threads.
struct Outcome {
    std::mutex mutex;
    std::vector<std::string> reports;
    bool onMainThread = true;

    void add(const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex);
        reports.push_back(what);
        // Latches: one report off the main thread leaves it false, whatever comes later.
        if (!platform::RunLoop::isMainThread()) onMainThread = false;
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return reports.size();
    }
};

// With no key at the start, a key found in the reader afterwards can only have come from the
// installation.
ReaderCommandHandler::Config readerWithoutMasterKey() {
    ReaderCommandHandler::Config config;
    config.masterKey.reset();
    return config;
}

class KMSUpdateMasterKeyTest : public trade_test::EmulatedReaderSuite {
protected:
    // The handler is in place before the reader is opened, and the host is started before
    // makeTrade() asks for its port.
    void SetUp() override {
        handler = std::make_shared<ReaderCommandHandler>(readerWithoutMasterKey());
        handler->setCardBalanceHome(host.cards().balanceHome());
        peripheral->setHandler(handler);
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
        openReader();
    }

    // The callbacks capture the fixture, so it must outlive the trade. A failure without a return
    // code is recorded as "failed " with nothing after it.
    std::shared_ptr<KMSUpdateMasterKey> makeTrade() {
        auto trade = KMSUpdateMasterKey::make();
        trade->ip = "127.0.0.1";
        trade->port = host.keyManagement().port();
        trade->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade->reader = pos::ReaderManager::sharedInstance();
        trade->onTradeSuccess = [this](const pos::TradeResult&) { outcome.add("success"); };
        trade->onTradeFailed = [this](const pos::TradeResult& r) { outcome.add("failed " + r.returnCode.value_or("")); };
        return trade;
    }

    // Waits for the first report, then keeps the loop turning on a condition that never holds,
    // until the time limit ends it. The reports are copied out under the lock.
    std::vector<std::string> run(const std::shared_ptr<KMSUpdateMasterKey>& trade) {
        trade->start();
        EXPECT_TRUE(runUntil([&] { return outcome.count() > 0; }));
        runUntil([] { return false; }, 1);  // a second report would show here
        std::lock_guard<std::mutex> guard(outcome.mutex);
        return outcome.reports;
    }

    // Kept here as well as in the peripheral, so that a test can read the reader's key after the
    // trade.
    std::shared_ptr<ReaderCommandHandler> handler;
    sim::PaymentHost host;
    Outcome outcome;
};

TEST(KMSUpdateMasterKeyFrameTest, FrameIsFiveZerosAsciiZeroZeroAndTheData) {
    EXPECT_EQ(KMSUpdateMasterKey::frame({0xAB, 0xCD}), (Bytes{0, 0, 0, 0, 0, 0x30, 0x30, 0xAB, 0xCD}));
    EXPECT_EQ(KMSUpdateMasterKey::frame({}), (Bytes{0, 0, 0, 0, 0, 0x30, 0x30}));
}

TEST(KMSUpdateMasterKeyFrameTest, AnswerDataIsWhatFollowsTheHeaderAndNoneWhenTheHeaderIsCut) {
    struct Case {
        // The header is seven bytes: six are one too few and give no data, seven give data that is
        // present but empty, and nine leave the last two.
        size_t size;
        std::optional<Bytes> data;
    } cases[] = {{0, std::nullopt}, {6, std::nullopt}, {7, Bytes{}}, {9, Bytes{7, 8}}};
    for (const auto& c : cases) {
        Bytes answer(c.size);
        // Each byte holds its own index, so the expected {7, 8} also proves the offset at which
        // the data starts.
        for (size_t i = 0; i < c.size; ++i) answer[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(KMSUpdateMasterKey::answerData(answer), c.data) << c.size << " bytes";
    }
}

TEST_F(KMSUpdateMasterKeyTest, ReaderWithoutMasterKeyGetsTheOneTheHostIssuesOverOneConnection) {
    auto trade = makeTrade();
    const auto reports = run(trade);
    // Comparing the whole list also fails on a second report.
    ASSERT_EQ(reports, std::vector<std::string>{"success"});
    EXPECT_TRUE(outcome.onMainThread);

    const auto issued = host.terminals().byProductSerial(kProductSerial)->masterKey;
    ASSERT_TRUE(handler->masterKey());
    EXPECT_EQ(*handler->masterKey(), issued);
    EXPECT_EQ(trade->kmsStep, 1);

    const auto requests = host.keyManagement().receivedRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        // Stops the test before the seven-byte prefix below could run past a shorter request.
        ASSERT_GE(request.size(), 7u);
        EXPECT_EQ(Bytes(request.begin(), request.begin() + 7), KMSUpdateMasterKey::frame({}));
    }
    EXPECT_EQ(host.keyManagement().connectionCount(), 1);
}

TEST_F(KMSUpdateMasterKeyTest, AnswerShorterThanItsHeaderFailsWithoutTouchingTheReader) {
    // Three bytes cannot hold the seven-byte header, so answerData() has nothing to return.
    host.keyManagement().setResponder([](const sim::TlsServer::Bytes&) { return sim::TlsServer::Answer{sim::TlsServer::Bytes{0, 0, 0}}; });
    const auto reports = run(makeTrade());
    EXPECT_EQ(reports, std::vector<std::string>{std::string("failed ") + KMSUpdateMasterKey::kCodeShortAnswer});
    EXPECT_FALSE(handler->masterKey());
}

}  // namespace
