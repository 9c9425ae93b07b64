// test-labels: threads
#include "net/socket/VJKMSSocketClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "sim/host/TlsServer.h"
#include "tests/support/RealTimeWait.h"

using platform::Bytes;
using platform::RunLoop;
using pos::VJKMSSocketClient;

namespace {

TEST(VJKMSSocketClientTest, FrameCarriesTheLengthZerosAndPrefix) {
    auto frame = VJKMSSocketClient::frame(Bytes(16, 0xEE));
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 25u);
    EXPECT_EQ(Bytes(frame->begin(), frame->begin() + 9), (Bytes{0x00, 0x17, 0, 0, 0, 0, 0, 0x30, 0x30}));
    auto longer = VJKMSSocketClient::frame(Bytes(300));
    EXPECT_EQ((*longer)[0], 0x01);
    EXPECT_EQ((*longer)[1], 0x33);
    EXPECT_TRUE(VJKMSSocketClient::frame(Bytes(65528)));
    EXPECT_FALSE(VJKMSSocketClient::frame(Bytes(65529)));
}

TEST(VJKMSSocketClientTest, SendsOverTLSAndHandsEachAnswersDataToTheCallbackOffTheMainThread) {
    sim::TlsServer host("kms");
    host.setHandler([](const Bytes& request) {
        Bytes answer(request.begin(), request.begin() + 7);  // the same 7 bytes, then the data
        for (auto it = request.begin() + 7; it != request.end(); ++it) answer.push_back(static_cast<uint8_t>(*it + 1));
        return std::optional<Bytes>(answer);
    });
    ASSERT_TRUE(host.start(0));
    auto client = std::make_shared<VJKMSSocketClient>("127.0.0.1", host.port());
    std::mutex mutex;
    std::vector<Bytes> answers;
    bool onMain = false;
    auto callback = [&](const Bytes& data) {
        std::lock_guard lock(mutex);
        onMain = onMain || RunLoop::isMainThread();
        answers.push_back(data);
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return answers.size();
    };
    client->sendData(Bytes{1, 2, 3}, callback);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return count() == 1; }, platform::seconds(10)));
    EXPECT_TRUE(VJKMSSocketClient::lastConnectAccepted());
    client->sendData(Bytes{10}, callback);  // same connection, sent at once
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return count() == 2; }, platform::seconds(10)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers[0], (Bytes{2, 3, 4}));
    EXPECT_EQ(answers[1], (Bytes{11}));
    EXPECT_FALSE(onMain);
    ASSERT_EQ(host.receivedRequests().size(), 2u);
    EXPECT_EQ(host.receivedRequests()[0], (Bytes{0, 0, 0, 0, 0, 0x30, 0x30, 1, 2, 3}));
    EXPECT_EQ(host.connectionCount(), 1);
}

TEST(VJKMSSocketClientTest, HostWithAnotherCertificateGetsNothing) {
    sim::TlsServer host("kms");
    host.setScript(sim::HostScript::WrongCertificate);
    ASSERT_TRUE(host.start(0));
    auto client = std::make_shared<VJKMSSocketClient>("127.0.0.1", host.port());
    std::atomic<int> calls{0};
    client->sendData(Bytes{1}, [&](const Bytes&) { ++calls; });
    RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(500));
    EXPECT_TRUE(host.receivedRequests().empty());
    EXPECT_EQ(calls, 0);
}

// Counts the callbacks and keeps the data they were given.
struct Answers {
    std::mutex mutex;
    std::vector<Bytes> data;
    VJKMSSocketClient::Callback callback() {
        return [this](const Bytes& d) {
            std::lock_guard lock(mutex);
            data.push_back(d);
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return data.size();
    }
};

// The host's answer is the request's 7 bytes of prefix and its data reversed.
std::optional<Bytes> reversedAnswer(const Bytes& request) {
    Bytes answer(request.begin(), request.begin() + 7);
    answer.insert(answer.end(), request.rbegin(), request.rend() - 7);
    return answer;
}

TEST(VJKMSSocketClientTest, AnswerInTwoPiecesReachesTheCallbackOnceAndWhole) {
    sim::TlsServer host("kms");
    host.setHandler(reversedAnswer);
    host.setScript(sim::HostScript::SplitAnswer);
    host.setSplitPause(platform::milliseconds(300));
    ASSERT_TRUE(host.start(0));
    auto client = std::make_shared<VJKMSSocketClient>("127.0.0.1", host.port());
    Answers answers;
    Bytes payload(40);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    client->sendData(payload, answers.callback());
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return answers.count() == 1; }, platform::seconds(10)));
    // Long enough for a second piece to show up as a second answer.
    RunLoop::main()->runUntil([&] { return answers.count() > 1; }, platform::milliseconds(600));
    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.data.size(), 1u);
    EXPECT_EQ(answers.data[0], Bytes(payload.rbegin(), payload.rend()));
}

struct FailedAnswerCase {
    const char* name;
    sim::HostScript script;
    bool tinyAnswer;  // the answer is shorter than its 7-byte prefix
};

void PrintTo(const FailedAnswerCase& c, std::ostream* os) { *os << c.name; }

class VJKMSFailedAnswerTest : public ::testing::TestWithParam<FailedAnswerCase> {
protected:
    void TearDown() override { platform::Clock::setTimeScale(1.0); }
};

// A late, cut-off, too-short or missing answer reaches no callback, and the connection ends:
// the client closes what the host keeps open.
TEST_P(VJKMSFailedAnswerTest, ClosesTheConnectionWithoutCallingBack) {
    const FailedAnswerCase& c = GetParam();
    sim::TlsServer host("kms");
    host.setHandler([&c](const Bytes& request) {
        return c.tinyAnswer ? std::optional<Bytes>(Bytes{0, 0, 0}) : reversedAnswer(request);
    });
    host.setScript(c.script);
    ASSERT_TRUE(host.start(0));
    auto client = std::make_shared<VJKMSSocketClient>("127.0.0.1", host.port());
    Answers answers;
    client->sendData(Bytes(40, 0x11), answers.callback());  // half its answer frame is more than 9 bytes
    // The connection, the TLS handshake and the request are real work: they run in real time,
    // and only the answer time-out that follows is shortened (60 s: 3 s).
    ASSERT_TRUE(
        testsupport::runUntilReal([&] { return host.receivedRequests().size() == 1; }, std::chrono::seconds(60)));
    platform::Clock::setTimeScale(0.05);
    // Logical seconds, under the time scale.
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return host.openConnectionCount() == 0; }, platform::seconds(200)));
    // Time for a wrongly taken piece of an answer to reach the callback.
    testsupport::runUntilReal([&] { return answers.count() > 0; }, std::chrono::milliseconds(500));
    EXPECT_EQ(answers.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VJKMSFailedAnswerTest,
    ::testing::Values(FailedAnswerCase{"NoAnswerTimesOut", sim::HostScript::NoAnswer, false},
                      FailedAnswerCase{"HalfAnAnswerThenClosed", sim::HostScript::ShortAnswer, false},
                      FailedAnswerCase{"ClosedOnRequest", sim::HostScript::CloseOnRequest, false},
                      FailedAnswerCase{"AnswerShorterThanItsPrefix", sim::HostScript::Normal, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A client let go on another thread closes its open socket on the main thread, where it runs.
TEST(VJKMSSocketClientTest, ClientLetGoOnAnotherThreadClosesItsConnection) {
    sim::TlsServer host("kms");
    ASSERT_TRUE(host.start(0));
    auto client = std::make_shared<VJKMSSocketClient>("127.0.0.1", host.port());
    auto answered = std::make_shared<std::atomic<bool>>(false);
    client->sendData(Bytes{1}, [answered](const Bytes&) { *answered = true; });
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return answered->load(); }, platform::seconds(10)));
    ASSERT_EQ(host.openConnectionCount(), 1);
    std::atomic<bool> dropped{false};
    std::thread dropper([&dropped, last = std::move(client)]() mutable {
        last.reset();
        dropped = true;
    });
    RunLoop::main()->runUntil([&] { return dropped.load(); }, platform::seconds(10));
    dropper.join();
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return host.openConnectionCount() == 0; }, platform::seconds(10)));
}

}  // namespace
