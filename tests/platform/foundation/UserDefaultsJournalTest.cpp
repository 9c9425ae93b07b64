// The store's journal: changes appended beside the file are read back after a restart or a
// kill, damage at its end costs only the damaged record, and a full journal folds into the
// file without losing or bringing back anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/support/FreshDefaultsStore.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OpenFilesExhausted.h"
#include "tests/support/UnreadableInPlace.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path freshJournalStore(const std::string& name) { return defaults_test::freshDefaultsStore("journal", name); }

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts bytes back into the file in place (the same inode), as a disk would hold them.
void overwriteInPlace(const fs::path& file, const std::string& bytes) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ino_t inodeOf(const fs::path& file) {
    struct stat status = {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Where the journal's last record ends: nothing but zeros follows it.
size_t endOfRecords(const std::string& journal) {
    const size_t last = journal.find_last_not_of('\0');
    return last == std::string::npos ? 0 : last + 1;
}

// A child process sets values in rounds and tells the parent each round it finished; the
// parent kills it after some rounds. Every finished round is in the store opened afterwards.
TEST(UserDefaultsJournalTest, ChangesFinishedBeforeAKillAreKept) {
    const fs::path file = freshJournalStore("kill");
    // The padding makes the journal fill up within the rounds, so a kill also finds a store
    // that has just been written whole.
    const std::string padding(1500, 'p');
    for (const int killAfter : {1, 5, 120}) {
        SCOPED_TRACE(killAfter);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            UserDefaults defaults(file);
            for (int64_t round = 1;; ++round) {
                defaults.setInteger("round", round);
                defaults.setString("padding", padding + std::to_string(round));
                if (round % 2 == 0)
                    defaults.setBool("even", true);
                else
                    defaults.remove("even");
                if (::write(fds[1], &round, sizeof round) != sizeof round) ::_exit(1);
            }
        }
        ::close(fds[1]);
        int64_t finished = 0;
        for (int seen = 0; seen < killAfter && ::read(fds[0], &finished, sizeof finished) == sizeof finished;) ++seen;
        ::kill(child, SIGKILL);
        int64_t later = 0;
        while (::read(fds[0], &later, sizeof later) == sizeof later) finished = later;
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        ASSERT_GE(finished, killAfter);

        UserDefaults after(file);
        const int64_t round = after.integer("round");
        // The round after the last one reported may have got partly done before the kill.
        EXPECT_GE(round, finished);
        EXPECT_LE(round, finished + 1);
        if (round == finished) {
            EXPECT_EQ(after.string("padding"), padding + std::to_string(round));
            EXPECT_EQ(after.has("even"), round % 2 == 0);
        }
    }
}

// A record cut short or damaged by a crash is ignored with nothing after it; the records
// before it are kept, and the store goes on writing without the damaged one coming back.
TEST(UserDefaultsJournalTest, DamagedLastRecordIsIgnoredAndEarlierOnesKept) {
    struct Case {
        const char* name;
        bool lastKept;
        void (*damage)(std::string& journal, size_t end);
    };
    const Case cases[] = {
        {"end of the last record never written", false, [](std::string& j, size_t end) { j[end - 1] = 0; }},
        {"a byte of the last record changed", false, [](std::string& j, size_t end) { j[end - 4] ^= 0x20; }},
        {"last record written from its middle on only", false,
         [](std::string& j, size_t end) {
             std::fill(j.begin() + static_cast<long>(end) - 40, j.begin() + static_cast<long>(end) - 20, '\0');
         }},
        {"stray bytes after the last record", true, [](std::string& j, size_t end) { j.replace(end + 3, 5, "stray"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = freshJournalStore("damaged");
        {
            UserDefaults defaults(file);
            defaults.setInteger("first", 1);  // the file is written whole
            defaults.setString("second", "二");
            defaults.setString("gone", "x");
            defaults.remove("gone");
            defaults.setString("last", std::string(64, 'L'));
        }
        const fs::path journal = fs::path(file) += ".journal";
        std::string bytes = contentOf(journal);
        c.damage(bytes, endOfRecords(bytes));
        overwriteInPlace(journal, bytes);

        UserDefaults reopened(file);
        EXPECT_EQ(reopened.integer("first"), 1);
        EXPECT_EQ(reopened.string("second"), "二");
        EXPECT_FALSE(reopened.has("gone"));
        EXPECT_EQ(reopened.has("last"), c.lastKept);
        reopened.setInteger("after", 2);
        UserDefaults again(file);
        EXPECT_EQ(again.integer("after"), 2);
        EXPECT_EQ(again.string("second"), "二");
        EXPECT_FALSE(again.has("gone"));
        EXPECT_EQ(again.has("last"), c.lastKept);
    }
}

// What the journal's values should read as: set ones with their value, removed ones missing.
void expectStore(const fs::path& file, const std::map<std::string, std::optional<std::string>>& expected,
                 int64_t highestNumber, const char* when) {
    SCOPED_TRACE(when);
    UserDefaults store(file);
    for (const auto& [key, value] : expected) EXPECT_EQ(store.string(key), value) << key;
    // Counting goes on past every number handed out.
    EXPECT_GE(store.integer("traceNO"), highestNumber);
}

// Sets, removals and counters until the journal has filled and been folded into the file a
// few times. After each fold the store reads back whole; and so it does with the journal's
// bytes from before the fold put back, as a crash after the file was written but before the
// journal was started again leaves them.
TEST(UserDefaultsJournalTest, FullJournalFoldsIntoTheFileKeepingEveryValue) {
    const fs::path file = freshJournalStore("full");
    const fs::path journal = fs::path(file) += ".journal";
    auto defaults = std::make_unique<UserDefaults>(file);
    defaults->setInteger("traceNO", 0);  // the file is written whole, the journal started
    std::map<std::string, std::optional<std::string>> expected;
    int64_t highest = 0;
    int fullFolds = 0;
    // Makes one change; when it wrote the file whole (the journal full, or a removed key in
    // the file), checks the store on disk.
    auto change = [&](bool removal, const std::function<void()>& makeChange) {
        const std::string journalBefore = contentOf(journal);
        const ino_t fileBefore = inodeOf(file);
        makeChange();
        if (inodeOf(file) == fileBefore) return;
        if (!removal) ++fullFolds;
        expectStore(file, expected, highest, "after the fold");
        overwriteInPlace(journal, journalBefore);
        expectStore(file, expected, highest, "with the journal from before the fold");
        // The journal on disk is no longer the one this store wrote: open it again.
        defaults = std::make_unique<UserDefaults>(file);
        highest = defaults->incrementInteger("traceNO").value();
    };
    for (int round = 0; fullFolds < 3 && round < 3000; ++round) {
        // A short-lived key set and removed again around a long-lived one, as an owed reversal
        // is kept around a host request.
        const std::string shortLived = "r" + std::to_string(round % 11);
        expected[shortLived] = "owed " + std::to_string(round);
        change(false, [&] { defaults->setString(shortLived, *expected[shortLived]); });
        const std::string key = "k" + std::to_string(round % 7);
        const std::string value = std::string(900 + round % 300, 'v') + std::to_string(round);
        expected[key] = value;
        change(false, [&] { defaults->setString(key, value); });
        expected[shortLived] = std::nullopt;
        change(true, [&] { defaults->remove(shortLived); });
        change(false, [&] { highest = defaults->incrementInteger("traceNO").value(); });
    }
    EXPECT_EQ(fullFolds, 3);
    expectStore(file, expected, highest, "at the end");
}

// A removed value is on no file of the store once the removal returns, wherever it was kept
// (the file, or one or more journal records), and the records around it still count.
TEST(UserDefaultsJournalTest, RemovedValueIsLeftOnNoFile) {
    const std::string secret = "plain-secret-6b1f";
    const struct {
        const char* name;
        int earlierChanges;  // before the secret is set: none makes the secret go to the file
        int timesSet;
    } cases[] = {{"in the file", 0, 1}, {"in one record", 1, 1}, {"in several records", 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = freshJournalStore("secret");
        UserDefaults defaults(file);
        for (int i = 0; i < c.earlierChanges; ++i) defaults.setInteger("before", i);
        for (int i = 0; i < c.timesSet; ++i) defaults.setString("password", secret + std::to_string(i));
        defaults.setString("kept", "k");
        defaults.remove("password");
        defaults.setString("after", "a");
        for (const fs::path& onDisk : {file, defaults.journalFile()})
            EXPECT_EQ(contentOf(onDisk).find(secret), std::string::npos) << onDisk;
        UserDefaults reopened(file);
        EXPECT_FALSE(reopened.has("password"));
        EXPECT_EQ(reopened.string("kept"), "k");
        EXPECT_EQ(reopened.string("after"), "a");
        EXPECT_EQ(reopened.has("before"), c.earlierChanges > 0);
    }
}

// Another writer replaces the file (as a build without the journal does): this store's next
// change writes the whole file again instead of a record that would follow a file no longer
// there.
TEST(UserDefaultsJournalTest, ChangeAfterAnotherWriterReplacedTheFileIsKept) {
    const fs::path file = freshJournalStore("replaced");
    UserDefaults defaults(file);
    defaults.setInteger("mine", 1);
    defaults.setInteger("mine", 2);
    ASSERT_TRUE(Paths::writePrivateFile(file, std::string_view(R"({"theirs":1})"), true));
    defaults.setInteger("later", 3);
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.integer("mine"), 2);
    EXPECT_EQ(reopened.integer("later"), 3);
}

// Another program rewrites the store now and then (its whole file and a new journal each time)
// while this one starts on it again and again: a start that reads the file before a rewrite and
// its journal after it reads the files again, and never takes them for damage (no copy kept
// aside, nothing written over the other program's file).
TEST(UserDefaultsJournalTest, AStartWhileAnotherProgramRewritesTheStoreSeesNoDamage) {
    const fs::path file = freshJournalStore("rewritten");
    {
        UserDefaults mine(file);
        // Many values: a start reads long enough for a rewrite to finish meanwhile.
        for (int key = 0; key < 500; ++key) mine.setString("key" + std::to_string(key), std::string(200, 'v'));
        mine.setInteger("round", 0);
    }
    const pid_t rewriter = ::fork();
    ASSERT_GE(rewriter, 0);
    if (rewriter == 0) {
        UserDefaults theirs(file);
        for (int64_t round = 1;; ++round) {
            const auto began = std::chrono::steady_clock::now();
            (void)theirs.rewrite("round", [round](const std::optional<Json>&) { return Json(round); });
            // Rests a few times as long as a rewrite takes (however loaded the machine is), so
            // that a start read again after a rewrite can end before the next one.
            std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(5), 4 * (std::chrono::steady_clock::now() - began)));
        }
    }
    constexpr int kStarts = 60;
    int damaged = 0;
    for (int start = 0; start < kStarts && damaged == 0; ++start)
        if (UserDefaults(file).has(UserDefaults::kSetAsideKey)) ++damaged;
    ::kill(rewriter, SIGKILL);
    ::waitpid(rewriter, nullptr, 0);
    EXPECT_EQ(damaged, 0) << "a start took a rewrite under way for damage";
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(UserDefaults::kAsideMark), std::string::npos) << entry.path();
    EXPECT_GT(UserDefaults(file).integer("round"), 0) << "the other program's rewrites did not run beside the starts";
}

// A journal that cannot be made leaves every change written whole, as durable as before.
TEST(UserDefaultsJournalTest, WithoutAJournalEveryChangeWritesTheWholeFile) {
    const fs::path file = freshJournalStore("nojournal");
    fs::create_directories(fs::path(file) += ".journal");  // a folder where the journal would go
    UserDefaults defaults(file);
    defaults.setInteger("count", 1);
    const ino_t first = inodeOf(file);
    defaults.setInteger("count", 2);
    EXPECT_NE(inodeOf(file), first);
    EXPECT_EQ(UserDefaults(file).integer("count"), 2);
    EXPECT_EQ(contentOf(file), R"({"count":2})");
}

// A file of an older build (no journal beside it) opens as it is, and a journal left beside
// a file it does not follow is ignored.
TEST(UserDefaultsJournalTest, JournalThatDoesNotFollowTheFileIsIgnored) {
    const fs::path file = freshJournalStore("stale");
    {
        UserDefaults defaults(file);
        defaults.setInteger("a", 1);
        defaults.setInteger("a", 2);  // a record the journal holds
    }
    ASSERT_TRUE(Paths::writePrivateFile(file, std::string_view(R"({"a":7,"b":8})"), true));
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.integer("a"), 7);
    EXPECT_EQ(reopened.integer("b"), 8);
}

// A store whose file and journal are there but cannot be read (here: no file can be opened) is
// not an empty one: a change made then is kept in memory and written over nothing; the next
// change reads both again, and every value comes back with the changes made meanwhile.
TEST(UserDefaultsJournalTest, StoreThatCannotBeReadIsNeverWrittenOver) {
    const fs::path file = freshJournalStore("unreadable");
    {
        UserDefaults first(file);
        first.setString("operator", "13800000001");
        first.setString("padding", std::string(WriteAheadJournal::kDefaultCapacity, 'p'));  // too large: the file
        first.setString("merchant", "M-1");                                                 // into the journal
        EXPECT_EQ(first.incrementInteger("traceNO"), 1);
    }
    std::optional<UserDefaults> opened;
    {
        test::OpenFilesExhausted exhausted;
        ASSERT_TRUE(exhausted.active());
        opened.emplace(file);
        opened->setString("during", "kept in memory");
    }
    EXPECT_EQ(UserDefaults(file).string("operator"), "13800000001") << "written over";
    EXPECT_EQ(UserDefaults(file).string("merchant"), "M-1") << "written over";
    opened->setString("after", "read again first");
    EXPECT_EQ(opened->string("operator"), "13800000001");
    EXPECT_EQ(opened->string("merchant"), "M-1");
    EXPECT_GT(opened->incrementInteger("traceNO"), 1);
    UserDefaults reread(file);
    for (const char* key : {"operator", "merchant", "padding", "during", "after"}) EXPECT_TRUE(reread.has(key)) << key;
    EXPECT_GT(reread.integer("traceNO"), 1);
}

// The file alone, or the journal alone, is there and cannot be read while the other reads. The
// store is not an empty one: a change that must reach the disk is refused before it is built on
// what the store holds, a counter hands out no number, a plain change stays in memory and
// nothing is written, neither in the unread one's place nor over the other (a file written anew
// would leave the journal's records behind). Once it reads again every value comes back.
TEST(UserDefaultsJournalTest, FileOrJournalAloneUnreadableIsNeitherEmptyNorWrittenOver) {
    for (const bool journalUnreadable : {false, true}) {
        SCOPED_TRACE(journalUnreadable ? "the journal unreadable" : "the file unreadable");
        const fs::path file = freshJournalStore(journalUnreadable ? "journal-alone" : "file-alone");
        {
            UserDefaults first(file);
            first.setString("operator", "13800000001");  // the first change writes the file
            first.setString("merchant", "M-1");          // the later ones go into the journal
            ASSERT_EQ(first.incrementInteger("traceNO"), 1);
        }
        const std::string fileBefore = contentOf(file);
        const std::string journalBefore = contentOf(fs::path(file) += ".journal");
        test::UnreadableInPlace unreadable(journalUnreadable ? fs::path(file) += ".journal" : file);
        ASSERT_TRUE(unreadable.active());
        UserDefaults opened(file);
        EXPECT_FALSE(opened.lookUp("merchant").readable);
        bool built = false;
        EXPECT_FALSE(opened.update("merchant", [&](const std::optional<Json>&) {
            built = true;
            return Json("M-2");
        }));
        EXPECT_FALSE(built) << "a change built on a store that was not read";
        EXPECT_EQ(opened.incrementInteger("traceNO"), std::nullopt);
        opened.setString("during", "kept in memory");
        EXPECT_TRUE(unreadable.untouched()) << "written in the unread one's place";
        EXPECT_EQ(contentOf(journalUnreadable ? file : fs::path(file) += ".journal"),
                  journalUnreadable ? fileBefore : journalBefore)
            << "the readable one was written over";

        unreadable.restore();
        EXPECT_TRUE(opened.update("merchant", [](const std::optional<Json>& value) {
            EXPECT_EQ(value, Json("M-1"));
            return Json("M-2");
        }));
        EXPECT_GT(opened.incrementInteger("traceNO").value_or(0), 1);
        UserDefaults reread(file);
        EXPECT_EQ(reread.string("operator"), "13800000001");
        EXPECT_EQ(reread.string("merchant"), "M-2");
        EXPECT_EQ(reread.string("during"), "kept in memory");
        EXPECT_GT(reread.integer("traceNO"), 1);
    }
}

// A folder put in the journal's place holds no earlier value: a change that must leave the disk
// is written in the whole file alone, and no value it replaced is left anywhere.
TEST(UserDefaultsJournalTest, RewriteBesideAFolderInTheJournalsPlaceWritesTheFileAlone) {
    const fs::path file = freshJournalStore("journal-folder");
    UserDefaults store(file);
    store.setString("operator", "13800000001");
    store.setString("card", "6222021234567890128");
    const fs::path journal = fs::path(file) += ".journal";
    fs::remove(journal);
    fs::create_directories(journal / "inside");
    EXPECT_TRUE(store.rewrite("card", [](const std::optional<Json>&) { return Json("622202*********0128"); }));
    EXPECT_EQ(contentOf(file).find("6222021234567890128"), std::string::npos);
    UserDefaults reread(file);
    EXPECT_EQ(reread.string("card"), "622202*********0128");
    EXPECT_EQ(reread.string("operator"), "13800000001");
}

// A start that died between naming its journal and giving it its name left it pending; when that
// pending journal is there and cannot be read now, the store is not read (its records may be the
// ones the file names): nothing is taken for lost, kept aside or removed, and once it reads the
// start is finished and every value comes back.
TEST(UserDefaultsJournalTest, APendingJournalThatCannotBeReadIsNeitherLostNorRemoved) {
    const fs::path file = freshJournalStore("pending-unreadable");
    {
        UserDefaults first(file);
        first.setString("operator", "13800000001");
        first.setString("merchant", "M-1");  // in the journal only
    }
    const fs::path journal = fs::path(file) += ".journal";
    const fs::path pending = fs::path(journal) += ".new";
    fs::rename(journal, pending);
    test::UnreadableInPlace unreadable(pending);
    ASSERT_TRUE(unreadable.active());
    UserDefaults opened(file);
    EXPECT_FALSE(opened.lookUp("merchant").readable);
    EXPECT_FALSE(opened.has(UserDefaults::kSetAsideKey)) << "taken for lost";
    EXPECT_TRUE(unreadable.untouched()) << "the pending journal was removed or written over";

    unreadable.restore();
    EXPECT_EQ(opened.lookUp("merchant").value, Json("M-1"));
    EXPECT_FALSE(opened.has(UserDefaults::kSetAsideKey));
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(UserDefaults::kAsideMark), std::string::npos) << entry.path();
}

// On a full disk a change that must be on disk says it is not and is taken back (its caller goes
// on without it), and a counter hands out no number that a store opened later could hand out
// again; the numbers of a block already on disk are still handed out.
TEST(UserDefaultsJournalTest, ChangeThatCannotReachTheDiskIsRefusedAndTakenBack) {
    const fs::path file = freshJournalStore("full");
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.update("owed", [](const std::optional<Json>&) { return Json::array({41}); }));
    std::vector<int64_t> handedOut{defaults.incrementInteger("traceNO").value_or(0)};
    {
        test::FileSizeLimit full(0);
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(defaults.update("owed", [](const std::optional<Json>&) { return Json::array({41, 42}); }));
        EXPECT_EQ(defaults.value("owed"), Json::array({41}));
        EXPECT_FALSE(defaults.update("owed", [](const std::optional<Json>&) { return std::nullopt; }));
        EXPECT_EQ(defaults.value("owed"), Json::array({41}));
        for (int i = 0; i < 40; ++i) {  // past the block reserved on disk
            if (const auto number = defaults.incrementInteger("traceNO")) handedOut.push_back(*number);
        }
        EXPECT_LT(handedOut.size(), 41u) << "numbers handed out that are not on disk";
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.value("owed"), Json::array({41}));
    const auto next = reopened.incrementInteger("traceNO");
    ASSERT_TRUE(next);
    for (const int64_t number : handedOut) EXPECT_GT(*next, number) << "handed out again after a restart";
    // Space again: the store goes on writing, the file catching up with what was refused.
    EXPECT_TRUE(defaults.update("owed", [](const std::optional<Json>&) { return Json::array({41, 43}); }));
    EXPECT_EQ(UserDefaults(file).value("owed"), Json::array({41, 43}));
}

// A value that must leave the disk, on a disk with room for the file but not for a new journal:
// the rewrite says it failed and leaves the store as it was (the old journal still holding the
// value would not be named by a new file, and nothing would try again); with room again, the
// same rewrite at the next start leaves the value on no file.
TEST(UserDefaultsJournalTest, RewriteThatCannotStartANewJournalFailsAndIsTriedAgain) {
    const std::string secret = "plain-secret-7c2e";
    const fs::path file = freshJournalStore("rewrite");
    {
        UserDefaults defaults(file);
        defaults.setString("kept", "k");  // the file and its journal written
        defaults.setString("card", secret);  // in the journal only
        ASSERT_NE(contentOf(defaults.journalFile()).find(secret), std::string::npos);
        test::FileSizeLimit nearlyFull(WriteAheadJournal::kDefaultCapacity / 2);
        ASSERT_TRUE(nearlyFull.active());
        EXPECT_FALSE(defaults.rewrite("card", [](const std::optional<Json>&) { return std::nullopt; }))
            << "told done while the old journal keeps the value";
    }
    UserDefaults nextStart(file);
    EXPECT_EQ(nextStart.string("card"), secret) << "nothing left to try again";
    EXPECT_EQ(nextStart.string("kept"), "k");
    EXPECT_TRUE(nextStart.rewrite("card", [](const std::optional<Json>&) { return std::nullopt; }));
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(contentOf(entry.path()).find(secret), std::string::npos) << entry.path();
    EXPECT_EQ(UserDefaults(file).string("kept"), "k");
}

}  // namespace
}  // namespace platform
