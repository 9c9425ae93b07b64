// One program at a time on a home: the second is turned away and told who holds it, in the
// same process and from another one, and the lock is free again once its holder ends, even
// when it is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/HomeLock.h"
#include "platform/foundation/Paths.h"

using platform::HomeLock;

namespace {

class HomeLockTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(home); }
    void TearDown() override { std::filesystem::remove_all(home); }

    const std::filesystem::path home = platform::Paths::tmp() / "home-lock-test" / "home";
};

}  // namespace

TEST_F(HomeLockTest, SecondHolderIsTurnedAwayUntilTheFirstEnds) {
    auto first = std::make_unique<HomeLock>(home);
    ASSERT_TRUE(first->held());
    EXPECT_EQ(std::filesystem::status(first->file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    HomeLock second(home);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holder(), ::getpid());
    EXPECT_NE(
        second.refusal().find("(process " + std::to_string(::getpid()) + ") uses the app's home " + home.string()),
        std::string::npos)
        << second.refusal();
    EXPECT_NE(second.refusal().find("MORVANTA_HOME"), std::string::npos);
    first.reset();
    EXPECT_TRUE(HomeLock(home).held());
}

TEST_F(HomeLockTest, LockOfAKilledProgramIsFreeAgain) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HomeLock lock(home);
        const char held = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 'y');
    {
        HomeLock turnedAway(home);
        EXPECT_FALSE(turnedAway.held());
        EXPECT_EQ(turnedAway.holder(), child);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    HomeLock after(home);
    EXPECT_TRUE(after.held());
}
