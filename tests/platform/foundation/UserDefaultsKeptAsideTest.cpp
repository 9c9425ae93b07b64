// What the settings store finds beside its file at a start: copies kept aside (an earlier release
// kept them without a bound, holding card data) are pruned to the newest few and scrubbed once,
// never read again at later starts; a writer's leftover temporary goes when no writer holds its
// lock, whatever pid its name holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/support/FreshDefaultsStore.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RealTimeWait.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const std::string kAsideTestCardNumber = "6222021234567890128";
const std::string kAsideTestMaskedNumber = "622202*********0128";

std::string asideTestBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void asideTestPlant(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A copy as an earlier release kept it: its refused records with the clear card number.
std::string earlierReleaseAsideCopy() {
    return R"({"RefusedQPbocRecords":[{"pan":")" + kAsideTestCardNumber +
           R"(","amount":"000000000100"}],"user":"1380"})";
}

// Stands for the caller's scrub: masks the card number, counting the copies it is handed.
struct CountingAsideScrub {
    int handed = 0;
    UserDefaults::Scrub scrub() {
        return [this](std::string& bytes) {
            ++handed;
            bool changed = false;
            for (size_t at = bytes.find(kAsideTestCardNumber); at != std::string::npos;
                 at = bytes.find(kAsideTestCardNumber, at)) {
                bytes.replace(at, kAsideTestCardNumber.size(), kAsideTestMaskedNumber);
                changed = true;
            }
            return changed;
        };
    }
};

// The names beside the store that hold a copy kept aside.
std::set<std::string> asideTestCopyNames(const fs::path& file) {
    std::set<std::string> names;
    const std::string prefix = file.filename().string() + UserDefaults::kAsideMark;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.insert(name);
    }
    return names;
}

fs::path asideTestCopyName(const fs::path& file, int n) {
    return file.parent_path() / (file.filename().string() + UserDefaults::kAsideMark + std::to_string(1765000000 + n));
}

// Twelve copies an earlier release kept (every other one with its journal's), the first the
// oldest: the newest eight stay at the first start, each a file's copy with its journal's; all are
// scrubbed then and none is read at the next start, where a copy planted since stays as it was.
TEST(UserDefaultsKeptAsideTest, AnEarlierReleasesPileIsPrunedAndScrubbedOnce) {
    const fs::path file = defaults_test::freshDefaultsStore("keptaside", "pile");
    { UserDefaults(file).setString("user", "13800000001"); }
    constexpr int kPile = 12;
    const auto now = fs::file_time_type::clock::now();
    std::set<std::string> newest;
    for (int n = 0; n < kPile; ++n) {
        const fs::path copy = asideTestCopyName(file, n);
        std::vector<fs::path> parts = {copy};
        if (n % 2 == 0) parts.push_back(fs::path(copy) += ".journal");
        for (const auto& part : parts) {
            asideTestPlant(part, earlierReleaseAsideCopy());
            fs::last_write_time(part, now - std::chrono::hours(kPile - n));
            if (n >= kPile - 8) newest.insert(part.filename().string());
        }
    }

    CountingAsideScrub first;
    {
        UserDefaults started(file);
        EXPECT_EQ(asideTestCopyNames(file), newest) << "the oldest go, a journal's copy with its file's";
        ASSERT_TRUE(started.scrubKeptAside(first.scrub(), true));
    }
    EXPECT_EQ(first.handed, static_cast<int>(newest.size()));
    for (const auto& name : asideTestCopyNames(file)) {
        const std::string bytes = asideTestBytes(file.parent_path() / name);
        EXPECT_EQ(bytes.find(kAsideTestCardNumber), std::string::npos) << name;
        EXPECT_NE(bytes.find(kAsideTestMaskedNumber), std::string::npos) << name;
    }

    const fs::path planted = asideTestCopyName(file, kPile);
    asideTestPlant(planted, earlierReleaseAsideCopy());
    CountingAsideScrub second;
    UserDefaults again(file);
    ASSERT_TRUE(again.scrubKeptAside(second.scrub(), true));
    EXPECT_EQ(second.handed, 0) << "a later start reads the copies again";
    EXPECT_EQ(asideTestBytes(planted), earlierReleaseAsideCopy());
    EXPECT_EQ(again.string("user"), "13800000001");
}

// A copy is scrubbed where it stands, never through it into another file: one that shares its
// bytes with another name (a hard link) is written anew under its own name, the other file left
// as it was; and the copy keeps its time.
TEST(UserDefaultsKeptAsideTest, AScrubWritesOverNoFileButTheCopy) {
    const fs::path file = defaults_test::freshDefaultsStore("keptaside", "linked");
    { UserDefaults(file).setString("user", "13800000001"); }
    const fs::path other = file.parent_path() / "other.txt";
    asideTestPlant(other, earlierReleaseAsideCopy());
    const fs::path linked = asideTestCopyName(file, 0);
    fs::create_hard_link(other, linked);
    const fs::path alone = asideTestCopyName(file, 1);
    asideTestPlant(alone, earlierReleaseAsideCopy());
    const auto keptAt = fs::last_write_time(alone) - std::chrono::hours(24);
    fs::last_write_time(alone, keptAt);

    UserDefaults started(file);
    CountingAsideScrub scrub;
    ASSERT_TRUE(started.scrubKeptAside(scrub.scrub(), true));
    EXPECT_EQ(asideTestBytes(other), earlierReleaseAsideCopy()) << "written through the link";
    for (const auto& copy : {linked, alone})
        EXPECT_EQ(asideTestBytes(copy).find(kAsideTestCardNumber), std::string::npos) << copy;
    EXPECT_EQ(fs::last_write_time(alone), keptAt);
}

// Nothing is remembered while a copy could not be written back or the store's own values still
// hold what the scrub takes out (a copy kept aside later would hold it): the next start scrubs.
TEST(UserDefaultsKeptAsideTest, AScrubNotFinishedRunsAgainAtTheNextStart) {
    struct Case {
        const char* what;
        bool writeFails;
        bool valuesScrubbed;
    };
    const Case cases[] = {
        {"a copy cannot be written back", true, true},
        {"the store's values are not scrubbed yet", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = defaults_test::freshDefaultsStore("keptaside", "unfinished");
        { UserDefaults(file).setString("user", "13800000001"); }
        const fs::path copy = asideTestCopyName(file, 0);
        const std::string bytes = earlierReleaseAsideCopy() + std::string(4096, ' ');
        asideTestPlant(copy, bytes);
        {
            UserDefaults started(file);
            CountingAsideScrub first;
            std::optional<test::FileSizeLimit> fullDisk;
            if (c.writeFails) {
                fullDisk.emplace(1024);
                ASSERT_TRUE(fullDisk->active());
            }
            EXPECT_EQ(started.scrubKeptAside(first.scrub(), c.valuesScrubbed), !c.writeFails);
            fullDisk.reset();
            // A write-back cut short may have masked a part in place; the next start scrubs it whole.
            if (!c.writeFails) { EXPECT_EQ(asideTestBytes(copy).find(kAsideTestCardNumber), std::string::npos); }
        }
        UserDefaults again(file);
        CountingAsideScrub second;
        ASSERT_TRUE(again.scrubKeptAside(second.scrub(), true));
        EXPECT_EQ(second.handed, 1) << "the copy is not scrubbed again";
        EXPECT_EQ(asideTestBytes(copy).find(kAsideTestCardNumber), std::string::npos);
    }
}

// A leftover temporary goes when its lock is free, even under this live process's own pid (a
// container's app often has the same pid at every run); one a live writer holds locked stays.
// What is not a regular file under such a name goes (a link itself, never what it names).
TEST(UserDefaultsKeptAsideTest, ALeftoverTemporaryIsJudgedByItsLockNotItsPid) {
    const fs::path file = defaults_test::freshDefaultsStore("keptaside", "temporaries");
    { UserDefaults(file).setString("user", "13800000001"); }
    const fs::path folder = file.parent_path();
    const std::string pid = std::to_string(::getpid());
    const fs::path outside = folder / "outside.json";
    asideTestPlant(outside, earlierReleaseAsideCopy());
    enum class Kind { unlocked, locked, pipe, link };
    struct Leftover {
        std::string name;
        Kind kind;
        bool stays;
    };
    const std::vector<Leftover> leftovers = {
        {"defaults.json%tmp" + pid + "-0", Kind::unlocked, false},
        {"defaults.json.damaged-1765000000%tmp" + pid + "-1", Kind::unlocked, false},
        {"defaults.json%tmp" + pid + "-2", Kind::locked, true},
        {"defaults.json.journal%tmp" + pid + "-3", Kind::pipe, false},
        {"defaults.json%tmp" + pid + "-4", Kind::link, false},
    };
    std::vector<int> held;
    for (const auto& leftover : leftovers) {
        const fs::path path = folder / leftover.name;
        if (leftover.kind == Kind::pipe) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (leftover.kind == Kind::link) {
            fs::create_symlink(outside, path);
        } else {
            asideTestPlant(path, earlierReleaseAsideCopy());
        }
        if (leftover.kind != Kind::locked) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        held.push_back(fd);
    }
    UserDefaults started(file);
    for (const auto& leftover : leftovers) {
        std::error_code error;
        EXPECT_EQ(fs::symlink_status(folder / leftover.name, error).type() != fs::file_type::not_found, leftover.stays)
            << leftover.name;
    }
    EXPECT_EQ(asideTestBytes(outside), earlierReleaseAsideCopy()) << "what a link names is not touched";
    EXPECT_EQ(started.string("user"), "13800000001");
    for (const int fd : held) ::close(fd);
}

// A writer in the middle of its write (its source a pipe that has not ended) keeps its temporary
// through a start beside it, and the write completes.
TEST(UserDefaultsKeptAsideTest, AStartLeavesTheTemporaryOfAWriteInProgress) {
    const fs::path file = defaults_test::freshDefaultsStore("keptaside", "writing");
    { UserDefaults(file).setString("user", "13800000001"); }
    const fs::path folder = file.parent_path();
    const fs::path source = folder / "source.pipe";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    const fs::path target = asideTestCopyName(file, 0);
    auto copying = std::async(std::launch::async, [&] { return Paths::copyPrivateFile(source, target); });
    const int feed = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the copier's open
    ASSERT_GE(feed, 0);
    const std::string head = "{\"user\":\"1380";
    ASSERT_EQ(::write(feed, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const auto temporaryWritten = [&] {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::error_code error;
            if (entry.path().filename().string().rfind(target.filename().string() + "%tmp", 0) == 0 &&
                fs::file_size(entry.path(), error) == head.size())
                return true;
        }
        return false;
    };
    const bool midway = testsupport::runUntilReal(temporaryWritten, std::chrono::seconds(60));
    if (midway) {
        UserDefaults started(file);
        EXPECT_TRUE(temporaryWritten()) << "the start removed a live writer's temporary";
    } else {
        ADD_FAILURE() << "the copier never wrote its temporary";
    }
    const std::string tail = "0001\"}";
    EXPECT_EQ(::write(feed, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(feed);
    EXPECT_TRUE(copying.get());
    EXPECT_EQ(asideTestBytes(target), head + tail);
}

}  // namespace
}  // namespace platform
