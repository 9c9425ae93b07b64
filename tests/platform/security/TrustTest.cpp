/*
 * Checks how certificates are parsed and how a chain is judged against anchors, a host name and
 * the switches that relax the rules. The fixture loads two certificates from the bundle, and an
 * expired one is built in memory when a test needs it. A table of cases then picks a leaf, a name,
 * an anchor and relax flags, and a single parameterized test turns each row into a Trust and
 * compares its result. The relax setters and the anchors must be applied before evaluate, and the
 * failure reason is read after it.
 */
#include "platform/security/Trust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/security/Certificate.h"

using platform::Bytes;
using platform::Certificate;
using platform::Trust;

namespace {

// Gives null when the bundle has no such resource, which SetUp turns into a failed assertion.
std::shared_ptr<Certificate> pemResource(const std::string& name) {
    auto path = platform::Bundle::main().pathForResource(name, "pem");
    if (!path) return nullptr;
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    return Certificate::createWithPEM(text.str());
}

class TrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto der = platform::Bundle::main().dataForResource("test_product_prefix_kms", "cer");
        ASSERT_TRUE(der) << "the build generates the host certificate";
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // both certificates.
        host = Certificate::createWithData(*der);
        wrong = pemResource("payment_host_wrong_cert");
        ASSERT_TRUE(host);
        ASSERT_TRUE(wrong);
    }
    std::shared_ptr<Certificate> host, wrong;
};

TEST_F(TrustTest, CertificateRoundTripsThroughDERAndRejectsOtherBytes) {
    Bytes der = host->data();
    auto again = Certificate::createWithData(der);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *host);
    EXPECT_FALSE(*again == *wrong);
    EXPECT_EQ(host->subjectSummary(), "Payment Host Test");

    Bytes truncated(der.begin(), der.end() - 1);
    Bytes trailing = der;
    // One byte after a complete certificate must be refused too, so parsing has to account for the
    // whole input.
    trailing.push_back(0);
    Bytes flipped = der;
    // Byte 1 is the first length octet of the outer sequence; 0x82, for example, would become
    // 0xC2.
    flipped[1] ^= 0x40;  // the outer length no longer matches
    for (const Bytes& bad : {Bytes{}, Bytes{0x30}, truncated, trailing, flipped})
        EXPECT_FALSE(Certificate::createWithData(bad)) << bad.size();
}

// A self-signed end-entity certificate for 127.0.0.1 that expired yesterday.
std::shared_ptr<Certificate> expiredCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 77);
    // Valid from 30 days ago until one day ago.
    X509_gmtime_adj(X509_getm_notBefore(x509), -30 * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(x509), -86400L);
    X509_set_pubkey(x509, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Expired Host"), -1, -1, 0);
    X509_set_issuer_name(x509, X509_get_subject_name(x509));
    X509V3_CTX context;
    // The context is an uninitialised local, so its configuration database is set to none before
    // the extension is built from it.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    // X509_add_ext stores a copy, so the extension is freed here. It has to be added before the
    // signing, because the signature covers the extensions.
    X509_add_ext(x509, names, -1);
    X509_EXTENSION_free(names);
    X509_sign(x509, key, EVP_sha256());
    auto certificate = Certificate::wrap(x509);
    X509_free(x509);
    EVP_PKEY_free(key);
    return certificate;
}

TEST(CertificateTest, ValidityGivesTheDatesAsInstants) {
    // Reading the clock before and after the certificate is made brackets its start, so a second
    // that passes in between does not fail the test.
    const std::time_t before = std::time(nullptr);
    auto expired = expiredCertificate();
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(expired);
    const auto dates = expired->validity();
    ASSERT_TRUE(dates);
    EXPECT_GE(dates->notBefore, before - 30 * 86400L);
    EXPECT_LE(dates->notBefore, after - 30 * 86400L);
    EXPECT_EQ(dates->notAfter - dates->notBefore, 29 * 86400L);
}

enum class Leaf { Host, Wrong, Expired };
// Bit flags: ExpiredCertificates | AnyRoot is 2 | 1 = 3, an int, which is why TrustCase keeps
// relax as an int.
enum Relax { None = 0, AnyRoot = 1, ExpiredCertificates = 2, ExpiredRoots = 4 };

// One row of the table. A null hostName means that no name is checked, and name becomes the test's
// suffix, so it must be unique and made of letters, digits or underscores.
struct TrustCase {
    const char* name;
    Leaf leaf;
    const char* hostName;
    bool anchored;
    Trust::Result expected;
    int relax = None;
};

class TrustCaseTest : public TrustTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustCaseTest, EvaluatesAgainstTheAnchorsAndTheName) {
    const TrustCase& c = GetParam();
    auto leaf = c.leaf == Leaf::Host ? host : c.leaf == Leaf::Wrong ? wrong : expiredCertificate();
    Trust trust({leaf}, c.hostName ? std::optional<std::string>(c.hostName) : std::nullopt);
    // The expired leaf is its own anchor, so its date is what is left to refuse. The other leaves
    // are held against host, which leaves wrong without an anchor. Rows that are not anchored skip
    // the call.
    if (c.anchored) trust.setAnchorCertificates({c.leaf == Leaf::Expired ? leaf : host});
    trust.setAllowsAnyRoot(c.relax & AnyRoot);
    trust.setAllowsExpiredCertificates(c.relax & ExpiredCertificates);
    trust.setAllowsExpiredRoots(c.relax & ExpiredRoots);
    EXPECT_EQ(trust.evaluate(), c.expected) << trust.failureReason();
    // The reason is empty exactly when the result is Proceed.
    EXPECT_EQ(trust.failureReason().empty(), c.expected == Trust::Result::Proceed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustCaseTest,
    ::testing::Values(
        TrustCase{"AnchoredByIP", Leaf::Host, "127.0.0.1", true, Trust::Result::Proceed},
        TrustCase{"AnchoredByName", Leaf::Host, "localhost", true, Trust::Result::Proceed},
        TrustCase{"NoNameCheck", Leaf::Host, nullptr, true, Trust::Result::Proceed},
        TrustCase{"OtherIP", Leaf::Host, "10.0.0.1", true, Trust::Result::RecoverableTrustFailure},
        TrustCase{"OtherName", Leaf::Host, "pay.example", true, Trust::Result::RecoverableTrustFailure},
        TrustCase{"SameNamesOtherKey", Leaf::Wrong, "127.0.0.1", true, Trust::Result::RecoverableTrustFailure},
        TrustCase{"NotInSystemStore", Leaf::Host, "127.0.0.1", false, Trust::Result::RecoverableTrustFailure},
        TrustCase{"AnyRootTakesAnUnanchoredLeaf", Leaf::Wrong, "127.0.0.1", true, Trust::Result::Proceed, AnyRoot},
        TrustCase{"AnyRootStillChecksTheName", Leaf::Wrong, "pay.example", true,
                  Trust::Result::RecoverableTrustFailure, AnyRoot},
        TrustCase{"ExpiredIsRefused", Leaf::Expired, "127.0.0.1", true, Trust::Result::RecoverableTrustFailure},
        TrustCase{"ExpiredLeafAllowed", Leaf::Expired, "127.0.0.1", true, Trust::Result::Proceed, ExpiredCertificates},
        TrustCase{"ExpiredLeafAllowedStillChecksTheName", Leaf::Expired, "10.0.0.1", true,
                  Trust::Result::RecoverableTrustFailure, ExpiredCertificates | AnyRoot},
        TrustCase{"ExpiredRootsDoNotCoverTheLeaf", Leaf::Expired, "127.0.0.1", true,
                  Trust::Result::RecoverableTrustFailure, ExpiredRoots}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty chain is Invalid, a different result from the recoverable failure of a certificate that
// does not pass.
TEST_F(TrustTest, NothingToEvaluateIsInvalid) {
    Trust trust({}, std::nullopt);
    EXPECT_EQ(trust.evaluate(), Trust::Result::Invalid);
}

}  // namespace
