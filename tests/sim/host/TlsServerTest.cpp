// test-labels: threads
#include "sim/host/TlsServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "sim/host/FrameReader.h"
#include "sim/host/PaymentHost.h"
#include "tests/support/RealTimeWait.h"

namespace {

using Bytes = sim::TlsServer::Bytes;

// True when a plain TCP connect to the port on 127.0.0.1 reaches a listener. A connect to
// a closed port in the ephemeral range may, rarely, be given that same port as its source
// and connect to itself: that is no listener.
bool accepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (ok && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_port == address.sin_port) {
        ok = false;
    }
    ::close(fd);
    return ok;
}

TEST(TlsServerTest, RefuseClosesThePortAndAnotherScriptOpensTheSamePortAgain) {
    sim::TlsServer server("test");
    ASSERT_TRUE(server.start(0));
    uint16_t port = server.port();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(accepts(port));
    server.setScript(sim::HostScript::Refuse);
    EXPECT_FALSE(accepts(port));
    server.setScript(sim::HostScript::Normal);
    EXPECT_TRUE(accepts(port));
    EXPECT_EQ(server.port(), port);
    server.stop();
    EXPECT_FALSE(accepts(port));
}

TEST(TlsServerTest, PaymentHostDoesNotStartOnAPortInUse) {
    sim::TlsServer first("first");
    ASSERT_TRUE(first.start(0));
    sim::PaymentHost host;
    EXPECT_FALSE(host.start(first.port(), 0));
    EXPECT_TRUE(host.start(0, 0));
    EXPECT_NE(host.trade().port(), host.keyManagement().port());
    host.stop();
}

// A TLS client of the test's own, plain OpenSSL without certificate checks: it offers the
// suites and versions the test chooses and speaks the host's frames.
class RawTlsClient {
public:
    RawTlsClient(uint16_t port, const char* ciphers = nullptr, int maximumVersion = 0) {
        context_ = SSL_CTX_new(TLS_client_method());
        if (ciphers) SSL_CTX_set_cipher_list(context_, ciphers);
        if (maximumVersion) SSL_CTX_set_max_proto_version(context_, maximumVersion);
        fd_ = connectTo(port);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        secure_ = SSL_connect(ssl_) == 1;
    }
    ~RawTlsClient() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        ::close(fd_);
    }
    bool secure() const { return secure_; }
    bool send(const Bytes& body) {
        auto frame = sim::FrameReader::frame(body);
        return frame && sendRaw(*frame);
    }
    // Bytes as they are, no frame around them.
    bool sendRaw(const Bytes& bytes) {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // The next answer body; absent when the host closes first.
    std::optional<Bytes> answer() {
        sim::FrameReader reader;
        uint8_t chunk[4096];
        while (true) {
            if (auto body = reader.next()) return body;
            int n = SSL_read(ssl_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            reader.feed(chunk, static_cast<size_t>(n));
        }
    }

    static int connectTo(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool secure_ = false;
};

struct SuiteCase {
    const char* name;
    const char* ciphers;
    int maximumVersion;
    bool accepted;
};

void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.name; }

class TlsServerSuiteTest : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(TlsServerSuiteTest, OffersForwardSecretAEADSuitesOverTLS12OrLaterOnly) {
    const SuiteCase& c = GetParam();
    sim::TlsServer server("test");
    ASSERT_TRUE(server.start(0));
    RawTlsClient client(server.port(), c.ciphers, c.maximumVersion);
    EXPECT_EQ(client.secure(), c.accepted);
    if (c.accepted) {
        ASSERT_TRUE(client.send(Bytes{1, 2}));
        EXPECT_EQ(client.answer(), (Bytes{1, 2}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsServerSuiteTest,
    ::testing::Values(SuiteCase{"ClientDefaults", nullptr, 0, true},
                      SuiteCase{"ECDHEWithGCMOverTLS12", "ECDHE-RSA-AES128-GCM-SHA256", TLS1_2_VERSION, true},
                      SuiteCase{"StaticRSAWithCBC", "AES128-SHA:AES256-SHA", TLS1_2_VERSION, false},
                      SuiteCase{"StaticRSAWithGCM", "AES128-GCM-SHA256", TLS1_2_VERSION, false},
                      SuiteCase{"ECDHEWithCBC", "ECDHE-RSA-AES128-SHA", TLS1_2_VERSION, false},
                      SuiteCase{"TLS11", "DEFAULT:@SECLEVEL=0", TLS1_1_VERSION, false}),
    [](const auto& info) { return std::string(info.param.name); });

class TlsServerBoundsTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }
};

// A client that connects and says nothing, before or after the handshake, is let go.
TEST_F(TlsServerBoundsTest, SilentConnectionsAreClosedAfterTheIdleTime) {
    // The 90 s idle time: 4.5 s. The host's waits are taken at the scale of the moment, so the
    // scale is set first; the idle time also bounds each step of the real handshake below,
    // which a loaded machine must not outlast.
    platform::Clock::setTimeScale(0.05);
    sim::TlsServer server("test");
    server.setHandshakeTimeout(sim::TlsServer::kIdleTimeout);  // the client's handshake is not what is timed here
    ASSERT_TRUE(server.start(0));
    int halfOpen = RawTlsClient::connectTo(server.port());
    RawTlsClient idle(server.port());
    ASSERT_TRUE(idle.secure());
    server.setScript(sim::HostScript::AcceptThenStall);
    int stalled = RawTlsClient::connectTo(server.port());
    auto loop = platform::RunLoop::main();
    ASSERT_TRUE(testsupport::runUntilReal([&] { return server.connectionCount() == 3; }, std::chrono::seconds(30)));
    EXPECT_TRUE(loop->runUntil([&] { return server.openConnectionCount() == 0; }, platform::seconds(1000)));
    EXPECT_FALSE(idle.answer());  // closed by the host
    ::close(halfOpen);
    ::close(stalled);
}

// A client that connects and never starts TLS is let go after the idle time, even when the
// handshake may take longer (its time bounds a handshake that trickles, not silence).
TEST_F(TlsServerBoundsTest, SilenceBeforeTheHandshakeEndsAtTheIdleTime) {
    sim::TlsServer server("test");
    server.setIdleTimeout(platform::seconds(1));
    server.setHandshakeTimeout(platform::seconds(600));
    ASSERT_TRUE(server.start(0));
    const int silent = RawTlsClient::connectTo(server.port());
    auto loop = platform::RunLoop::main();
    ASSERT_TRUE(loop->runUntil([&] { return server.connectionCount() == 1; }, platform::seconds(20)));
    EXPECT_TRUE(loop->runUntil([&] { return server.openConnectionCount() == 0; }, platform::seconds(60)));
    ::close(silent);
}

// A test that shortens the clock but keeps time-outs in real time (a trade test on a slow
// machine) keeps its connection to the host for the whole idle time in real seconds.
TEST_F(TlsServerBoundsTest, IdleTimeKeepsItsRealLengthWhenTimeoutsAreReal) {
    platform::Clock::setTimeScale(0.01);
    platform::Timeout::setRealTime(true);
    sim::TlsServer server("test");
    server.setIdleTimeout(platform::seconds(5));  // 50 ms, were it shortened with the clock
    ASSERT_TRUE(server.start(0));
    RawTlsClient client(server.port());
    ASSERT_TRUE(client.secure());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // checks that nothing is closed
    ASSERT_TRUE(client.send(Bytes{7}));
    EXPECT_EQ(client.answer(), Bytes{7});
}

// A client that keeps sending but never reads its answers stalls the host's writes: after the
// idle time the host gives the connection up.
TEST_F(TlsServerBoundsTest, ClientThatNeverReadsIsLetGo) {
    sim::TlsServer server("test");
    server.setHandler([](const Bytes&) { return std::optional<Bytes>(Bytes(60000, 5)); });
    ASSERT_TRUE(server.start(0));
    RawTlsClient client(server.port());  // a real handshake, in real time
    ASSERT_TRUE(client.secure());
    platform::Clock::setTimeScale(0.01);  // the 90 s idle time: 0.9 s
    // Far more answer bytes than the loopback buffers hold.
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(client.send(Bytes{1}));
    EXPECT_TRUE(platform::RunLoop::main()->runUntil([&] { return server.openConnectionCount() == 0; },
                                                    platform::seconds(1000)));  // logical
}

TEST_F(TlsServerBoundsTest, RequestOverTheLimitClosesTheConnectionUnrecorded) {
    sim::TlsServer server("test");
    server.setMaxRequestLength(1000);
    ASSERT_TRUE(server.start(0));
    RawTlsClient client(server.port());
    ASSERT_TRUE(client.send(Bytes(1000, 1)));
    EXPECT_EQ(client.answer(), Bytes(1000, 1));
    ASSERT_TRUE(client.send(Bytes(1001, 2)));
    EXPECT_FALSE(client.answer());
    EXPECT_EQ(server.receivedRequests(), std::vector<Bytes>{Bytes(1000, 1)});
}

TEST_F(TlsServerBoundsTest, RecordKeepsTheLatestRequestsOnly) {
    sim::TlsServer server("test");
    server.setRequestRecordLimit(3);
    ASSERT_TRUE(server.start(0));
    RawTlsClient client(server.port());
    for (uint8_t i = 1; i <= 5; ++i) {
        ASSERT_TRUE(client.send(Bytes{i}));
        ASSERT_EQ(client.answer(), Bytes{i});
    }
    EXPECT_EQ(server.receivedRequests(), (std::vector<Bytes>{{3}, {4}, {5}}));
}

// A client that trickles a byte now and then, in the handshake or in a request, does not renew
// its time: the host closes it when the handshake's or the request's time is up.
TEST_F(TlsServerBoundsTest, TrickledBytesDoNotKeepAConnectionOpen) {
    sim::TlsServer server("test");
    server.setHandshakeTimeout(platform::seconds(1));
    server.setIdleTimeout(platform::seconds(2));
    ASSERT_TRUE(server.start(0));
    auto loop = platform::RunLoop::main();
    const auto trickleUntilClosed = [&](const std::function<void()>& oneByte) {
        auto next = platform::Clock::now();
        return loop->runUntil(
            [&] {
                if (platform::Clock::now() >= next) {
                    oneByte();
                    next = platform::Clock::now() + platform::milliseconds(100);
                }
                return server.openConnectionCount() == 0;
            },
            platform::seconds(20));
    };

    // A handshake record announcing 512 bytes, sent a byte at a time.
    int raw = RawTlsClient::connectTo(server.port());
    const Bytes record = {0x16, 0x03, 0x01, 0x02, 0x00};
    size_t sent = 0;
    EXPECT_TRUE(trickleUntilClosed([&] {
        const uint8_t byte = sent < record.size() ? record[sent] : 0x01;
        ++sent;
        [[maybe_unused]] ssize_t n = ::send(raw, &byte, 1, MSG_NOSIGNAL);
    })) << "the handshake's deadline";
    ::close(raw);

    // A request announcing 100 bytes, after a good one, its body a byte at a time.
    RawTlsClient client(server.port());
    ASSERT_TRUE(client.secure());
    ASSERT_TRUE(client.send(Bytes{1}));
    ASSERT_EQ(client.answer(), Bytes{1});
    ASSERT_TRUE(client.sendRaw(Bytes{0x00, 100}));
    EXPECT_TRUE(trickleUntilClosed([&] { (void)client.sendRaw(Bytes{0x2A}); })) << "the request's deadline";
}

// Slow clients holding every place the host has do not keep a good client out: the one that
// has waited longest makes room, and the good client is answered.
TEST_F(TlsServerBoundsTest, GoodClientIsAnsweredWhileSlowOnesHoldEveryPlace) {
    constexpr int kPlaces = 48;
    sim::TlsServer server("test");
    server.setMaxConnections(kPlaces);
    ASSERT_TRUE(server.start(0));
    std::vector<int> slow;
    for (int i = 0; i < kPlaces; ++i) {
        slow.push_back(RawTlsClient::connectTo(server.port()));
        const uint8_t first = 0x16;
        ASSERT_EQ(::send(slow.back(), &first, 1, MSG_NOSIGNAL), 1);
    }
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return server.openConnectionCount() == kPlaces; },
                                                    platform::seconds(20)));
    for (int round = 0; round < 3; ++round) {
        RawTlsClient good(server.port());
        ASSERT_TRUE(good.secure()) << round;
        ASSERT_TRUE(good.send(Bytes{7, 7}));
        EXPECT_EQ(good.answer(), (Bytes{7, 7})) << round;
    }
    EXPECT_LE(server.openConnectionCount(), kPlaces);
    for (int fd : slow) ::close(fd);
}

}  // namespace
