// test-labels: threads
// What the trade-host connection's TLS accepts: the pinned certificate itself, over TLS 1.2
// or later with forward-secret AEAD suites; everything else ends the connect with reason 1.
#include "net/socket/SSLSocketConnection.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/foundation/RunLoop.h"
#include "support/RecordingConnectionDelegate.h"
#include "support/TlsTestPeer.h"

using platform::Bytes;
using platform::RunLoop;
using pos::SSLSocketConnection;
using testsupport::CertificateRecipe;
using testsupport::makeTestIdentity;
using testsupport::RecordingConnectionDelegate;
using testsupport::TlsTestIdentity;
using testsupport::TlsTestServer;

namespace {

// Made once: RSA keys are slow to generate under the sanitizers.
struct Identities {
    TlsTestIdentity pinned = makeTestIdentity({.commonName = "Pinned Host", .rsa = true});
    TlsTestIdentity pinnedAuthority = makeTestIdentity({.commonName = "Pinned Authority", .isCA = true});
    TlsTestIdentity signedByPinned = makeTestIdentity({.commonName = "Signed Leaf", .issuer = &pinnedAuthority});
    TlsTestIdentity expired = makeTestIdentity({.commonName = "Expired", .validFromDays = -30, .validUntilDays = -1});
    TlsTestIdentity otherName = makeTestIdentity({.commonName = "Other", .altNames = "DNS:pay.example"});
};

const Identities& identities() {
    static const Identities made;
    return made;
}

struct TlsCase {
    const char* name;
    const TlsTestIdentity* (*presented)();     // what the server shows
    const TlsTestIdentity* (*pinned)();        // what the client is given
    const TlsTestIdentity* (*chain)();         // sent after the leaf, or null
    const char* serverCiphers;
    int serverMaximumVersion;
    bool accepted;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

const TlsTestIdentity* pinned() { return &identities().pinned; }
const TlsTestIdentity* authority() { return &identities().pinnedAuthority; }
const TlsTestIdentity* signedLeaf() { return &identities().signedByPinned; }
const TlsTestIdentity* expired() { return &identities().expired; }
const TlsTestIdentity* otherName() { return &identities().otherName; }
const TlsTestIdentity* none() { return nullptr; }

class SSLSocketConnectionTlsTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(SSLSocketConnectionTlsTest, ConnectsOnlyToThePinnedCertificateOverStrongTLS) {
    const TlsCase& c = GetParam();
    TlsTestServer::Config config;
    config.identity = c.presented();
    config.chain = c.chain();
    config.cipherList = c.serverCiphers;
    config.maximumVersion = c.serverMaximumVersion;
    TlsTestServer server(config);

    auto delegate = std::make_shared<RecordingConnectionDelegate>();
    auto connection = std::make_shared<SSLSocketConnection>();
    connection->setHost("127.0.0.1");
    connection->setPort(server.port());
    connection->setCertificate(c.pinned()->der);
    connection->setDelegate(delegate);
    connection->connect();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !delegate->events.empty(); }, platform::seconds(20)));
    if (c.accepted) {
        EXPECT_EQ(delegate->events, std::vector<std::string>{"connect"});
        EXPECT_EQ(connection->state(), SSLSocketConnection::kIdle);
    } else {
        EXPECT_EQ(delegate->events, std::vector<std::string>{"error1"});
        EXPECT_EQ(connection->state(), SSLSocketConnection::kClosed);
    }
    connection->disconnect();
    RunLoop::main()->runUntil([&] { return connection->state() == SSLSocketConnection::kClosed; }, platform::seconds(5));
}

// The ciphers after the suites let the server agree to what it offers at any security level.
INSTANTIATE_TEST_SUITE_P(
    Cases, SSLSocketConnectionTlsTest,
    ::testing::Values(TlsCase{"PinnedLeaf", pinned, pinned, none, "", 0, true},
                      TlsCase{"PinnedLeafOverTLS12", pinned, pinned, none, "", TLS1_2_VERSION, true},
                      TlsCase{"StaticRSAWithCBCOnly", pinned, pinned, none, "AES128-SHA:AES256-SHA:@SECLEVEL=0",
                              TLS1_2_VERSION, false},
                      TlsCase{"TLS11Only", pinned, pinned, none, "DEFAULT:@SECLEVEL=0", TLS1_1_VERSION, false},
                      TlsCase{"TLS10Only", pinned, pinned, none, "DEFAULT:@SECLEVEL=0", TLS1_VERSION, false},
                      TlsCase{"LeafSignedByThePinnedCertificate", signedLeaf, authority, authority, "", 0, false},
                      TlsCase{"Expired", expired, expired, none, "", 0, false},
                      TlsCase{"WrongName", otherName, otherName, none, "", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A second connection to the same address offers the first one's session. The host that
// made it resumes it without showing its certificate, and the client judges the session's
// certificate again as a full handshake would; another host at that address cannot resume
// it and shows its own certificate, which the pin refuses.
enum class Second { SameHost, AnotherHost, SameHostAfterTheCertificateEnded };

struct ResumedCase {
    const char* name;
    int serverMaximumVersion;
    Second second;
    bool accepted;
    int resumed;  // handshakes the second host resumed
};

void PrintTo(const ResumedCase& c, std::ostream* os) { *os << c.name; }

// One connect to 127.0.0.1:port pinning der; true when it was accepted. An accepted one
// exchanges a frame with the echoing host before it ends, so that the session tickets the
// host sends after a TLS 1.3 handshake have been read.
bool connectsPinning(uint16_t port, const Bytes& der) {
    auto delegate = std::make_shared<RecordingConnectionDelegate>();
    auto connection = std::make_shared<SSLSocketConnection>();
    connection->setHost("127.0.0.1");
    connection->setPort(port);
    connection->setCertificate(der);
    connection->setDelegate(delegate);
    connection->connect();
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return !delegate->events.empty(); }, platform::seconds(20)));
    const bool accepted = delegate->events == std::vector<std::string>{"connect"};
    if (accepted) {
        connection->send(Bytes{0x60, 0x00});
        connection->recv();
        EXPECT_TRUE(RunLoop::main()->runUntil([&] { return delegate->count("recv") == 1; }, platform::seconds(20)));
    }
    connection->disconnect();
    RunLoop::main()->runUntil([&] { return connection->state() == SSLSocketConnection::kClosed; }, platform::seconds(5));
    return accepted;
}

class SSLSocketConnectionResumedTest : public ::testing::TestWithParam<ResumedCase> {};

TEST_P(SSLSocketConnectionResumedTest, OfferedSessionIsTrustedOnlyAsTheCertificateIs) {
    const ResumedCase& c = GetParam();
    const bool ending = c.second == Second::SameHostAfterTheCertificateEnded;
    const TlsTestIdentity shortLived = makeTestIdentity({.commonName = "Short-lived Host", .validForSeconds = 4});
    const TlsTestIdentity& pinnedIdentity = ending ? shortLived : identities().pinned;
    TlsTestServer::Config config;
    config.identity = &pinnedIdentity;
    config.maximumVersion = c.serverMaximumVersion;
    config.echo = true;
    auto first = std::make_unique<TlsTestServer>(config);
    const uint16_t port = first->port();
    ASSERT_TRUE(connectsPinning(port, pinnedIdentity.der));

    std::unique_ptr<TlsTestServer> other;
    if (c.second == Second::AnotherHost) {
        first.reset();
        config.identity = &identities().otherName;
        config.port = port;
        other = std::make_unique<TlsTestServer>(config);
        ASSERT_EQ(other->port(), port);
    } else if (ending) {
        // A resumed connection while the certificate is valid, which is accepted; then one
        // after it has ended (its dates count whole seconds), which must not take that
        // judgement as still standing.
        ASSERT_TRUE(connectsPinning(port, pinnedIdentity.der));
        ASN1_TIME* end = X509_getm_notAfter(pinnedIdentity.certificate.get());
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return X509_cmp_current_time(end) < 0; }, platform::seconds(30)));
    }
    TlsTestServer& second = other ? *other : *first;
    const int before = second.handshakesCompleted() + second.handshakesFailed();
    const int resumedBefore = second.handshakesResumed();
    EXPECT_EQ(connectsPinning(port, pinnedIdentity.der), c.accepted);
    ASSERT_TRUE(RunLoop::main()->runUntil(
        [&] { return second.handshakesCompleted() + second.handshakesFailed() == before + 1; }, platform::seconds(20)));
    EXPECT_EQ(second.handshakesResumed() - resumedBefore, c.resumed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SSLSocketConnectionResumedTest,
    ::testing::Values(ResumedCase{"SameHost", 0, Second::SameHost, true, 1},
                      ResumedCase{"SameHostOverTLS12", TLS1_2_VERSION, Second::SameHost, true, 1},
                      ResumedCase{"AnotherHost", 0, Second::AnotherHost, false, 0},
                      ResumedCase{"AnotherHostOverTLS12", TLS1_2_VERSION, Second::AnotherHost, false, 0},
                      ResumedCase{"CertificateEnded", 0, Second::SameHostAfterTheCertificateEnded, false, 0},
                      ResumedCase{"CertificateEndedOverTLS12", TLS1_2_VERSION, Second::SameHostAfterTheCertificateEnded,
                                  false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
