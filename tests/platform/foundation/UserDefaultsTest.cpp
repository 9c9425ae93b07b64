// test-labels: threads
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"

// Checks the settings store mostly by writing through one instance and reading through a second
// one opened on the same path, so that what is compared has been through the disk. Where a second
// process is needed, the test starts this same binary again with a filter that picks one helper
// test and hands it the store's path in an environment variable; without that variable the helpers
// skip. The parent waits for a helper to exit, or kills and reaps it, before it judges what the
// helper left on disk. The environment declared here is what the helper inherits.
extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// Environment variables that turn this binary into a helper process for the tests below.
constexpr const char* kChildFileVar = "FDATA_DEFAULTS_CHILD_FILE";
constexpr const char* kChildModeVar = "FDATA_DEFAULTS_CHILD_MODE";

// The pid keeps runs going on at once apart, and the removal clears what an earlier process with
// the same pid left. Give each test a name of its own: a second call with the same name deletes
// the first one's folder.
fs::path freshFolder(const std::string& name) {
    fs::path dir = Paths::tmp() / ("defaults-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that is missing or cannot be opened gives an empty string, not an error; storeOnDisk
// relies on this when there is no journal yet.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void userDefaultsWriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Starts this test binary again, running only the named helper test with the given mode.
pid_t spawnHelper(const std::string& testName, const fs::path& file, const std::string& mode) {
    // The link names the running binary itself, whatever the working directory or the name it was
    // started by.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=UserDefaultsHelper." + testName;
    const std::string fileVar = std::string(kChildFileVar) + "=" + file.string();
    const std::string modeVar = std::string(kChildModeVar) + "=" + mode;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(fileVar);
    env.push_back(modeVar);
    // The pointers lead into the strings of env, so both variables must be added before this loop:
    // a later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string arg0 = self;
    std::string arg1 = filter;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno. A failure becomes -1, which
    // the callers' check for a pid above 0 catches and KillOnExit ignores.
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Gives the exit code, or 128 plus the signal number for a process ended by a signal, so SIGKILL
// (9) gives 137; -1 means the wait itself failed. The wait reaps the child, so a pid can be waited
// for only once.
int waitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Kills and reaps a helper process however the test leaves.
struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
        // To kill(), 0 and -1 mean the whole process group and every process it may signal, so
        // neither a failed start nor a pid the test has set to -1 may reach it.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        waitExit(pid);
    }
};

// ---- helper processes (skipped in a normal run) ----

TEST(UserDefaultsHelper, WriteValues) {
    const char* file = std::getenv(kChildFileVar);
    if (file == nullptr) GTEST_SKIP() << "helper process only";
    UserDefaults defaults{fs::path(file)};
    defaults.setInteger("com.pqd.printcount", 3);
    defaults.setString("login.username", "张三");
    defaults.setBool("flag", true);
    defaults.setDouble("ratio", 0.25);
    // The parent stored this key before it started the helper; its reload must then show the
    // removal as well as the new values.
    defaults.remove("gone");
}

TEST(UserDefaultsHelper, WriteForever) {
    const char* file = std::getenv(kChildFileVar);
    if (file == nullptr) GTEST_SKIP() << "helper process only";
    UserDefaults defaults{fs::path(file)};
    // Each round stores a large text and a counter, so a reader can tell a complete file
    // from a torn one. Runs until the parent kills it (or goes away).
    const pid_t parent = ::getppid();
    // When the parent dies the helper is handed to another parent, so getppid() changes and the
    // loop ends even if nobody kills it.
    for (int64_t round = 1; ::getppid() == parent; ++round) {
        // The payload is stored before the counter because the first write creates the file, and
        // the reader rejects a file without a payload. Its length is the same in each round and
        // only the letter changes: 'b' in round 1, 'a' in round 26.
        defaults.setValue("payload", std::string(16 * 1024, static_cast<char>('a' + round % 26)));
        defaults.setInteger("round", round);
    }
}

// ---- tests ----

TEST(UserDefaultsTest, TypedValuesRoundTripThroughTheFile) {
    const fs::path file = freshFolder("typed") / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.setString("s", "收银员 01");
        defaults.setInteger("i", -9'000'000'000'000'000'000LL);
        // This needs 63 bits and a double holds 53, so a number taken through a double on its way
        // would come back rounded up to 2^63, or not fit at all.
        defaults.setInteger("max", INT64_MAX);
        defaults.setDouble("d", 1.5e-7);
        defaults.setBool("b", true);
        defaults.setValue("list", Json::array({1, "二", nullptr}));
    }
    UserDefaults again(file);
    EXPECT_EQ(again.string("s"), "收银员 01");
    EXPECT_EQ(again.integer("i"), -9'000'000'000'000'000'000LL);
    EXPECT_EQ(again.integer("max"), INT64_MAX);
    EXPECT_DOUBLE_EQ(again.doubleValue("d"), 1.5e-7);
    EXPECT_TRUE(again.boolValue("b"));
    EXPECT_EQ(again.value("list"), Json::array({1, "二", nullptr}));
}

TEST(UserDefaultsTest, MissingAndMistypedValuesGiveThePlatformDefaults) {
    const fs::path file = freshFolder("mistyped") / "defaults.json";
    userDefaultsWriteFile(file, R"({"text":"abc","num":"42","neg":" -7x","yes":"YES","one":"1","zero":"0",
        "float":2.75,"big":18446744073709551615,"huge":1e300,"flag":true,"list":[1],"obj":{"a":1},
        "null":null})");
    UserDefaults d(file);

    // One row holds what the four typed reads must give for the same stored value; no text at all
    // (nullopt) is distinct from an empty text.
    struct Case { const char* key; int64_t integer; double real; bool boolean; std::optional<std::string> text; };
    // Text is read as a number from its start: " -7x" skips the space, stops at the x and gives
    // -7, while "abc" gives 0. "YES" is true though its number is 0. A whole number above
    // INT64_MAX is held at INT64_MAX, but the fraction type's 1e300 gives 0 as an integer. Lists,
    // objects and null read like a missing key.
    const Case cases[] = {
        {"missing", 0, 0.0, false, std::nullopt},
        {"text", 0, 0.0, false, "abc"},
        {"num", 42, 42.0, true, "42"},
        {"neg", -7, -7.0, true, " -7x"},
        {"yes", 0, 0.0, true, "YES"},
        {"one", 1, 1.0, true, "1"},
        {"zero", 0, 0.0, false, "0"},
        {"float", 2, 2.75, true, "2.75"},
        {"big", INT64_MAX, 18446744073709551615.0, true, "18446744073709551615"},
        {"huge", 0, 1e300, true, "1e+300"},
        {"flag", 1, 1.0, true, "1"},
        {"list", 0, 0.0, false, std::nullopt},
        {"obj", 0, 0.0, false, std::nullopt},
        {"null", 0, 0.0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.integer(c.key), c.integer);
        EXPECT_DOUBLE_EQ(d.doubleValue(c.key), c.real);
        EXPECT_EQ(d.boolValue(c.key), c.boolean);
        EXPECT_EQ(d.string(c.key), c.text);
    }
    // The typed reads answer alike for a stored null and a missing key; only has() tells them
    // apart here.
    EXPECT_TRUE(d.has("null"));
    EXPECT_FALSE(d.has("missing"));
}

TEST(UserDefaultsTest, RemoveIsPersisted) {
    const fs::path file = freshFolder("remove") / "defaults.json";
    UserDefaults d(file);
    d.setString("login.password", "secret");
    d.setString("login.username", "op");
    d.remove("login.password");
    d.remove("never-there");
    // The first instance is still alive, so the removal must have reached the disk by the call
    // itself and not wait for a destructor.
    UserDefaults again(file);
    EXPECT_FALSE(again.has("login.password"));
    EXPECT_EQ(again.string("login.username"), "op");
}

TEST(UserDefaultsTest, CreatesItsFolderOnFirstWrite) {
    const fs::path file = freshFolder("folder") / "a" / "b" / "defaults.json";
    UserDefaults d(file);
    // Opening a store creates neither the file nor its folders; the first set does.
    EXPECT_FALSE(fs::exists(file));
    d.setBool("x", false);
    EXPECT_TRUE(fs::exists(file));
    // Comparing the value itself proves the key was stored: boolValue would give false for a
    // missing key too.
    EXPECT_EQ(UserDefaults(file).value("x"), Json(false));
    // Only the user may read the store or list its folders.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // This also fails if the first write left no journal beside the file.
    EXPECT_EQ(fs::status(d.journalFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(file.parent_path().parent_path()).permissions(), fs::perms::owner_all);
}

TEST(UserDefaultsTest, StandardStoreLivesUnderTheHome) {
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(&standard, &UserDefaults::standard());
    EXPECT_EQ(standard.file(), Paths::library() / "Preferences" / "defaults.json");
    if (const char* home = std::getenv("MORVANTA_HOME")) {
        EXPECT_EQ(standard.file(), fs::path(home) / "Library" / "Preferences" / "defaults.json");
    }
    standard.setInteger("QPbocRecordCount", 7);
    // A new instance has to load from disk, while the shared one could answer from memory.
    EXPECT_EQ(UserDefaults(standard.file()).integer("QPbocRecordCount"), 7);
}

TEST(UserDefaultsTest, ValuesWrittenByAnotherProcessAppearAfterReload) {
    const fs::path file = freshFolder("process") / "defaults.json";
    UserDefaults mine(file);
    // Both keys are on disk before the helper starts: one for it to remove, the other to show that
    // its writes keep keys it did not set.
    mine.setString("gone", "x");
    mine.setString("kept", "mine");
    EXPECT_EQ(mine.integer("com.pqd.printcount"), 0);

    const pid_t child = spawnHelper("WriteValues", file, "write");
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitExit(child), 0);

    EXPECT_EQ(mine.integer("com.pqd.printcount"), 0);  // not seen before reload
    mine.reload();
    EXPECT_EQ(mine.integer("com.pqd.printcount"), 3);
    EXPECT_EQ(mine.string("login.username"), "张三");
    EXPECT_TRUE(mine.boolValue("flag"));
    EXPECT_DOUBLE_EQ(mine.doubleValue("ratio"), 0.25);
    EXPECT_EQ(mine.string("kept"), "mine");
    EXPECT_FALSE(mine.has("gone"));
}

// A reader polling the file while another process writes the store, and the store left
// behind when that process is killed mid-write, must always be complete: the file itself and
// the store read through the file and its journal.
TEST(UserDefaultsTest, FileIsNeverSeenHalfWritten) {
    const fs::path file = freshFolder("torn") / "defaults.json";
    // Held from the start so that an ASSERT that returns early still ends the writer, which would
    // otherwise run as long as this process does.
    KillOnExit child{spawnHelper("WriteForever", file, "loop")};
    ASSERT_GT(child.pid, 0);

    auto checkComplete = [](const std::string& text) {
        auto json = parseJson(text);
        if (!json || !json->is_object()) return ::testing::AssertionFailure() << "unparsable, " << text.size() << " bytes";
        const auto& payload = (*json)["payload"];
        if (!payload.is_string() || payload.get<std::string>().size() != 16 * 1024)
            return ::testing::AssertionFailure() << "payload cut short";
        return ::testing::AssertionSuccess();
    };

    int reads = 0;
    int64_t lastRound = 0;
    // The reads are the work: on a loaded machine under the sanitizers fifty of them, each
    // parsing the store and its journal, have taken over 30 s. The guard only stops a writer
    // that makes no progress, well inside the test run's own limit.
    const TimePoint deadline = Clock::deadlineAfter(seconds(180));
    // Both goals must be met: fifty reads that all saw round 3 would go on, since they show little
    // about reading during writes.
    while ((reads < 50 || lastRound < 8) && Clock::now() < deadline) {
        if (!fs::exists(file)) {
            Clock::sleepFor(milliseconds(1));
            continue;
        }
        // The raw file must be whole by itself, even when newer records stand only in the journal;
        // the store opened next checks the two read together.
        const std::string text = readFile(file);
        ASSERT_TRUE(checkComplete(text)) << "read " << reads;
        UserDefaults reader(file);
        ASSERT_EQ(reader.string("payload").value_or("").size(), 16u * 1024) << "read " << reads;
        // The highest round seen becomes the floor for the store after the kill: what a reader has
        // once seen must not be lost.
        lastRound = std::max(lastRound, reader.integer("round"));
        ++reads;
    }
    ::kill(child.pid, SIGKILL);
    waitExit(child.pid);
    // Already reaped, so the destructor must leave it alone; the system may give that pid to
    // another process.
    child.pid = -1;
    EXPECT_GE(reads, 50);
    EXPECT_GE(lastRound, 8) << "the writer made too little progress to show anything";
    EXPECT_TRUE(checkComplete(readFile(file)));
    UserDefaults after(file);
    EXPECT_GE(after.integer("round"), lastRound);
    EXPECT_EQ(after.string("payload").value_or("").size(), 16u * 1024);
}

// A write either replaces the file (a new one renamed over it: a new inode) or appends a
// record to the journal: either changes what this gives.
std::string storeOnDisk(const UserDefaults& defaults) {
    struct stat status = {};
    // A store without a file counts as inode 0, so its first write shows as a change too.
    const ino_t inode = ::stat(defaults.file().c_str(), &status) == 0 ? status.st_ino : 0;
    return std::to_string(inode) + ":" + readFile(defaults.journalFile());
}

TEST(UserDefaultsTest, SettingWhatTheFileHoldsWritesNothing) {
    const struct {
        const char* name;
        Json first;
        Json again;
        bool writes;
    } cases[] = {
        {"same number", Json(7), Json(7), false},
        {"same text", Json("收银员"), Json("收银员"), false},
        {"same list", Json::array({1, "二"}), Json::array({1, "二"}), false},
        {"whole number as a fraction", Json(1), Json(1.0), true},
        {"zero of the other sign", Json(0.0), Json(-0.0), true},
        {"number as text", Json(7), Json("7"), true},
        {"longer list", Json::array({1}), Json::array({1, 2}), true},
    };
    const fs::path file = freshFolder("unchanged") / "defaults.json";
    UserDefaults d(file);
    for (const auto& c : cases) {
        d.setValue("key", c.first);
        // Taken after the first value is set, since that set may write by itself; only the second
        // set is judged.
        const std::string before = storeOnDisk(d);
        d.setValue("key", c.again);
        EXPECT_EQ(storeOnDisk(d) != before, c.writes) << c.name;
        // The dumped text is compared because 1 equals 1.0 and 0.0 equals -0.0 as numbers, and the
        // difference in form must survive on disk.
        EXPECT_EQ(UserDefaults(file).value("key")->dump(), c.again.dump()) << c.name;
        EXPECT_EQ(d.value("key")->dump(), c.again.dump()) << c.name;
    }
    // A counter's file entry is the end of its reserved block: its own number set again is written.
    ASSERT_TRUE(d.incrementInteger("traceNO"));
    // The store already counts 1 here while the file holds the block's end, so a comparison with
    // the number in memory alone would wrongly skip this write.
    d.setInteger("traceNO", 1);
    EXPECT_EQ(UserDefaults(file).integer("traceNO"), 1);
    EXPECT_TRUE(d.replaceInteger("traceNO", 1, 1));
    EXPECT_EQ(UserDefaults(file).integer("traceNO"), 1);
}

// A value whose write failed is written when it is set again, though the store holds it.
TEST(UserDefaultsTest, ValueSetAgainAfterAFailedWriteIsWritten) {
    // The store gets a folder below the fresh one, so that it can be removed whole and a plain
    // file put in its place.
    const fs::path folder = freshFolder("failed") / "store";
    const fs::path file = folder / "defaults.json";
    UserDefaults d(file);
    d.setInteger("count", 1);
    fs::remove_all(folder);
    userDefaultsWriteFile(folder, "a file where the store's folder was");  // the write cannot make its folder
    d.setInteger("count", 2);
    EXPECT_EQ(d.integer("count"), 2);
    fs::remove(folder);
    // Memory holds 2 since the failed write, so the rule that an unchanged value writes nothing
    // must not apply until the file has it.
    d.setInteger("count", 2);
    EXPECT_EQ(UserDefaults(file).integer("count"), 2);
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
    const fs::path file = freshFolder("threads") / "defaults.json";
    UserDefaults shared(file);
    constexpr int kThreads = 4;
    constexpr int kKeys = 12;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop changes t while earlier threads
        // still use theirs.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "." + std::to_string(k);
                // With 12 keys a thread, t * 1000 + k differs for each key (thread 2, key 5 stores
                // 2005), so a value stored under the wrong key shows.
                shared.setInteger(key, t * 1000 + k);
                EXPECT_EQ(shared.integer(key), t * 1000 + k);
                // Reloading at keys 0, 3, 6 and 9 puts reads of the disk among the other threads'
                // writes; a reload that brought back an older state would lose their keys.
                if (k % 3 == 0) shared.reload();
            }
        });
    }
    // Released only once all threads exist, so that their writes overlap instead of the first
    // thread finishing early.
    go = true;
    for (auto& thread : threads) thread.join();

    UserDefaults fromDisk(file);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(fromDisk.integer("t" + std::to_string(t) + "." + std::to_string(k)), t * 1000 + k);
    // No temporary files are left beside the store and its journal.
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) entries.insert(entry.path());
    // The sets must match exactly, so a missing journal or written mark fails this as surely as an
    // extra file.
    EXPECT_EQ(entries, (std::set<fs::path>{file, shared.journalFile(), shared.writtenMarkFile()}));
}

}  // namespace
}  // namespace platform
