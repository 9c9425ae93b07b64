// test-labels: threads
#include "net/socket/VJKMSSocketClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "sim/host/TlsServer.h"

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
