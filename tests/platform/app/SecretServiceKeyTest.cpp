// The secret store's key kept by the desktop's secret service. Runs where a session bus and a
// secret service are there (a desktop, or a bus and keyring started for the test); elsewhere
// the store keeps its key in a file and this test has nothing to talk to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/app/SecretServiceKey.h"
#include "platform/app/SecretStore.h"
#include "platform/foundation/Paths.h"

namespace {

TEST(SecretServiceKey, KeepsTheStoreKeyOutsideTheDataFolder) {
    const std::string name = "secret-service-test-" + std::to_string(::getpid());
    auto keeper = platform::SecretServiceKey::connect(name);
    if (!keeper) GTEST_SKIP() << "no secret service on a session bus here";
    const auto file = platform::Paths::tmp() / (name + ".bin");
    std::filesystem::remove(file);
    platform::SecretStore store(file, keeper);
    ASSERT_TRUE(store.setSecret("login.password", "kept-by-the-service"));
    const auto key = keeper->load();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(platform::SecretStore(file, platform::SecretServiceKey::connect(name)).secret("login.password"),
              "kept-by-the-service");
    EXPECT_FALSE(std::filesystem::exists(platform::Paths::keys() / (name + ".bin.key")));
}

}  // namespace
