// test-labels: threads
// What the trade-host connection's TLS accepts: the pinned certificate itself, over TLS 1.2
// or later with forward-secret AEAD suites; everything else ends the connect with reason 1.
#include "net/socket/SSLSocketConnection.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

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

}  // namespace
