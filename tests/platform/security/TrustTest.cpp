#include "platform/security/Trust.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/security/Certificate.h"

using platform::Bytes;
using platform::Certificate;
using platform::Trust;

namespace {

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
    trailing.push_back(0);
    Bytes flipped = der;
    flipped[1] ^= 0x40;  // the outer length no longer matches
    for (const Bytes& bad : {Bytes{}, Bytes{0x30}, truncated, trailing, flipped})
        EXPECT_FALSE(Certificate::createWithData(bad)) << bad.size();
}

struct TrustCase {
    const char* name;
    bool wrongLeaf;
    const char* hostName;
    bool anchored;
    Trust::Result expected;
};

class TrustCaseTest : public TrustTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustCaseTest, EvaluatesAgainstTheAnchorsAndTheName) {
    const TrustCase& c = GetParam();
    Trust trust({c.wrongLeaf ? wrong : host}, c.hostName ? std::optional<std::string>(c.hostName) : std::nullopt);
    if (c.anchored) trust.setAnchorCertificates({host});
    EXPECT_EQ(trust.evaluate(), c.expected) << trust.failureReason();
    EXPECT_EQ(trust.failureReason().empty(), c.expected == Trust::Result::Proceed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustCaseTest,
    ::testing::Values(TrustCase{"AnchoredByIP", false, "127.0.0.1", true, Trust::Result::Proceed},
                      TrustCase{"AnchoredByName", false, "localhost", true, Trust::Result::Proceed},
                      TrustCase{"NoNameCheck", false, nullptr, true, Trust::Result::Proceed},
                      TrustCase{"OtherIP", false, "10.0.0.1", true, Trust::Result::RecoverableTrustFailure},
                      TrustCase{"OtherName", false, "pay.example", true, Trust::Result::RecoverableTrustFailure},
                      TrustCase{"SameNamesOtherKey", true, "127.0.0.1", true, Trust::Result::RecoverableTrustFailure},
                      TrustCase{"NotInSystemStore", false, "127.0.0.1", false,
                                Trust::Result::RecoverableTrustFailure}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrustTest, NothingToEvaluateIsInvalid) {
    Trust trust({}, std::nullopt);
    EXPECT_EQ(trust.evaluate(), Trust::Result::Invalid);
}

}  // namespace
