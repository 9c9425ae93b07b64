// Trust decisions on certificate chains made in the test: platform trust, certificate and
// public-key pinning with and without the whole chain, and the host-name check.
#include <gtest/gtest.h>

#include "support/TestCertificates.h"
#include "net/http/HXSecurityPolicy.h"

using namespace pos;
using testsupport::makeIdentity;

namespace {

// Each set has CA names of its own: a store finds issuers by name.
std::string uniqueName(const std::string& base) {
    // One counter serves all base names, so numbers never repeat within a run. The first set gets
    // "Test Root CA 1" and "Test Intermediate CA 2", the next one 3 and 4, and a root installed by
    // one test cannot be mistaken for another test's issuer.
    static int counter = 0;
    return base + " " + std::to_string(++counter);
}

// The order of the members matters. They are initialised in order of declaration, and the
// intermediate is signed with the root and the leaf with the intermediate, so each issuer must
// stand before what it signs.
struct Chains {
    testsupport::TestIdentity root = makeIdentity(uniqueName("Test Root CA"), nullptr, true);
    testsupport::TestIdentity intermediate = makeIdentity(uniqueName("Test Intermediate CA"), &root, true);
    testsupport::TestIdentity leaf = makeIdentity("127.0.0.1", &intermediate);
    testsupport::TestIdentity selfSigned = makeIdentity("127.0.0.1");
    testsupport::TestIdentity wildcard = makeIdentity("*.morvanta.test");

    // Leaf first, then its issuer, as a server would send them. The root is left out, so trust
    // depends on whether it has been installed as an anchor.
    platform::URLServerTrust chained(const std::string& host = "127.0.0.1") const {
        return platform::URLServerTrust({leaf.der, intermediate.der}, host);
    }
};

// Starts from the default policy, so invalid certificates stay refused unless a test allows them
// on the returned object.
std::shared_ptr<HXSecurityPolicy> pinning(unsigned long mode, std::vector<platform::Bytes> pinned, bool wholeChain) {
    auto policy = HXSecurityPolicy::defaultPolicy();
    policy->SSLPinningMode = mode;
    policy->validatesCertificateChain = wholeChain;
    policy->setPinnedCertificates(std::move(pinned));
    return policy;
}

}  // namespace

TEST(HXSecurityPolicyTest, DefaultPolicyFollowsThePlatformsTrust) {
    Chains c;
    auto policy = HXSecurityPolicy::defaultPolicy();
    // Has to run before the anchor is installed. The same chain is refused here and accepted two
    // lines later, which shows that the installed root makes the difference.
    EXPECT_FALSE(policy->evaluateServerTrust(c.chained()));  // root not installed yet
    ASSERT_TRUE(platform::URLServerTrust::installTrustedAnchor(c.root.der));
    EXPECT_TRUE(policy->evaluateServerTrust(c.chained()));
    EXPECT_FALSE(policy->evaluateServerTrust(c.chained("other.host")));  // the platform checks the name
    platform::URLServerTrust selfSigned({c.selfSigned.der}, "127.0.0.1");
    EXPECT_FALSE(policy->evaluateServerTrust(selfSigned));
    // Lifts the platform's verdict in this mode: the self-signed certificate passes, and so does a
    // trust with no certificates in it.
    policy->allowInvalidCertificates = true;
    EXPECT_TRUE(policy->evaluateServerTrust(selfSigned));
    EXPECT_TRUE(policy->evaluateServerTrust(platform::URLServerTrust({}, "x")));  // no evaluation at all
}

TEST(HXSecurityPolicyTest, PinningTable) {
    Chains c;
    // With the root installed the platform's own check succeeds for the chain, so each row's
    // result is decided by the pins.
    platform::URLServerTrust::installTrustedAnchor(c.root.der);
    using P = HXSecurityPolicy;
    struct Case {
        const char* name;
        unsigned long mode;
        std::vector<platform::Bytes> pinned;
        // Asks for every certificate the server sent to be pinned, not just one. The chain has
        // two, so pinning the leaf alone passes with false and fails with true, by certificate and
        // by key alike.
        bool wholeChain;
        bool expected;
    };
    // The row with both keys lists the intermediate before the leaf, the reverse of the chain, so
    // the order of the pins must not matter. Mode 3 is none of the known modes and is refused even
    // though the leaf is pinned.
    const Case cases[] = {
        {"cert, chain, leaf only pinned", P::PinningModeCertificate, {c.leaf.der}, true, false},
        {"cert, chain, both pinned", P::PinningModeCertificate, {c.leaf.der, c.intermediate.der}, true, true},
        {"cert, leaf only, leaf pinned", P::PinningModeCertificate, {c.leaf.der}, false, true},
        {"cert, leaf only, other pinned", P::PinningModeCertificate, {c.selfSigned.der}, false, false},
        {"key, leaf only, leaf key pinned", P::PinningModePublicKey, {c.leaf.der}, false, true},
        {"key, chain, leaf key pinned", P::PinningModePublicKey, {c.leaf.der}, true, false},
        {"key, chain, both keys pinned", P::PinningModePublicKey, {c.intermediate.der, c.leaf.der}, true, true},
        {"unknown mode", 3, {c.leaf.der}, false, false},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(pinning(t.mode, t.pinned, t.wholeChain)->evaluateServerTrust(c.chained(), "127.0.0.1"), t.expected) << t.name;
    }
    // A trust without certificates has nothing that could match a pin, so pinning refuses it,
    // unlike the unpinned policy that allows invalid certificates.
    EXPECT_FALSE(pinning(P::PinningModeCertificate, {c.leaf.der}, false)->evaluateServerTrust(platform::URLServerTrust({}, "h")));
}

// A matching pin does not replace the platform's check. The certificate is its own issuer and
// fails that check until invalid certificates are allowed, and then the pin decides.
TEST(HXSecurityPolicyTest, PinnedSelfSignedCertificateNeedsInvalidCertificatesAllowed) {
    Chains c;
    platform::URLServerTrust trust({c.selfSigned.der}, "127.0.0.1");
    auto policy = pinning(HXSecurityPolicy::PinningModeCertificate, {c.selfSigned.der}, true);
    EXPECT_FALSE(policy->evaluateServerTrust(trust, "127.0.0.1"));
    policy->allowInvalidCertificates = true;
    EXPECT_TRUE(policy->evaluateServerTrust(trust, "127.0.0.1"));
}

TEST(HXSecurityPolicyTest, DomainCheckRunsOnlyAfterPinning) {
    Chains c;
    auto policy = pinning(HXSecurityPolicy::PinningModeCertificate, {c.wildcard.der}, true);
    policy->allowInvalidCertificates = true;
    // The pin matches in all three evaluations of this policy, so the name alone decides them.
    // "*.morvanta.test" covers pos.morvanta.test but not morvanta.test, which has one label fewer.
    policy->validatesDomainName = true;
    platform::URLServerTrust trust({c.wildcard.der}, "pos.morvanta.test");
    EXPECT_TRUE(policy->evaluateServerTrust(trust, "pos.morvanta.test"));
    EXPECT_FALSE(policy->evaluateServerTrust(trust, "morvanta.test"));
    EXPECT_TRUE(policy->evaluateServerTrust(trust));  // no host given: not compared
    // Mode 0 never compares the host.
    auto none = HXSecurityPolicy::defaultPolicy();
    none->allowInvalidCertificates = true;
    none->validatesDomainName = true;
    EXPECT_TRUE(none->evaluateServerTrust(trust, "elsewhere.example"));
}

TEST(HXSecurityPolicyTest, HostNameTable) {
    struct Case {
        // The name taken from the certificate. The two arguments are not interchangeable: a
        // wildcard counts here but not in the host, unless both texts are equal.
        const char* summary;
        const char* host;
        bool expected;
    };
    const Case cases[] = {
        {"*.morvanta.test", "pos.morvanta.test", true},
        {"*.morvanta.test", "morvanta.test", false},          // label counts differ
        {"*.morvanta.test", "a.b.morvanta.test", false},      // one label only
        {"POS.Morvanta.Test", "pos.morvanta.test", true},     // letter case
        {"pos.morvanta.test", "*.morvanta.test", false},      // a wildcard in the host is not honoured
        {"pos.morvanta.test", "pos.*.test", false},
        {"pos.*.test", "pos.morvanta.test", false},           // only the left-most label may be a wildcard
        {"p*.morvanta.test", "pos.morvanta.test", false},     // partial-label wildcards are not honoured
        {"*.morvanta.test", "*.morvanta.test", true},         // equal texts
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"*.0.0.1", "127.0.0.1", false},                      // no wildcard stands for part of an address
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HXSecurityPolicy::subjectMatchesHost(c.summary, c.host), c.expected) << c.summary << " vs " << c.host;
    }
}

// The keys are derived from the certificate list each time it is set. Two entries of which one is
// unreadable give one key, and clearing the list takes the keys back to nothing rather than to an
// empty set.
TEST(HXSecurityPolicyTest, PinnedKeysFollowThePinnedCertificates) {
    Chains c;
    auto policy = HXSecurityPolicy::defaultPolicy();
    EXPECT_FALSE(policy->pinnedPublicKeys());
    policy->setPinnedCertificates(std::vector<platform::Bytes>{c.leaf.der, platform::bytesFromString("not a certificate")});
    ASSERT_TRUE(policy->pinnedPublicKeys());
    EXPECT_EQ(policy->pinnedPublicKeys()->size(), 1u);  // the unreadable one leaves no empty entry
    policy->setPinnedCertificates(std::nullopt);
    EXPECT_FALSE(policy->pinnedPublicKeys());
}
