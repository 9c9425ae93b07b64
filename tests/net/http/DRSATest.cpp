// The member system's field encryption with the build's test certificate, checked by
// decrypting with the member system's private key.
#include <gtest/gtest.h>

#include "core/StringUtil.h"
#include "net/http/CRSA.h"
#include "net/http/DRSA.h"
#include "net/http/HTTPLog.h"
#include "net/http/HXSecurityPolicy.h"
#include "platform/foundation/Bundle.h"
#include "sim/member/MemberRsaKey.h"
#include "platform/foundation/Paths.h"
#include "sim/member/MemberServer.h"
#include "support/TestCertificates.h"

#include <fstream>

using namespace pos;

namespace {

// Throws instead of returning an empty key, so a test that cannot decrypt fails at once rather
// than comparing against nothing.
sim::MemberRsaKey privateKey() {
    auto key = sim::MemberRsaKey::fromPemFile(sim::MemberServer::defaultPrivateKeyFile());
    if (!key) throw std::runtime_error("no private key");
    return *key;
}

}  // namespace

TEST(DRSATest, EncryptsUpToTheLimitAndRefusesOneByteMore) {
    auto rsa = DRSA::create();
    ASSERT_TRUE(rsa);
    // The key's block is 128 bytes and the limit lies 12 below it: 128 - 12 = 116.
    EXPECT_EQ(rsa->maxPlainLen(), 116u);
    auto key = privateKey();
    std::string longest(116, 'p');
    std::string hex = rsa->encryptWithString(longest);
    // One 128-byte block written as two hex digits per byte; the next check also rules out
    // upper-case digits.
    EXPECT_EQ(hex.size(), 256u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(key.decryptHex(hex), longest);
    // One byte over, the two forms refuse differently: the string form returns "", the data form
    // an empty optional.
    EXPECT_EQ(rsa->encryptWithString(longest + "p"), "");
    EXPECT_FALSE(rsa->encryptWithData(platform::Bytes(117, 1)));
}

TEST(DRSATest, SameTextGivesDifferentBlocksThatDecryptAlike) {
    auto rsa = DRSA::create();
    ASSERT_TRUE(rsa);
    auto key = privateKey();
    std::string first = rsa->encryptWithString("123456");
    std::string second = rsa->encryptWithString("123456");
    // The padding holds random bytes, so two blocks of one text can't be compared directly; only
    // decrypting shows that they agree.
    EXPECT_NE(first, second);
    EXPECT_EQ(key.decryptHex(first), "123456");
    EXPECT_EQ(key.decryptHex(second), "123456");
    std::string empty = rsa->encryptWithString("");
    // An empty text still fills a whole block, which keeps it distinct from the "" that stands for
    // a refusal.
    EXPECT_EQ(empty.size(), 256u);
    EXPECT_EQ(key.decryptHex(empty), "");
    // Text is encrypted as its UTF-8 bytes, so the length limit counts bytes: this value takes 13
    // (four characters of three bytes, and the bar).
    EXPECT_EQ(key.decryptHex(rsa->encryptWithString("密码|中文")), "密码|中文");
}

TEST(DRSATest, MissingCertificateGivesNoEncryptor) {
    EXPECT_FALSE(DRSA::create("no_such_member_certificate"));
    EXPECT_FALSE(CRSA::create("no_such_host_certificate"));
}

TEST(DRSATest, CRSAGivesBase64WithTheSameKey) {
    auto rsa = CRSA::create(DRSA::kResourceName);
    ASSERT_TRUE(rsa);
    auto text = rsa->encryptWithString("abc");
    ASSERT_TRUE(text);
    // Base64 writes 4 characters for each started group of 3 bytes: 128 bytes make 43 groups, so
    // 172 characters.
    EXPECT_EQ(text->size(), 172u);
    // The limit of 116 bytes holds here too, with an empty optional as the refusal.
    EXPECT_FALSE(rsa->encryptWithString(std::string(117, 'x')));
}

TEST(DRSATest, TheMemberCertificateIsADerResourceThatIsNeverPinned) {
    auto der = platform::Bundle::main().dataForResource(DRSA::kResourceName, "der");
    ASSERT_TRUE(der);
    // The same name must not exist with the "cer" extension; the check below then compares the
    // certificate's bytes with the pinned ones, so a copy under another name would be found as
    // well.
    EXPECT_FALSE(platform::Bundle::main().pathForResource(DRSA::kResourceName, "cer"));
    const auto& pinned = HXSecurityPolicy::defaultPinnedCertificates();
    EXPECT_EQ(std::find(pinned.begin(), pinned.end(), *der), pinned.end());
}

TEST(DRSATest, ALargerKeyOrBytesThatAreNoCertificateGiveNoBlock) {
    auto dir = platform::Paths::tmp() / "drsa-resources";
    std::filesystem::create_directories(dir);
    auto big = testsupport::makeRsaIdentity("member 2048", 2048);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before create() reads it.
    std::ofstream(dir / "member_2048.der", std::ios::binary).write(reinterpret_cast<const char*>(big.der.data()),
                                                                   static_cast<std::streamsize>(big.der.size()));
    std::ofstream(dir / "member_garbage.der", std::ios::binary) << "not a certificate";
    // The main bundle is shared by the whole process and this test does not take the directory out
    // again, so the resource names must not clash with those of other tests.
    platform::Bundle::main().addResourceDirectory(dir);

    // The block of a 2048-bit key does not fit the 128-byte result: refused, never cut.
    auto rsa = DRSA::create("member_2048");
    ASSERT_TRUE(rsa);
    // 2048 bits are 256 bytes, less the same 12. The encryptor is made and reports its limit; only
    // the encryption is refused.
    EXPECT_EQ(rsa->maxPlainLen(), 244u);
    EXPECT_FALSE(rsa->encryptWithData(platform::bytesFromString("123456")));
    EXPECT_EQ(rsa->encryptWithString("123456"), "");
    EXPECT_FALSE(DRSA::create("member_garbage"));
}

// Each way of failing to get a key gives no encryptor and says why in the log (switched on).
TEST(DRSATest, EncryptorThatCannotBeMadeLogsWhy) {
    // The destructor switches the log off when the test ends, however it ends, so later tests do
    // not inherit it.
    struct LogOn {
        LogOn() { httpLog().setEnabled(true); }
        ~LogOn() { httpLog().setEnabled(false); }
    } on;
    auto dir = platform::Paths::tmp() / "drsa-failing-resources";
    std::filesystem::create_directories(dir);
    auto ec = testsupport::makeIdentity("member ec");  // a certificate, but not of an RSA key
    std::ofstream(dir / "member_ec.der", std::ios::binary).write(reinterpret_cast<const char*>(ec.der.data()),
                                                                 static_cast<std::streamsize>(ec.der.size()));
    std::ofstream(dir / "member_text.der", std::ios::binary) << "not a certificate";
    platform::Bundle::main().addResourceDirectory(dir);

    // One resource per step that can fail: finding the file, reading it as a certificate, and
    // taking an RSA key from it. The second message is the fixed text "pub.der", whatever name was
    // asked for.
    const std::pair<const char*, const char*> cases[] = {
        {"member_absent", "Can not find member_absent.der"},
        {"member_text", "Can not read certificate from pub.der"},
        {"member_ec", "SecTrustCopyPublicKey fail"},
    };
    for (const auto& [name, line] : cases) {
        // A capture per case, so that the line of one case cannot satisfy the next. GoogleTest
        // allows one stderr capture at a time, so each must be fetched before another starts.
        testing::internal::CaptureStderr();
        bool made = DRSA::create(name).has_value();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(made) << name;
        EXPECT_NE(log.find(line), std::string::npos) << name << ": " << log;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CRSA::create("host_absent"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can not find pub.der"), std::string::npos);
}
