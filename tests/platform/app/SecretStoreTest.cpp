// The secret store: values come back as set, the file never shows them nor their key, only
// the owner can read it, and a changed or cut file gives nothing rather than garbage.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/app/SecretKeyFile.h"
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
    platform::SecretKeyFile keyFile{platform::Paths::keys() / "secrets-test.bin.key"};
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
    const auto first = keyFile.load();
    ASSERT_TRUE(first);
    std::filesystem::remove(file);
    ASSERT_TRUE(store.setSecret("k", "same value"));
    EXPECT_NE(first, keyFile.load());
}

// A copy of the data folder alone gives nothing away: the key lives outside the home, in a
// private file, and the store's file holds neither it nor the value.
TEST_F(SecretStoreTest, KeyDoesNotLiveWithTheData) {
    ASSERT_TRUE(store.setSecret("login.password", "value-to-protect"));
    const auto key = keyFile.load();
    ASSERT_TRUE(key);
    const std::string home = std::filesystem::weakly_canonical(platform::Paths::home()).string() + "/";
    const std::string keyPath = std::filesystem::weakly_canonical(keyFile.filePath()).string();
    EXPECT_NE(keyPath.rfind(home, 0), 0u) << keyPath << " lies in the data folder";
    struct stat info {};
    ASSERT_EQ(::stat(keyFile.filePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(fileText().find(std::string(key->begin(), key->end())), std::string::npos);

    // The copied file on another machine, whose keeper has no key or another one.
    const auto copy = platform::Paths::tmp() / "secrets-copy.bin";
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    const auto otherKey = platform::Paths::tmp() / "other.key";
    std::filesystem::remove(otherKey);
    platform::SecretStore elsewhere(copy, std::make_shared<platform::SecretKeyFile>(otherKey));
    EXPECT_EQ(elsewhere.secret("login.password"), std::nullopt);
    ASSERT_TRUE(platform::SecretKeyFile(otherKey).save(platform::Bytes(32, 0x5A)));
    EXPECT_EQ(elsewhere.secret("login.password"), std::nullopt);
    // With the key the store opens again.
    ASSERT_TRUE(platform::SecretKeyFile(otherKey).save(*key));
    EXPECT_EQ(elsewhere.secret("login.password"), "value-to-protect");
}

// A file an earlier release wrote, with its key inside, still opens; it is written again at
// once without the key, which moves to the keeper.
TEST_F(SecretStoreTest, FileCarryingItsKeyIsWrittenAgainWithout) {
    const platform::Bytes oldKey(32, 0x11), nonce(12, 0x22);
    const platform::Bytes magic = {'M', 'V', 'S', 'S', 1};
    const std::string password = "old-password";
    platform::Bytes pairs = {0, 0, 0, 1, 0, 14};
    for (char c : std::string("login.password")) pairs.push_back(uint8_t(c));
    for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(password.size())}) pairs.push_back(b);
    for (char c : password) pairs.push_back(uint8_t(c));
    platform::Bytes sealed(pairs.size()), tag(16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, oldKey.data(), nonce.data()), 1);
    ASSERT_EQ(EVP_EncryptUpdate(context, nullptr, &length, magic.data(), int(magic.size())), 1);
    ASSERT_EQ(EVP_EncryptUpdate(context, sealed.data(), &length, pairs.data(), int(pairs.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(context, sealed.data() + length, &length), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
    EVP_CIPHER_CTX_free(context);
    platform::Bytes old = magic;
    for (const platform::Bytes& part : {oldKey, nonce, tag, sealed}) old.insert(old.end(), part.begin(), part.end());
    ASSERT_TRUE(platform::Paths::writePrivateFile(file, old));
    std::filesystem::remove(keyFile.filePath());

    EXPECT_EQ(store.secret("login.password"), password);
    const std::string rewritten = fileText();
    ASSERT_GE(rewritten.size(), 5u);
    EXPECT_EQ(rewritten[4], 2) << "written again in the form without its key";
    EXPECT_EQ(rewritten.find(std::string(oldKey.begin(), oldKey.end())), std::string::npos);
    ASSERT_TRUE(keyFile.load());
    EXPECT_NE(*keyFile.load(), oldKey);
    EXPECT_EQ(platform::SecretStore(file).secret("login.password"), password);
}

}  // namespace

namespace {

// A key file whose reads can fail while writes still go through, as a secret service that
// times out on a look-up, or a key file that meets a read error.
class SilentKeeper : public platform::SecretKeyKeeper {
public:
    explicit SilentKeeper(std::filesystem::path file) : file_(std::move(file)) {}
    Reading read() const override { return silent ? Reading{std::nullopt, true} : file_.read(); }
    bool save(const platform::Bytes& key) override { return file_.save(key); }

    bool silent = false;

private:
    platform::SecretKeyFile file_;
};

}  // namespace

// A keeper that cannot answer just now has not lost the key: a secret set meanwhile is refused
// and the file and key stay as they are, so every secret opens again once it answers. Only a
// key that is gone starts a new file.
TEST_F(SecretStoreTest, KeeperThatDoesNotAnswerLosesNoSecret) {
    const auto keyPath = platform::Paths::tmp() / "silent-keeper.key";
    std::filesystem::remove(keyPath);
    auto keeper = std::make_shared<SilentKeeper>(keyPath);
    platform::SecretStore kept(file, keeper);
    ASSERT_TRUE(kept.setSecret("login.password", "first"));
    ASSERT_TRUE(kept.setSecret("records.key", "other"));
    const std::string written = fileText();
    keeper->silent = true;
    EXPECT_FALSE(kept.setSecret("login.password", "second"));
    EXPECT_EQ(kept.secret("records.key"), std::nullopt);
    EXPECT_FALSE(kept.removeSecret("records.key"));
    EXPECT_EQ(fileText(), written);
    keeper->silent = false;
    EXPECT_EQ(kept.secret("login.password"), "first");
    EXPECT_EQ(kept.secret("records.key"), "other");
    // A key that is gone starts afresh.
    std::filesystem::remove(keyPath);
    ASSERT_TRUE(kept.setSecret("login.password", "third"));
    EXPECT_EQ(kept.secret("login.password"), "third");
    EXPECT_EQ(kept.secret("records.key"), std::nullopt);
}

// A secrets file that cannot be read (a read the system fails, a folder in its place) while
// its key reads is not taken for one that is absent: setting or removing a secret is refused,
// the file's place and the key stay as they are, and every secret opens again once the file
// reads. The remembered password and the key that seals the transfer records live here.
TEST_F(SecretStoreTest, UnreadableFileAloneLosesNoSecret) {
    namespace fs = std::filesystem;
    const fs::path kept = platform::Paths::tmp() / "secrets-test.bin.kept";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<bool()> unchanged;
    };
    const std::vector<Case> cases = {
        // Reading this file fails with an I/O error.
        {"a read that fails", [&] { fs::create_symlink("/proc/self/mem", file); },
         [&] { return fs::is_symlink(file) && fs::read_symlink(file) == "/proc/self/mem"; }},
        {"a folder in its place", [&] { fs::create_directory(file); }, [&] { return fs::is_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        ASSERT_TRUE(store.setSecret("login.password", "remembered"));
        ASSERT_TRUE(store.setSecret("transferRecords.key", "sealing key"));
        const auto key = keyFile.load();
        ASSERT_TRUE(key);
        fs::rename(file, kept);
        c.spoil();

        EXPECT_FALSE(store.setSecret("login.password", "typed meanwhile"));
        EXPECT_FALSE(store.removeSecret("transferRecords.key"));
        EXPECT_EQ(store.secret("login.password"), std::nullopt);
        EXPECT_TRUE(c.unchanged()) << "nothing written in its place";
        EXPECT_EQ(keyFile.load(), key) << "the key stays";

        fs::remove_all(file);
        fs::rename(kept, file);
        EXPECT_EQ(store.secret("login.password"), "remembered");
        EXPECT_EQ(store.secret("transferRecords.key"), "sealing key");
    }
}
