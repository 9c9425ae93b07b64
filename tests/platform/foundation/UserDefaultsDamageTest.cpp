// A defaults file or journal that reads but is not what the store writes, and a journal whose
// file is gone, is kept aside whole as a private copy and never written over; what still reads
// from it (the journal's records too) stays in the store, which says under kSetAsideKey which
// copy it kept. A journal the file names that is not there (removed, emptied, zeroed, another in
// its place) was lost after it was started, and is damage too; beside a file of an earlier
// release, which names none, a journal of zeros is one that never finished starting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WriteAheadJournal.h"
#include "tests/platform/foundation/support/FreshDefaultsStore.h"
#include "tests/support/FileSizeLimit.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void putBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The names beside the store that hold a copy kept aside.
std::vector<fs::path> keptAside(const fs::path& file) {
    std::vector<fs::path> found;
    const std::string prefix = file.filename().string() + UserDefaults::kAsideMark;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
}

ino_t inodeOfName(const fs::path& file) {
    struct stat status = {};
    return ::lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A copy kept aside is a file of the app's own: private, and neither a link nor a second name
// of the damaged file (whose mode and later fate are not the app's).
void expectPrivateCopy(const fs::path& copy, ino_t damaged) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(copy, error);
    EXPECT_EQ(status.type(), fs::file_type::regular) << copy;
    EXPECT_EQ(status.permissions(), fs::perms::owner_read | fs::perms::owner_write) << copy;
    EXPECT_EQ(fs::hard_link_count(copy, error), 1u) << copy;
    EXPECT_NE(inodeOfName(copy), damaged) << copy;
}

const Json kOwed = Json::array({{{"terminal", "HW-1"}, {"oldTrace", 5}, {"oldTransType", 901}}});

// The operator's name only in the file, the batch and an owed reversal only in the journal.
void writeStore(const fs::path& file) {
    UserDefaults defaults(file);
    defaults.setString("user", "13800000001");  // the whole file, the journal started
    defaults.setInteger("batchNO", 7);
    defaults.setValue("pendingReversals", kOwed);
}

// The file as an earlier release wrote it: naming no journal.
std::string earlierReleaseFile(const std::string& file) {
    Json values = parseJson(file).value_or(Json::object());
    for (auto it = values.begin(); it != values.end();) {
        it = it.key().rfind('\x1f', 0) == 0 ? values.erase(it) : std::next(it);
    }
    return dumpJson(values);
}

struct Case {
    const char* name;
    std::function<void(std::string& file, std::string& journal)> damage;
    bool damaged;
    bool userKept;
    bool journalKept;
};

TEST(UserDefaultsDamageTest, DamagedFileOrJournalIsKeptAsideAndWhatReadsIsKept) {
    const size_t cut = 3;
    const Case cases[] = {
        {"file cut short", [&](std::string& f, std::string&) { f.resize(f.size() - cut); }, true, false, true},
        {"file of garbage", [](std::string& f, std::string&) { f = "\xff\xfe garbage"; }, true, false, true},
        {"file holds JSON but no object", [](std::string& f, std::string&) { f = "[1,2]"; }, true, false, true},
        {"file emptied", [](std::string& f, std::string&) { f.clear(); }, true, false, true},
        {"journal cut short", [&](std::string&, std::string& j) { j.resize(j.size() - cut); }, true, true, true},
        {"journal header overwritten", [](std::string&, std::string& j) { j.replace(8, 4, "junk"); }, true, true,
         false},
        {"journal zeroed", [](std::string&, std::string& j) { j.assign(100, '\0'); }, true, true, false},
        {"journal emptied", [](std::string&, std::string& j) { j.clear(); }, true, true, false},
        {"earlier release's file, journal never finished starting",
         [](std::string& f, std::string& j) {
             f = earlierReleaseFile(f);
             j.assign(100, '\0');
         },
         false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = defaults_test::freshDefaultsStore("damage", "table");
        const fs::path journal = fs::path(file) += ".journal";
        writeStore(file);
        std::string fileBytes = bytesOf(file);
        std::string journalBytes = bytesOf(journal);
        ASSERT_EQ(journalBytes.size(), WriteAheadJournal::kDefaultCapacity);
        c.damage(fileBytes, journalBytes);
        putBytes(file, fileBytes);
        putBytes(journal, journalBytes);
        // Readable by all, as a restore by another program may leave them.
        const auto readableByAll =
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
        fs::permissions(file, readableByAll);
        fs::permissions(journal, readableByAll);
        const ino_t damagedFile = inodeOfName(file);
        const ino_t damagedJournal = inodeOfName(journal);

        UserDefaults reopened(file);
        EXPECT_EQ(reopened.has("user"), c.userKept);
        EXPECT_EQ(reopened.integer("batchNO"), c.journalKept ? 7 : 0);
        EXPECT_EQ(reopened.value("pendingReversals"), c.journalKept ? std::optional<Json>(kOwed) : std::nullopt);
        const auto aside = keptAside(file);
        if (!c.damaged) {
            EXPECT_TRUE(aside.empty());
            EXPECT_FALSE(reopened.has(UserDefaults::kSetAsideKey));
            continue;
        }
        ASSERT_EQ(aside.size(), 2u) << "the file and its journal";
        const fs::path asideFile = file.parent_path() / reopened.string(UserDefaults::kSetAsideKey).value_or("none");
        EXPECT_EQ(bytesOf(asideFile), fileBytes) << "the damaged file kept whole";
        EXPECT_EQ(bytesOf(fs::path(asideFile) += ".journal"), journalBytes) << "its journal kept whole";
        expectPrivateCopy(asideFile, damagedFile);
        expectPrivateCopy(fs::path(asideFile) += ".journal", damagedJournal);

        // The store goes on in a new file holding what was read; the copies stay as they were.
        reopened.setInteger("after", 1);
        UserDefaults again(file);
        EXPECT_TRUE(parseJson(bytesOf(file)).value_or(Json()).is_object());
        EXPECT_EQ(again.value("pendingReversals"), reopened.value("pendingReversals"));
        EXPECT_EQ(again.integer("after"), 1);
        EXPECT_EQ(again.string(UserDefaults::kSetAsideKey), reopened.string(UserDefaults::kSetAsideKey));
        EXPECT_EQ(keptAside(file).size(), 2u) << "a store that reads is no damage";
        EXPECT_EQ(bytesOf(asideFile), fileBytes);
        EXPECT_EQ(bytesOf(fs::path(asideFile) += ".journal"), journalBytes);
    }
}

// The file gone while its journal is there (removed, a link to nothing in its place), or a link
// to a damaged file elsewhere in its place: what the file held is lost or unreadable, the trace
// counter's reserved block among it. This is damage like any other: the journal and any bytes
// the link led to are kept aside as private copies, the journal's records (the batch, an owed
// reversal) stay in the store, and the store names the copy.
TEST(UserDefaultsDamageTest, FileGoneOrALinkInItsPlaceIsKeptAsideWithTheJournalsRecords) {
    struct Place {
        const char* name;
        // Puts it in the file's place; the bytes the file's copy then holds, none for no copy.
        std::function<std::optional<std::string>(const fs::path& file, const fs::path& elsewhere)> put;
    };
    const Place places[] = {
        {"file removed",
         [](const fs::path& file, const fs::path&) -> std::optional<std::string> {
             fs::remove(file);
             return std::nullopt;
         }},
        {"link to nothing",
         [](const fs::path& file, const fs::path& elsewhere) -> std::optional<std::string> {
             fs::remove(file);
             fs::create_symlink(elsewhere, file);
             return std::nullopt;
         }},
        {"link to a damaged file",
         [](const fs::path& file, const fs::path& elsewhere) -> std::optional<std::string> {
             putBytes(elsewhere, "{\"user\":");
             fs::remove(file);
             fs::create_symlink(elsewhere, file);
             return "{\"user\":";
         }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        const fs::path file = defaults_test::freshDefaultsStore("gone", "table");
        const fs::path journal = fs::path(file) += ".journal";
        const fs::path elsewhere = defaults_test::freshDefaultsStore("gone", "elsewhere").parent_path() / "other.json";
        writeStore(file);
        const std::string journalBytes = bytesOf(journal);
        const std::optional<std::string> fileCopy = place.put(file, elsewhere);

        UserDefaults reopened(file);
        EXPECT_FALSE(reopened.has("user"));
        EXPECT_EQ(reopened.integer("batchNO"), 7) << "the journal's records are kept";
        EXPECT_EQ(reopened.value("pendingReversals"), kOwed) << "the owed reversal is kept";
        const auto asideName = reopened.string(UserDefaults::kSetAsideKey);
        ASSERT_TRUE(asideName) << "the damage is not told";
        EXPECT_TRUE(fs::exists(file.parent_path() / *asideName)) << "the copy named is there";
        const fs::path asideJournal = file.parent_path() / (fileCopy ? *asideName + ".journal" : *asideName);
        const fs::path aside = fileCopy ? file.parent_path() / *asideName : fs::path(asideJournal).replace_extension();
        EXPECT_EQ(bytesOf(asideJournal), journalBytes) << "the journal kept whole";
        expectPrivateCopy(asideJournal, inodeOfName(journal));
        EXPECT_EQ(fs::exists(fs::symlink_status(aside)), fileCopy.has_value());
        if (fileCopy) {
            EXPECT_EQ(bytesOf(aside), *fileCopy);
            expectPrivateCopy(aside, inodeOfName(elsewhere));
            EXPECT_EQ(bytesOf(elsewhere), *fileCopy) << "the file the link led to is left as it was";
        }

        // The store goes on in a file of its own, and names the copy until told otherwise.
        EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
        UserDefaults again(file);
        EXPECT_EQ(again.value("pendingReversals"), kOwed);
        EXPECT_EQ(again.string(UserDefaults::kSetAsideKey), asideName);
        EXPECT_EQ(keptAside(file).size(), fileCopy ? 2u : 1u) << "a store that reads is no damage";
    }
}

// A damaged file that cannot be replaced now (a full disk) is not taken for an empty store: no
// change is made on it, no number is handed out, and no copy is half kept; with room again the
// next change keeps it aside, once however often it is read, and writes the new file.
TEST(UserDefaultsDamageTest, DamagedFileThatCannotBeReplacedRefusesChanges) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "full");
    writeStore(file);
    {
        UserDefaults counting(file);
        ASSERT_EQ(counting.incrementInteger("traceNO"), 1);
    }
    putBytes(file, "{\"user\":");
    std::optional<UserDefaults> opened;
    {
        test::FileSizeLimit full(0);
        ASSERT_TRUE(full.active());
        opened.emplace(file);
        EXPECT_FALSE(opened->lookUp("pendingReversals").readable);
        EXPECT_EQ(opened->incrementInteger("traceNO"), std::nullopt);
        EXPECT_FALSE(opened->update("batchNO", [](const auto&) { return Json(8); }));
        opened->reload();
        EXPECT_TRUE(keptAside(file).empty()) << "no room for a copy";
        EXPECT_EQ(bytesOf(file), "{\"user\":") << "written over";
    }
    EXPECT_TRUE(opened->update("batchNO", [](const std::optional<Json>& stored) { return Json(stored.value_or(Json(0)).get<int64_t>() + 1); }));
    EXPECT_EQ(opened->incrementInteger("traceNO"), 33) << "past the block kept in the journal";
    UserDefaults again(file);
    EXPECT_EQ(again.integer("batchNO"), 8);
    EXPECT_EQ(again.value("pendingReversals"), kOwed);
    EXPECT_TRUE(again.has(UserDefaults::kSetAsideKey));
    opened->reload();
    EXPECT_EQ(keptAside(file).size(), 2u);
}

// The journal lost after the file named it (removed, cut to nothing, another store's journal
// in its place) with an owed reversal and an unsettled service in it: what it held cannot be
// read, and that is said: the file is kept aside, the store names the copy (the hold on trades
// until a sign-in hangs on that name), and the copy of a journal still there is kept whole. A
// start that died between naming its journal and giving it its name is finished, not damage.
TEST(UserDefaultsDamageTest, JournalLostAfterTheFileNamedItIsDamage) {
    const Json unsettled = Json::array({{{"terminal", "HW-1"}, {"trace", 6}, {"date", "20261216"}, {"transType", 33}}});
    struct Loss {
        const char* name;
        std::function<void(const fs::path& journal, const fs::path& other)> lose;
        bool damaged;
        bool journalCopied;
    };
    const Loss losses[] = {
        {"journal removed", [](const fs::path& j, const fs::path&) { fs::remove(j); }, true, false},
        {"journal cut to zero", [](const fs::path& j, const fs::path&) { fs::resize_file(j, 0); }, true, true},
        // A journal starts whole before the file names it: one shorter was cut from outside.
        {"journal cut to its header", [](const fs::path& j, const fs::path&) { fs::resize_file(j, 4096); }, true, true},
        {"journal cut inside its header", [](const fs::path& j, const fs::path&) { fs::resize_file(j, 100); }, true, true},
        {"another journal in its place", [](const fs::path& j, const fs::path& other) { fs::copy_file(other, j, fs::copy_options::overwrite_existing); }, true, true},
        {"start died before the journal took its name",
         [](const fs::path& j, const fs::path&) { fs::rename(j, fs::path(j) += ".new"); }, false, false},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        const fs::path file = defaults_test::freshDefaultsStore("lost", "journal");
        const fs::path journal = fs::path(file) += ".journal";
        const fs::path other = defaults_test::freshDefaultsStore("lost", "other");
        writeStore(other);
        writeStore(file);
        {
            UserDefaults store(file);
            store.setValue("unsettledServices", unsettled);
        }
        const std::string fileBytes = bytesOf(file);
        loss.lose(journal, fs::path(other) += ".journal");
        const std::optional<std::string> lostJournal =
            fs::exists(journal) ? std::optional<std::string>(bytesOf(journal)) : std::nullopt;

        UserDefaults reopened(file);
        EXPECT_EQ(reopened.string("user"), "13800000001") << "what the file held is kept";
        if (!loss.damaged) {
            EXPECT_EQ(reopened.value("pendingReversals"), kOwed);
            EXPECT_EQ(reopened.value("unsettledServices"), unsettled);
            EXPECT_FALSE(reopened.has(UserDefaults::kSetAsideKey));
            EXPECT_TRUE(keptAside(file).empty());
            continue;
        }
        EXPECT_FALSE(reopened.has("pendingReversals"));
        const auto asideName = reopened.string(UserDefaults::kSetAsideKey);
        ASSERT_TRUE(asideName) << "the lost journal is not told";
        const fs::path aside = file.parent_path() / *asideName;
        EXPECT_EQ(bytesOf(aside), fileBytes) << "the file that named the journal kept whole";
        EXPECT_EQ(fs::exists(fs::path(aside) += ".journal"), loss.journalCopied);
        if (lostJournal && loss.journalCopied) { EXPECT_EQ(bytesOf(fs::path(aside) += ".journal"), *lostJournal); }

        // Told once: the store written again reads as it is.
        reopened.setInteger("after", 1);
        UserDefaults again(file);
        EXPECT_EQ(again.integer("after"), 1);
        EXPECT_EQ(again.string(UserDefaults::kSetAsideKey), asideName);
        EXPECT_EQ(keptAside(file).size(), loss.journalCopied ? 2u : 1u);
    }
}

// A file larger than any the store writes is damage even when it parses: not read whole, kept
// aside only up to the bound. And the copies kept aside are bounded: the oldest go, the one the
// store names stays.
TEST(UserDefaultsDamageTest, OversizedFileIsDamageAndKeptCopiesAreBounded) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "oversized");
    writeStore(file);
    const std::string huge = R"({"user":"13800000001","planted":")" + std::string(3 * 1024 * 1024, 'x') + R"("})";
    putBytes(file, huge);
    UserDefaults reopened(file);
    EXPECT_FALSE(reopened.has("planted"));
    const auto asideName = reopened.string(UserDefaults::kSetAsideKey);
    ASSERT_TRUE(asideName) << "an oversized file is not told";
    const std::string kept = bytesOf(file.parent_path() / *asideName);
    EXPECT_LT(kept.size(), huge.size());
    EXPECT_EQ(kept, huge.substr(0, kept.size())) << "kept aside as far as it was read";

    for (int damage = 0; damage < 12; ++damage) {
        putBytes(file, "{\"damage\":" + std::to_string(damage));
        reopened.reload();
    }
    std::set<std::string> copies;
    for (const auto& copy : keptAside(file)) {
        std::string name = copy.filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) name.resize(name.size() - 8);
        copies.insert(name);
    }
    EXPECT_EQ(copies.size(), 8u);
    const auto newest = reopened.string(UserDefaults::kSetAsideKey).value_or("none");
    EXPECT_EQ(bytesOf(file.parent_path() / newest), "{\"damage\":11");
}

// Damage in a file that could not be replaced yet, then changed in place (the same inode): the
// new bytes are kept aside too, not taken for the damage kept before.
TEST(UserDefaultsDamageTest, NewDamageInTheSameFileIsKeptAsideAgain) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "inplace");
    writeStore(file);
    fs::remove(fs::path(file) += ".journal");
    std::optional<UserDefaults> opened;
    {
        test::FileSizeLimit roomForCopiesOnly(40);  // a copy of the damage fits, a new file does not
        ASSERT_TRUE(roomForCopiesOnly.active());
        putBytes(file, "{\"first\":");
        const ino_t damaged = inodeOfName(file);
        opened.emplace(file);
        ASSERT_EQ(keptAside(file).size(), 1u);
        putBytes(file, "{\"second\":");
        ASSERT_EQ(inodeOfName(file), damaged);
        opened->reload();
    }
    std::vector<std::string> copies;
    for (const auto& copy : keptAside(file)) copies.push_back(bytesOf(copy));
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"{\"first\":", "{\"second\":"}));
}

// A pipe or a socket in the place of the file, its journal, or a journal being started, put there
// from outside: a start never waits on it (a blocking open would wait for a writer that never
// comes), nor takes a socket's refused open for a file that cannot be read now. In the file's or the journal's place it is damage, told by a copy holding a note instead of
// its bytes, and replaced by the store's own file so that changes are kept again; a pipe under
// the pending name is only cleared away.
TEST(UserDefaultsDamageTest, APipeOrASocketInTheStoresPlaceIsDamageNeverWaitedOn) {
    struct Place {
        const char* name;
        const char* suffix;
        bool damaged;
        bool journalValuesKept;
    };
    const Place places[] = {
        {"the file", "", true, true},
        {"the journal", ".journal", true, false},
        {"the journal being started", ".journal.new", false, true},
    };
    // A socket's open fails where a pipe's opens: both are what they are, not a passing refusal.
    for (const bool socket : {false, true}) {
    for (const auto& place : places) {
        SCOPED_TRACE(std::string(place.name) + (socket ? " (socket)" : " (pipe)"));
        const fs::path file = defaults_test::freshDefaultsStore("pipe", "store");
        writeStore(file);
        const fs::path pipe = fs::path(file) += place.suffix;
        fs::remove(pipe);
        ASSERT_EQ(socket ? ::mknod(pipe.c_str(), S_IFSOCK | 0600, 0) : ::mkfifo(pipe.c_str(), 0600), 0);

        auto opening = std::async(std::launch::async, [&] { return std::make_unique<UserDefaults>(file); });
        if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the start waits on the pipe";
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on
        }
        const auto store = opening.get();
        EXPECT_EQ(store->value("pendingReversals") == kOwed, place.journalValuesKept);
        const auto asideName = store->string(UserDefaults::kSetAsideKey);
        EXPECT_EQ(asideName.has_value(), place.damaged);
        if (asideName) {
            const std::string note = bytesOf(file.parent_path() / *asideName);
            const std::string journalNote = bytesOf(file.parent_path() / (*asideName + ".journal"));
            EXPECT_NE((place.suffix[0] ? journalNote : note).find("not a regular file"), std::string::npos);
        }

        store->setInteger("after", 1);
        UserDefaults again(file);
        EXPECT_EQ(again.integer("after"), 1) << "the change is not kept";
        EXPECT_EQ(again.string(UserDefaults::kSetAsideKey), asideName) << "told once";
        EXPECT_EQ(again.string("user"), place.suffix[0] ? std::optional<std::string>("13800000001") : std::nullopt);
        for (const char* suffix : {"", ".journal"})
            EXPECT_EQ(fs::symlink_status(fs::path(file) += suffix).type(), fs::file_type::regular) << suffix;
    }
    }
}

// The file and its journal both removed from outside, where the store had written them (this
// release, or an earlier one whose file this release has read once): the store is not taken for a
// fresh install. The damage is told by a note kept aside, so that trades wait for a sign-in. A
// folder where nothing was ever written starts empty and untold.
TEST(UserDefaultsDamageTest, TheFileAndItsJournalBothRemovedAreDamageNotAFreshInstall) {
    enum class Written { thisRelease, earlierRelease, againWhileRunning };
    for (const Written written : {Written::thisRelease, Written::earlierRelease, Written::againWhileRunning}) {
        SCOPED_TRACE(static_cast<int>(written));
        const fs::path file = defaults_test::freshDefaultsStore("damage", "bothgone");
        const auto removeBoth = [&] {
            fs::remove(file);
            fs::remove(fs::path(file) += ".journal");
        };
        if (written == Written::earlierRelease) {
            putBytes(file, R"({"user":"13800000001"})");
            EXPECT_EQ(UserDefaults(file).string("user"), "13800000001");
        } else {
            writeStore(file);
        }
        if (written == Written::againWhileRunning) {
            // Removed with the mark while the store runs, then written again by a change.
            UserDefaults running(file);
            removeBoth();
            fs::remove(running.writtenMarkFile());
            running.setInteger("after", 1);
            ASSERT_TRUE(fs::exists(file));
        }
        removeBoth();

        UserDefaults reopened(file);
        EXPECT_FALSE(reopened.has("user"));
        const auto asideName = reopened.string(UserDefaults::kSetAsideKey);
        ASSERT_TRUE(asideName) << "the loss is not told";
        EXPECT_NE(bytesOf(file.parent_path() / *asideName).find("gone with its journal"), std::string::npos);
        EXPECT_EQ(UserDefaults(file).string(UserDefaults::kSetAsideKey), asideName) << "told once";
    }
    const fs::path fresh = defaults_test::freshDefaultsStore("damage", "neverwritten");
    EXPECT_FALSE(UserDefaults(fresh).has(UserDefaults::kSetAsideKey));
    EXPECT_TRUE(keptAside(fresh).empty());
}

// A folder put in the file's place can never be replaced by the store's file: the store refuses
// changes while it stands, keeps the damage aside once however often it starts, and goes on once
// the folder is gone.
TEST(UserDefaultsDamageTest, AFolderInTheFilesPlaceIsKeptAsideOnceAndNeverWrittenOver) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "folder");
    writeStore(file);
    fs::remove(file);
    fs::create_directories(file / "inside");
    for (int start = 0; start < 3; ++start) {
        UserDefaults opened(file);
        EXPECT_FALSE(opened.update("batchNO", [](const std::optional<Json>&) { return Json(8); }));
    }
    EXPECT_EQ(keptAside(file).size(), 2u) << "kept aside again at every start";
    EXPECT_TRUE(fs::is_directory(file / "inside")) << "the folder was written over";
    fs::remove_all(file);
    UserDefaults after(file);
    EXPECT_EQ(after.value("pendingReversals"), kOwed) << "the journal's records are kept";
    EXPECT_TRUE(after.update("batchNO", [](const std::optional<Json>&) { return Json(8); }));
    EXPECT_TRUE(after.has(UserDefaults::kSetAsideKey)) << "the lost file is told";
}

// A journal grown past its size from outside (the store never writes past it) is damage: what it
// held is kept, the damage told, the grown journal kept aside, and a journal of the store's own
// size takes its place.
TEST(UserDefaultsDamageTest, AJournalGrownFromOutsideIsDamage) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "grownjournal");
    writeStore(file);
    const fs::path journal = fs::path(file) += ".journal";
    const auto size = fs::file_size(journal);
    std::ofstream(journal, std::ios::binary | std::ios::app) << std::string(100, 'x');
    const std::string grown = bytesOf(journal);

    UserDefaults reopened(file);
    EXPECT_EQ(reopened.value("pendingReversals"), kOwed) << "the owed reversal is kept";
    EXPECT_EQ(reopened.string("user"), "13800000001");
    const auto asideName = reopened.string(UserDefaults::kSetAsideKey);
    ASSERT_TRUE(asideName) << "the damage is not told";
    EXPECT_EQ(bytesOf(file.parent_path() / (*asideName + ".journal")), grown);
    reopened.setInteger("after", 1);
    EXPECT_EQ(fs::file_size(journal), size) << "the grown journal stays in use";
    UserDefaults again(file);
    EXPECT_EQ(again.integer("after"), 1);
    EXPECT_EQ(again.value("pendingReversals"), kOwed);
}

// A damaged store whose journal was grown past any the store writes keeps a note of it, not
// its bytes: the copies kept aside stay bounded.
TEST(UserDefaultsDamageTest, AnOversizedJournalIsKeptAsideAsANote) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "bigjournal");
    writeStore(file);
    const fs::path journal = fs::path(file) += ".journal";
    std::ofstream(journal, std::ios::binary | std::ios::app) << std::string(3 * 1024 * 1024, 'x');
    putBytes(file, "{\"user\":");
    UserDefaults reopened(file);
    const auto asideName = reopened.string(UserDefaults::kSetAsideKey);
    ASSERT_TRUE(asideName);
    EXPECT_EQ(bytesOf(file.parent_path() / *asideName), "{\"user\":");
    const std::string journalCopy = bytesOf(file.parent_path() / (*asideName + ".journal"));
    EXPECT_LT(journalCopy.size(), 1024u);
    EXPECT_NE(journalCopy.find("defaults.json.journal: larger than"), std::string::npos) << journalCopy.substr(0, 64);
}

// Temporaries of writes that died with their process (settings, copies kept aside) go at the
// start, whatever pid their name holds (this live process's too); another file's stay.
TEST(UserDefaultsDamageTest, LeftoverTemporariesOfEndedWritersGoAtTheStart) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "leftovers");
    writeStore(file);
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended), alive = std::to_string(::getpid());
    const fs::path folder = file.parent_path();
    const std::vector<std::pair<std::string, bool>> planted = {
        {"defaults.json%tmp" + dead + "-0", false},
        {"defaults.json.damaged-1765900000%tmp" + dead + "-7", false},
        {"defaults.json%tmp" + alive + "-999", false},
        {"other.json%tmp" + dead + "-0", true},
    };
    for (const auto& [name, stays] : planted) putBytes(folder / name, "{\"pan\":\"6222020000000000128\"}");
    UserDefaults reopened(file);
    for (const auto& [name, stays] : planted) EXPECT_EQ(fs::exists(folder / name), stays) << name;
    EXPECT_EQ(reopened.string("user"), "13800000001");
}

// The copies kept aside are handed over and written back in place only when changed, keeping
// their time (the oldest still go first).
TEST(UserDefaultsDamageTest, ScrubbedCopiesAreWrittenBackInPlace) {
    const fs::path file = defaults_test::freshDefaultsStore("damage", "scrub");
    writeStore(file);
    putBytes(file, "{\"user\":\"secret");
    UserDefaults reopened(file);
    const auto asideName = reopened.string(UserDefaults::kSetAsideKey);
    ASSERT_TRUE(asideName);
    const fs::path copy = file.parent_path() / *asideName;
    const auto keptAt = fs::last_write_time(copy) - std::chrono::hours(1);
    fs::last_write_time(copy, keptAt);
    const std::string journalCopy = bytesOf(fs::path(copy) += ".journal");
    ASSERT_TRUE(reopened.scrubKeptAside(
        [](std::string& bytes) {
            const size_t at = bytes.find("secret");
            if (at != std::string::npos) bytes.replace(at, 6, "******");
            return at != std::string::npos;
        },
        true));
    EXPECT_EQ(bytesOf(copy), "{\"user\":\"******");
    EXPECT_EQ(fs::last_write_time(copy), keptAt);
    EXPECT_EQ(bytesOf(fs::path(copy) += ".journal"), journalCopy);
    expectPrivateCopy(copy, 0);
}

}  // namespace
}  // namespace platform
