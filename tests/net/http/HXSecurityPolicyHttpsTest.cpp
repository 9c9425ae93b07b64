// test-labels: threads
// The security policy answering real TLS handshakes on loopback: a pinned self-signed
// certificate is accepted, an unpinned one refused, and a certificate from an installed
// root is trusted by the default policy.
#include <gtest/gtest.h>

#include "net/http/HXHTTPRequestOperationManager.h"
#include "platform/foundation/RunLoop.h"
#include "support/LoopbackServer.h"

using namespace pos;

namespace {

// Keeping done apart from success tells a refused request from one that never answered: after a
// timeout all three fields still have their initial values.
struct Result {
    bool done = false;
    bool success = false;
    HXErrorPtr error;
};

// Turns an asynchronous GET into a blocking call by running the main run loop until one of the two
// callbacks sets done, for at most 20 seconds. It has to be called on the thread that owns that
// loop.
Result fetch(const std::string& url, std::shared_ptr<HXSecurityPolicy> policy) {
    auto manager = HXHTTPRequestOperationManager::manager();
    manager->securityPolicy = std::move(policy);
    manager->responseSerializer = HXHTTPResponseSerializer::serializer();
    Result result;
    manager->GET(
        url, std::nullopt,
        [&result](const auto&, const std::any&) {
            result.success = true;
            result.done = true;
        },
        [&result](const auto&, const HXErrorPtr& error) {
            result.error = error;
            result.done = true;
        });
    platform::RunLoop::main()->runUntil([&result] { return result.done; }, std::chrono::seconds(20));
    return result;
}

// Trusts exactly the given certificate. Allowing invalid certificates lifts the issuer
// requirement, which leaves the pin to decide.
std::shared_ptr<HXSecurityPolicy> pinnedTo(const platform::Bytes& certificate) {
    auto policy = HXSecurityPolicy::policyWithPinningMode(HXSecurityPolicy::PinningModeCertificate);
    policy->allowInvalidCertificates = true;  // the certificate is its own issuer
    policy->setPinnedCertificates(std::vector<platform::Bytes>{certificate});
    return policy;
}

// The route is registered before the server starts, so the first request already finds it.
void serveHello(testsupport::LoopbackServer& server) {
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure hello", "text/plain");
    });
    server.start();
}

}  // namespace

TEST(HXSecurityPolicyHttpsTest, PinnedSelfSignedServerIsAcceptedAndAnUnpinnedOneRefused) {
    auto serverIdentity = testsupport::makeIdentity("127.0.0.1");
    // Carries the same name as the server's identity. Refusing it therefore has to come from the
    // certificate differing, not from the host name.
    auto otherIdentity = testsupport::makeIdentity("127.0.0.1");
    testsupport::LoopbackServer server(serverIdentity);
    serveHello(server);

    Result pinned = fetch(server.url("/hello"), pinnedTo(serverIdentity.der));
    EXPECT_TRUE(pinned.success) << (pinned.error ? pinned.error->description() : "");

    Result unpinned = fetch(server.url("/hello"), pinnedTo(otherIdentity.der));
    // Makes sure the failure callback ran, since a timeout would also leave success false.
    ASSERT_TRUE(unpinned.done);
    EXPECT_FALSE(unpinned.success);
    ASSERT_TRUE(unpinned.error);
    EXPECT_EQ(unpinned.error->code, -1012);

    // This policy has no pin and does not allow invalid certificates, so the self-signed server is
    // refused.
    Result byDefault = fetch(server.url("/hello"), HXSecurityPolicy::defaultPolicy());
    EXPECT_FALSE(byDefault.success);
}

TEST(HXSecurityPolicyHttpsTest, DefaultPolicyTrustsACertificateFromAnInstalledRoot) {
    auto root = testsupport::makeIdentity("Loopback Test Root", nullptr, true);
    auto intermediate = testsupport::makeIdentity("Loopback Test Intermediate", &root, true);
    auto leaf = testsupport::makeIdentity("127.0.0.1", &intermediate);
    // The server sends the leaf and the intermediate but not the root. The chain can be completed
    // only from the anchor installed below, before the first request.
    testsupport::LoopbackServer server(leaf, {intermediate});
    serveHello(server);
    ASSERT_TRUE(platform::URLServerTrust::installTrustedAnchor(root.der));

    Result trusted = fetch(server.url("/hello"), HXSecurityPolicy::defaultPolicy());
    EXPECT_TRUE(trusted.success) << (trusted.error ? trusted.error->description() : "");

    // Pinning the whole chain needs both certificates the server sends.
    auto chainPolicy = HXSecurityPolicy::defaultPolicy();
    // Changing the mode on a default policy leaves its whole-chain rule in force: the leaf alone
    // is not enough, and the second list, which replaces the first, has to hold both certificates.
    chainPolicy->SSLPinningMode = HXSecurityPolicy::PinningModeCertificate;
    chainPolicy->setPinnedCertificates(std::vector<platform::Bytes>{leaf.der});
    EXPECT_FALSE(fetch(server.url("/hello"), chainPolicy).success);
    chainPolicy->setPinnedCertificates(std::vector<platform::Bytes>{leaf.der, intermediate.der});
    EXPECT_TRUE(fetch(server.url("/hello"), chainPolicy).success);
}
