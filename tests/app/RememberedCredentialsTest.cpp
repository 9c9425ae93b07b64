// The remembered log-in: the password never reaches a file in plain text, and a plain value an
// older release left in the user defaults moves into the secret store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/RememberedCredentials.h"
#include "platform/app/SecretStore.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

using pos::RememberedCredentials;

namespace {

// The tests search the raw bytes of their files for this text, so it has to be one that nothing
// else written there would contain by chance.
constexpr const char* kRememberedCredentialsPassword = "Pw-0815-secret";

// Joins the bytes of each regular file at any depth below the folder, so a search also covers side
// files or temporaries that a test does not know by name.
std::string contentsOf(const std::filesystem::path& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Made anew for each file: inserting an empty file's buffer sets the stream's failbit, and
        // a shared stream would then drop the files after it.
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

class RememberedCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::Paths::tmp() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // There is no clean-up after a test, so what an earlier run left under the same test name
        // has to go first.
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(platform::Paths::createPrivateDirectory(folder));
        defaults = std::make_unique<platform::UserDefaults>(folder / "defaults.json");
        secrets = std::make_unique<platform::SecretStore>(folder / "secrets.bin");
        credentials = std::make_unique<RememberedCredentials>(*defaults, *secrets);
    }
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<platform::SecretStore> secrets;
    // Declared after the two stores it is built from, so it is destroyed before them.
    std::unique_ptr<RememberedCredentials> credentials;
};

}  // namespace

TEST_F(RememberedCredentialsTest, RememberedPasswordIsWrittenNowhereInPlainText) {
    ASSERT_TRUE(credentials->remember("13800000001", kRememberedCredentialsPassword));
    EXPECT_TRUE(credentials->remembering());
    EXPECT_EQ(credentials->userName(), "13800000001");
    EXPECT_EQ(credentials->password(), kRememberedCredentialsPassword);
    EXPECT_FALSE(defaults->has(RememberedCredentials::kPasswordKey));
    EXPECT_EQ(contentsOf(folder).find(kRememberedCredentialsPassword), std::string::npos);
    // A fresh reader of the same files gets it back.
    platform::UserDefaults reread(folder / "defaults.json");
    // New objects on the same paths know only what the files hold, so this fails if the password
    // lived just in the first objects' memory.
    platform::SecretStore resealed(folder / "secrets.bin");
    EXPECT_EQ(RememberedCredentials(reread, resealed).password(), kRememberedCredentialsPassword);
}

TEST_F(RememberedCredentialsTest, PlainPasswordOfAnOlderReleaseMovesIntoTheSecretStore) {
    // Written past remember(), straight into the defaults, to lay out the three keys as the older
    // release did.
    defaults->setString(RememberedCredentials::kUserNameKey, "13800000001");
    defaults->setString(RememberedCredentials::kPasswordKey, kRememberedCredentialsPassword);
    defaults->setString(RememberedCredentials::kRememberKey, "1");
    ASSERT_TRUE(credentials->migratePlainPassword());
    EXPECT_FALSE(defaults->has(RememberedCredentials::kPasswordKey));
    EXPECT_EQ(credentials->password(), kRememberedCredentialsPassword);
    EXPECT_TRUE(credentials->complete());
    // Dropping the key is not enough: the defaults file itself must no longer carry the old bytes.
    EXPECT_EQ(contentsOf(folder).find(kRememberedCredentialsPassword), std::string::npos);
}

TEST_F(RememberedCredentialsTest, PlainPasswordStaysWhenTheSecretStoreRefusesIt) {
    // The secret store's folder is a file: nothing can be sealed there.
    std::ofstream(folder / "blocked") << "not a folder";
    // A path through a regular file fails for root too, which removed folder permissions would
    // not.
    platform::SecretStore broken(folder / "blocked" / "secrets.bin");
    RememberedCredentials stuck(*defaults, broken);
    defaults->setString(RememberedCredentials::kPasswordKey, kRememberedCredentialsPassword);
    EXPECT_FALSE(stuck.migratePlainPassword());
    // The plain value is the only copy at this point, so removing it before the sealing succeeded
    // would lose the password.
    EXPECT_EQ(defaults->string(RememberedCredentials::kPasswordKey), kRememberedCredentialsPassword);
}

TEST_F(RememberedCredentialsTest, ForgettingRemovesAllThree) {
    ASSERT_TRUE(credentials->remember("13800000001", kRememberedCredentialsPassword));
    credentials->forget();
    EXPECT_FALSE(credentials->userName());
    EXPECT_FALSE(credentials->password());
    EXPECT_FALSE(credentials->remembering());
    EXPECT_FALSE(credentials->complete());
}

// A changed password replaces a remembered one, so the log-in screen offers what the member
// system now takes; where none was remembered none is after the change.
TEST_F(RememberedCredentialsTest, AChangedPasswordReplacesOnlyARememberedOne) {
    struct Case {
        const char* name;
        std::function<void()> before;
        // No value means nothing is remembered, which differs from a remembered empty password: in
        // the third case "" has to stay "" and not become "654321".
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"remembered", [&] { ASSERT_TRUE(credentials->remember("13800000001", "123456")); }, "654321"},
        {"not remembered", [&] { credentials->setUserName("13800000001"); }, std::nullopt},
        {"emptied by a log-out", [&] { ASSERT_TRUE(credentials->remember("13800000001", "")); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture; without this the second would still find the "654321" left
        // by the first.
        credentials->forget();
        c.before();
        // True is expected even where nothing is replaced, so the result does not tell whether a
        // password was stored.
        EXPECT_TRUE(credentials->passwordChanged("654321"));
        EXPECT_EQ(credentials->password(), c.after);
        EXPECT_EQ(credentials->userName(), "13800000001");
    }
}
