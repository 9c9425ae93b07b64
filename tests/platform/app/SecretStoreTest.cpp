// The secret store: values come back as set, the file never shows them, only the owner can
// read it, and a changed or cut file gives nothing rather than garbage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/app/SecretStore.h"
#include "platform/foundation/Paths.h"

namespace {

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(file); }

    std::string fileText() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void writeFileText(const std::string& text) const {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    const std::filesystem::path file = platform::Paths::tmp() / "secrets-test.bin";
    platform::SecretStore store{file};
};

TEST_F(SecretStoreTest, ValuesComeBackAsSetAcrossStores) {
    ASSERT_TRUE(store.setSecret("login.password", "s3cret-pass"));
    ASSERT_TRUE(store.setSecret("other", ""));
    ASSERT_TRUE(store.setSecret("login.password", "changed"));
    platform::SecretStore reopened(file);
    EXPECT_EQ(reopened.secret("login.password"), "changed");
    EXPECT_EQ(reopened.secret("other"), "");
    EXPECT_EQ(reopened.secret("missing"), std::nullopt);
}

TEST_F(SecretStoreTest, RemovedSecretIsGoneAndOthersStay) {
    ASSERT_TRUE(store.setSecret("a", "1"));
    ASSERT_TRUE(store.setSecret("b", "2"));
    EXPECT_TRUE(store.removeSecret("a"));
    EXPECT_FALSE(store.removeSecret("a"));
    EXPECT_EQ(store.secret("a"), std::nullopt);
    EXPECT_EQ(store.secret("b"), "2");
}

TEST_F(SecretStoreTest, FileHoldsNeitherValueNorNameInPlainText) {
    ASSERT_TRUE(store.setSecret("login.password", "PlainPassw0rd"));
    const std::string text = fileText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("PlainPassw0rd"), std::string::npos);
    EXPECT_EQ(text.find("login.password"), std::string::npos);
}

TEST_F(SecretStoreTest, FileIsReadableByTheOwnerOnly) {
    const mode_t previous = ::umask(0);
    const bool stored = store.setSecret("k", "v");
    ::umask(previous);
    ASSERT_TRUE(stored);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SecretStoreTest, ChangedOrCutFileGivesNoSecret) {
    ASSERT_TRUE(store.setSecret("login.password", "value-to-protect"));
    const std::string original = fileText();
    // Every byte of the file matters: the header, the key, the nonce, the tag and the sealed pairs.
    for (size_t at = 0; at < original.size(); ++at) {
        std::string changed = original;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        writeFileText(changed);
        EXPECT_EQ(store.secret("login.password"), std::nullopt) << "byte " << at;
    }
    for (size_t length : {size_t{0}, size_t{4}, original.size() / 2, original.size() - 1}) {
        writeFileText(original.substr(0, length));
        EXPECT_EQ(store.secret("login.password"), std::nullopt) << "cut to " << length;
    }
    writeFileText(original + "x");
    EXPECT_EQ(store.secret("login.password"), std::nullopt);
}

TEST_F(SecretStoreTest, SettingOverABrokenFileStartsAFreshOne) {
    writeFileText("not a secret file");
    ASSERT_TRUE(store.setSecret("login.password", "new"));
    EXPECT_EQ(store.secret("login.password"), "new");
}

TEST_F(SecretStoreTest, EachInstallHasItsOwnKey) {
    ASSERT_TRUE(store.setSecret("k", "same value"));
    const std::string first = fileText();
    std::filesystem::remove(file);
    ASSERT_TRUE(store.setSecret("k", "same value"));
    EXPECT_NE(first.substr(5, 32), fileText().substr(5, 32));
}

}  // namespace
