// test-labels: threads
#include "platform/network/SocketStream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;

namespace {

// One end of a connected pair with its events collected on the main run loop.
struct End {
    std::shared_ptr<SocketStream> stream;
    std::vector<StreamEvent> events;
    Bytes received;
    size_t readLimit = SIZE_MAX;  // the application reads no further than this

    explicit End(int fd) : stream(SocketStream::createWithNativeSocket(fd, true)) {
        auto note = [this](StreamEvent e) {
            events.push_back(e);
            if (e == StreamEvent::HasBytesAvailable) drain();
        };
        stream->setReadClient(note);
        stream->setWriteClient(note);
        stream->scheduleInRunLoop(RunLoop::main());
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
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = std::make_unique<End>(fds[0]);
        server = std::make_unique<End>(fds[1]);
        ASSERT_TRUE(runUntil([&] { return client->saw(StreamEvent::OpenCompleted) && server->saw(StreamEvent::OpenCompleted); }));
    }
    std::unique_ptr<End> client, server;
};

TEST_F(SocketStreamTest, PlainBytesFlowAndThePeersCloseIsTheEnd) {
    Bytes nothing(4);
    EXPECT_EQ(server->stream->read(nothing.data(), nothing.size()), SocketStream::WouldBlock);
    client->write("hello");
    ASSERT_TRUE(runUntil([&] { return text(server->received) == "hello"; }));
    client->stream->close();
    ASSERT_TRUE(runUntil([&] { return server->saw(StreamEvent::EndEncountered); }));
    EXPECT_EQ(server->stream->readStatus(), StreamStatus::AtEnd);
    EXPECT_EQ(client->stream->readStatus(), StreamStatus::Closed);
}

TEST_F(SocketStreamTest, TLSUpgradeInTheMiddleOfThePlainStream) {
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
class SocketStreamBackPressureTest : public SocketStreamTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SocketStreamBackPressureTest, ReaderThatPausedGetsEveryByteOnceItReadsAgain) {
    if (GetParam()) {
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

INSTANTIATE_TEST_SUITE_P(PlainAndTLS, SocketStreamBackPressureTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "TLS" : "Plain"); });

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

TEST_F(SocketStreamTest, PeerClosingDuringTheHandshakeIsAnAbort) {
    ASSERT_TRUE(client->stream->setTLSSettings(clientSettings("test_product_prefix_kms")));
    server->stream->close();
    ASSERT_TRUE(runUntil([&] { return client->saw(StreamEvent::ErrorOccurred); }));
    EXPECT_EQ(client->stream->error()->code, sslstatus::ClosedAbort);
}

TEST_F(SocketStreamTest, WritingToAClosedPeerIsAnErrorNotASignal) {
    server->stream->close();
    // Without MSG_NOSIGNAL the first write to the closed peer would end the process with SIGPIPE.
    ASSERT_TRUE(runUntil([&] {
        if (!client->stream->error()) client->stream->write(reinterpret_cast<const uint8_t*>("x"), 1);
        return client->saw(StreamEvent::ErrorOccurred);
    }));
    EXPECT_EQ(client->stream->error()->domain, StreamErrorDomain::POSIX);
    EXPECT_EQ(client->stream->error()->code, EPIPE);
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

}  // namespace
