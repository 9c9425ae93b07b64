// test-labels: threads
#include "platform/network/SocketStream.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "tests/platform/foundation/support/LoopThread.h"

using namespace platform;

namespace {

// Who moves a stream's bytes: the run loop it is scheduled on, which watches the socket, or,
// for a stream scheduled on a queue, a pooled worker. Either way the events reach the main
// thread here (the main queue drains into the main loop).
enum class Driver { RunLoop, Queue };

std::string driverName(Driver driver) { return driver == Driver::RunLoop ? "RunLoop" : "Queue"; }
void PrintTo(Driver driver, std::ostream* out) { *out << driverName(driver); }

void schedule(SocketStream& stream, Driver driver) {
    if (driver == Driver::RunLoop) stream.scheduleInRunLoop(RunLoop::main());
    else stream.scheduleOnQueue(DispatchQueue::main());
}

// One end of a connected pair with its events collected on the main thread.
struct End {
    std::shared_ptr<SocketStream> stream;
    std::vector<StreamEvent> events;
    Bytes received;
    size_t readLimit = SIZE_MAX;  // the application reads no further than this

    explicit End(int fd, Driver driver = Driver::RunLoop) : stream(SocketStream::createWithNativeSocket(fd, true)) {
        auto note = [this](StreamEvent e) {
            events.push_back(e);
            if (e == StreamEvent::HasBytesAvailable) drain();
        };
        stream->setReadClient(note);
        stream->setWriteClient(note);
        schedule(*stream, driver);
        stream->open();
    }
    void drain() {
        uint8_t chunk[1024];
        long n;
        while (received.size() < readLimit &&
               (n = stream->read(chunk, std::min(sizeof chunk, readLimit - received.size()))) > 0)
            received.insert(received.end(), chunk, chunk + n);
    }
    bool saw(StreamEvent e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    void write(const std::string& text) {
        ASSERT_EQ(stream->write(reinterpret_cast<const uint8_t*>(text.data()), text.size()), long(text.size()));
    }
};

bool runUntil(const std::function<bool()>& predicate) {
    return RunLoop::main()->runUntil(predicate, seconds(5));
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TLSSettings serverSettings() {
    TLSSettings s;
    s.isServer = true;
    auto& bundle = Bundle::main();
    s.identity = CertificateIdentity::fromPEMFiles(bundle.pathForResource("payment_host_cert", "pem").value_or(""),
                                                   bundle.pathForResource("payment_host_key", "pem").value_or(""));
    return s;
}

TLSSettings clientSettings(const char* anchorResource) {
    TLSSettings s;
    s.peerName = "127.0.0.1";
    auto der = Bundle::main().dataForResource(anchorResource, "cer");
    if (der) s.anchorCertificates = {Certificate::createWithData(*der)};
    return s;
}

class SocketStreamTest : public ::testing::Test {
protected:
    virtual Driver driver() const { return Driver::RunLoop; }
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = std::make_unique<End>(fds[0], driver());
        server = std::make_unique<End>(fds[1], driver());
        ASSERT_TRUE(runUntil([&] { return client->saw(StreamEvent::OpenCompleted) && server->saw(StreamEvent::OpenCompleted); }));
    }
    std::unique_ptr<End> client, server;
};

// The behaviours every driver must show alike.
class SocketStreamDriverTest : public SocketStreamTest, public ::testing::WithParamInterface<Driver> {
protected:
    Driver driver() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Drivers, SocketStreamDriverTest, ::testing::Values(Driver::RunLoop, Driver::Queue),
                         [](const auto& info) { return driverName(info.param); });

TEST_P(SocketStreamDriverTest, PlainBytesFlowAndThePeersCloseIsTheEnd) {
    Bytes nothing(4);
    EXPECT_EQ(server->stream->read(nothing.data(), nothing.size()), SocketStream::WouldBlock);
    client->write("hello");
    ASSERT_TRUE(runUntil([&] { return text(server->received) == "hello"; }));
    client->stream->close();
    ASSERT_TRUE(runUntil([&] { return server->saw(StreamEvent::EndEncountered); }));
    EXPECT_EQ(server->stream->readStatus(), StreamStatus::AtEnd);
    EXPECT_EQ(client->stream->readStatus(), StreamStatus::Closed);
}

TEST_P(SocketStreamDriverTest, TLSUpgradeInTheMiddleOfThePlainStream) {
    server->readLimit = 9;  // the plain line; what follows is the client's handshake
    client->write("STARTTLS\n");
    ASSERT_TRUE(client->stream->setTLSSettings(clientSettings("test_product_prefix_kms")));
    EXPECT_FALSE(client->stream->setTLSSettings(clientSettings("test_product_prefix_kms")));
    ASSERT_TRUE(runUntil([&] { return text(server->received) == "STARTTLS\n"; }));
    server->received.clear();
    server->readLimit = SIZE_MAX;
    ASSERT_TRUE(server->stream->setTLSSettings(serverSettings()));
    ASSERT_TRUE(runUntil([&] { return client->stream->isSecure() && server->stream->isSecure(); }));
    server->events.clear();
    client->write("secret");
    ASSERT_TRUE(runUntil([&] { return text(server->received) == "secret"; }));
    server->write("reply");
    ASSERT_TRUE(runUntil([&] { return text(client->received) == "reply"; }));
    EXPECT_FALSE(client->stream->error());
}

// A reader that stops reading lets the read-ahead fill, and the stream then stops taking
// input; once the reader takes bytes again, the stream must go on with the rest, in order,
// over plain TCP and over TLS alike.
class SocketStreamBackPressureTest : public SocketStreamTest,
                                     public ::testing::WithParamInterface<std::tuple<bool, Driver>> {
protected:
    Driver driver() const override { return std::get<1>(GetParam()); }
};

TEST_P(SocketStreamBackPressureTest, ReaderThatPausedGetsEveryByteOnceItReadsAgain) {
    if (std::get<0>(GetParam())) {
        ASSERT_TRUE(server->stream->setTLSSettings(serverSettings()));
        ASSERT_TRUE(client->stream->setTLSSettings(clientSettings("test_product_prefix_kms")));
        ASSERT_TRUE(runUntil([&] { return client->stream->isSecure() && server->stream->isSecure(); }));
    }
    Bytes data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    size_t sent = 0;
    auto pushWhatFits = [&] {
        while (sent < data.size()) {
            long n = client->stream->write(data.data() + sent, data.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        return sent == data.size();
    };
    server->readLimit = 0;
    // Long enough for the buffers on the way to fill: the writer stalls short of the end.
    EXPECT_FALSE(RunLoop::main()->runUntil(pushWhatFits, milliseconds(300)));
    EXPECT_TRUE(server->received.empty());
    server->readLimit = SIZE_MAX;
    server->drain();
    ASSERT_TRUE(RunLoop::main()->runUntil(
        [&] { return pushWhatFits() && server->received.size() == data.size(); }, seconds(20)));
    EXPECT_TRUE(server->received == data);
    EXPECT_FALSE(server->stream->error());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTLS, SocketStreamBackPressureTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Driver::RunLoop, Driver::Queue)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "TLS" : "Plain") +
                                    driverName(std::get<1>(info.param));
                         });

TEST_F(SocketStreamTest, PeerCertificateOutsideTheAnchorsFailsTheHandshake) {
    TLSSettings impostor = serverSettings();
    auto& bundle = Bundle::main();
    impostor.identity =
        CertificateIdentity::fromPEMFiles(bundle.pathForResource("payment_host_wrong_cert", "pem").value_or(""),
                                          bundle.pathForResource("payment_host_wrong_key", "pem").value_or(""));
    ASSERT_TRUE(impostor.identity);
    ASSERT_TRUE(server->stream->setTLSSettings(impostor));
    ASSERT_TRUE(client->stream->setTLSSettings(clientSettings("test_product_prefix_kms")));
    ASSERT_TRUE(runUntil([&] { return client->saw(StreamEvent::ErrorOccurred); }));
    auto error = client->stream->error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, StreamErrorDomain::SSL);
    EXPECT_EQ(error->code, sslstatus::CertificateUntrusted);
    EXPECT_FALSE(client->stream->isSecure());
    EXPECT_LT(client->stream->write(reinterpret_cast<const uint8_t*>("x"), 1), 0);
}

TEST_F(SocketStreamTest, WithoutChainValidationAnyCertificateIsAccepted) {
    TLSSettings lax;
    lax.validatesCertificateChain = false;
    ASSERT_TRUE(server->stream->setTLSSettings(serverSettings()));
    ASSERT_TRUE(client->stream->setTLSSettings(lax));
    ASSERT_TRUE(runUntil([&] { return client->stream->isSecure(); }));
}

// The server shows a certificate no anchor vouches for; allowing any root (and expired
// certificates) lets it through only while it still names the peer.
struct RelaxedCase {
    const char* name;
    const char* peerName;
    bool secure;
};

class SocketStreamRelaxedTrustTest : public SocketStreamTest, public ::testing::WithParamInterface<RelaxedCase> {};

TEST_P(SocketStreamRelaxedTrustTest, AllowingAnyRootKeepsThePeerNameCheck) {
    TLSSettings impostor = serverSettings();
    auto& bundle = Bundle::main();
    impostor.identity =
        CertificateIdentity::fromPEMFiles(bundle.pathForResource("payment_host_wrong_cert", "pem").value_or(""),
                                          bundle.pathForResource("payment_host_wrong_key", "pem").value_or(""));
    ASSERT_TRUE(impostor.identity);
    TLSSettings relaxed = clientSettings("test_product_prefix_kms");
    relaxed.peerName = GetParam().peerName;
    relaxed.allowsAnyRoot = true;
    relaxed.allowsExpiredCertificates = true;
    ASSERT_TRUE(server->stream->setTLSSettings(impostor));
    ASSERT_TRUE(client->stream->setTLSSettings(relaxed));
    ASSERT_TRUE(runUntil([&] { return client->stream->isSecure() || client->saw(StreamEvent::ErrorOccurred); }));
    EXPECT_EQ(client->stream->isSecure(), GetParam().secure);
    if (!GetParam().secure) {
        EXPECT_EQ(client->stream->error()->code, sslstatus::CertificateUntrusted);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketStreamRelaxedTrustTest,
                         ::testing::Values(RelaxedCase{"NamedPeer", "127.0.0.1", true},
                                           RelaxedCase{"OtherName", "pay.example", false},
                                           RelaxedCase{"OtherAddress", "10.0.0.1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SocketStreamDriverTest, PeerClosingDuringTheHandshakeIsAnAbort) {
    ASSERT_TRUE(client->stream->setTLSSettings(clientSettings("test_product_prefix_kms")));
    server->stream->close();
    ASSERT_TRUE(runUntil([&] { return client->saw(StreamEvent::ErrorOccurred); }));
    EXPECT_EQ(client->stream->error()->code, sslstatus::ClosedAbort);
}

TEST_P(SocketStreamDriverTest, WritingToAClosedPeerIsAnErrorNotASignal) {
    server->stream->close();
    // Without MSG_NOSIGNAL the first write to the closed peer would end the process with SIGPIPE.
    ASSERT_TRUE(runUntil([&] {
        if (!client->stream->error()) client->stream->write(reinterpret_cast<const uint8_t*>("x"), 1);
        return client->saw(StreamEvent::ErrorOccurred);
    }));
    EXPECT_EQ(client->stream->error()->domain, StreamErrorDomain::POSIX);
    EXPECT_EQ(client->stream->error()->code, EPIPE);
}

// A descriptor the stream was given but does not own, closed under it by its owner: the
// stream reports the error instead of polling a dead descriptor for ever.
TEST_P(SocketStreamDriverTest, ADescriptorClosedUnderTheStreamIsAnError) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto stream = SocketStream::createWithNativeSocket(fds[0], false);
    bool failed = false;
    stream->setReadClient([&](StreamEvent e) { failed = failed || e == StreamEvent::ErrorOccurred; });
    schedule(*stream, GetParam());
    ASSERT_TRUE(stream->open());
    ::close(fds[0]);
    ::send(fds[1], "x", 1, MSG_NOSIGNAL);  // wakes a poll already under way
    ASSERT_TRUE(runUntil([&] { return failed; }));
    EXPECT_EQ(stream->error()->code, EBADF);
    stream->close();
    ::close(fds[1]);
}

TEST(SocketStreamConnectTest, UnresolvableHostIsANameError) {
    auto stream = SocketStream::createToHost("no-such-host.invalid", 80);
    bool failed = false;
    stream->setReadClient([&](StreamEvent e) { failed = failed || e == StreamEvent::ErrorOccurred; });
    stream->scheduleInRunLoop(RunLoop::main());
    ASSERT_TRUE(stream->open());
    EXPECT_FALSE(stream->open());
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return failed; }, seconds(20)));
    EXPECT_EQ(stream->error()->domain, StreamErrorDomain::NetDB);
}

// A listening socket on the loopback's IPv4 address; accepts one connection on demand.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    uint16_t port() const { return port_; }
    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

struct ConnectCase {
    const char* name;
    const char* host;  // an address connects from the loop; a name is looked up on a worker
    Driver driver;
};

class SocketStreamConnectCaseTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(SocketStreamConnectCaseTest, ConnectsAndCarriesBytesBothWays) {
    Listener listener;
    ASSERT_NE(listener.port(), 0);
    auto stream = SocketStream::createToHost(GetParam().host, listener.port());
    std::vector<StreamEvent> events;
    stream->setReadClient([&](StreamEvent e) { events.push_back(e); });
    schedule(*stream, GetParam().driver);
    ASSERT_TRUE(stream->open());
    End peer(listener.accept());
    ASSERT_TRUE(runUntil([&] { return std::count(events.begin(), events.end(), StreamEvent::OpenCompleted) == 1; }));
    ASSERT_EQ(stream->write(reinterpret_cast<const uint8_t*>("ping"), 4), 4);
    ASSERT_TRUE(runUntil([&] { return text(peer.received) == "ping"; }));
    peer.write("pong");
    ASSERT_TRUE(runUntil([&] { return stream->hasBytesAvailable(); }));
    uint8_t answer[8];
    ASSERT_EQ(stream->read(answer, sizeof answer), 4);
    EXPECT_EQ(std::string(answer, answer + 4), "pong");
    stream->close();
}

TEST_P(SocketStreamConnectCaseTest, ARefusedConnectionIsAPosixError) {
    uint16_t port;
    {
        Listener closed;
        port = closed.port();
    }  // nothing listens there any more
    auto stream = SocketStream::createToHost(GetParam().host, port);
    bool failed = false;
    stream->setReadClient([&](StreamEvent e) { failed = failed || e == StreamEvent::ErrorOccurred; });
    schedule(*stream, GetParam().driver);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(runUntil([&] { return failed; }));
    EXPECT_EQ(stream->error()->domain, StreamErrorDomain::POSIX);
    EXPECT_EQ(stream->error()->code, ECONNREFUSED);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketStreamConnectCaseTest,
                         ::testing::Values(ConnectCase{"AddressOnTheLoop", "127.0.0.1", Driver::RunLoop},
                                           ConnectCase{"AddressOnAQueue", "127.0.0.1", Driver::Queue},
                                           ConnectCase{"NameOnTheLoop", "localhost", Driver::RunLoop}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream's reader that may run on any thread: what it read, and the thread it last ran on.
struct SharedReader {
    std::mutex mutex;
    std::string received;
    std::thread::id lastThread;

    SocketStream::Client client(SocketStream& stream) {
        return [this, &stream](StreamEvent e) {
            if (e != StreamEvent::HasBytesAvailable) return;
            uint8_t chunk[256];
            long n;
            std::lock_guard<std::mutex> lock(mutex);
            while ((n = stream.read(chunk, sizeof chunk)) > 0) received.append(chunk, chunk + n);
            lastThread = std::this_thread::get_id();
        };
    }
    bool has(const std::string& expected) {
        std::lock_guard<std::mutex> lock(mutex);
        return received == expected;
    }
    std::thread::id thread() {
        std::lock_guard<std::mutex> lock(mutex);
        return lastThread;
    }
};

// Polls without running the main loop: what happens must happen on other threads.
bool becomesTrueElsewhere(const std::function<bool()>& predicate) {
    for (int i = 0; i < 5000; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

// A stream moved from one loop to another thread's loop (unscheduled in between, as a socket
// handing itself over does), and then on to a queue, goes on where it is scheduled and no
// longer needs the loops it left: no byte is lost on the way, and its events come where it
// now is.
TEST(SocketStreamRescheduleTest, BytesKeepFlowingAsTheStreamMovesFromLoopToLoopToQueue) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    End peer(fds[1]);
    auto stream = SocketStream::createWithNativeSocket(fds[0], true);
    SharedReader reader;
    stream->setReadClient(reader.client(*stream));
    stream->scheduleInRunLoop(RunLoop::main());
    ASSERT_TRUE(stream->open());
    peer.write("one;");
    ASSERT_TRUE(runUntil([&] { return reader.has("one;"); }));
    {
        loop_test::LoopThread other;
        stream->unscheduleFromRunLoop();
        peer.write("two;");
        RunLoop::main()->runOnce(milliseconds(20));
        EXPECT_TRUE(reader.has("one;"));  // kept while unscheduled
        stream->scheduleInRunLoop(other.loop());
        EXPECT_TRUE(becomesTrueElsewhere([&] { return reader.has("one;two;"); }));
        std::thread::id otherThread;
        other.loop()->post([&] { otherThread = std::this_thread::get_id(); });
        other.drain();
        EXPECT_EQ(reader.thread(), otherThread);
        stream->scheduleOnQueue(DispatchQueue::serial("socket.stream.test"));
    }  // the other loop's thread has ended
    peer.write("three;");
    EXPECT_TRUE(becomesTrueElsewhere([&] { return reader.has("one;two;three;"); }));
    ASSERT_EQ(stream->write(reinterpret_cast<const uint8_t*>("back"), 4), 4);
    ASSERT_TRUE(runUntil([&] { return text(peer.received) == "back"; }));
    stream->close();
}

}  // namespace
