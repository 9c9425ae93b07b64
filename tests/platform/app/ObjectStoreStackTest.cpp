// The app's object store: built only when touched, the SQLite file made by the first save,
// queued objects written all at once, and a store that cannot be opened or saved reported
// without stopping anything.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/app/ObjectStoreStack.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "tests/support/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;

class ObjectStoreStackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path models = platform::Paths::tmp() / "object-store-models";
        ASSERT_TRUE(platform::Paths::createPrivateDirectory(models));
        ASSERT_TRUE(platform::Paths::writePrivateFile(models / "Ledger.momd",
                                                      std::string_view(R"({"entities": {"Note": ["text"]}})")));
        ASSERT_TRUE(platform::Paths::writePrivateFile(models / "Broken.momd", std::string_view("{\"entities\": [")));
        platform::Bundle::main().addResourceDirectory(models);
    }
    void SetUp() override {
        fs::remove_all(folder);
        platform::ObjectStoreStack::logger().setEnabled(true);
    }
    void TearDown() override { platform::ObjectStoreStack::logger().setEnabled(false); }

    // Rows of the store file, read with SQLite itself; -1 when it does not open.
    int storedRows() const {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_exec(
                db, "SELECT COUNT(*) FROM ZOBJECT",
                [](void* out, int, char** values, char**) {
                    *static_cast<int*>(out) = std::atoi(values[0]);
                    return 0;
                },
                &rows, nullptr);
        }
        sqlite3_close(db);
        return rows;
    }

    const fs::path folder = platform::Paths::tmp() / "object-store";
    const fs::path file = folder / "Ledger.sqlite";
};

TEST_F(ObjectStoreStackTest, NothingIsCreatedUntilTouchedAndTheFirstSaveMakesAnEmptyStore) {
    platform::ObjectStoreStack stack("Ledger", file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(stack.saveContext());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(storedRows(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(stack.lastError());
}

TEST_F(ObjectStoreStackTest, TheAppModelResourceOpens) {
    platform::ObjectStoreStack stack("Morvanta", folder / "Morvanta.sqlite");
    EXPECT_TRUE(stack.managedObjectModel());
    EXPECT_TRUE(stack.saveContext());
    EXPECT_TRUE(fs::exists(folder / "Morvanta.sqlite"));
}

TEST_F(ObjectStoreStackTest, GettersBuildOncePerStack) {
    platform::ObjectStoreStack stack("Ledger", file);
    const auto context = stack.managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(stack.managedObjectContext(), context);
    EXPECT_EQ(stack.persistentStoreCoordinator(), context->coordinator());
}

TEST_F(ObjectStoreStackTest, QueuedObjectsAreWrittenBySaveAndOnlyModelledOnesAreTaken) {
    platform::ObjectStoreStack stack("Ledger", file);
    const auto context = stack.managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(context->insertObject("Missing", {}));
    EXPECT_FALSE(context->insertObject("Note", {{"colour", "red"}}));
    ASSERT_TRUE(context->insertObject("Note", {{"text", "one"}}));
    ASSERT_TRUE(context->insertObject("Note", {{"text", "two"}}));
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(stack.saveContext());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(storedRows(), 2);
}

TEST_F(ObjectStoreStackTest, SaveThatFailsKeepsTheChangesAndReportsTheError) {
    platform::ObjectStoreStack stack("Ledger", file);
    const auto context = stack.managedObjectContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->insertObject("Note", {{"text", "waiting"}}));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(stack.saveContext());
    ASSERT_TRUE(stack.lastError());
    EXPECT_NE(stack.lastError()->description.find("cannot save"), std::string::npos);
    EXPECT_TRUE(context->hasChanges());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(stack.saveContext());
    EXPECT_EQ(storedRows(), 1);
}

// A save that fills the folder part way through its commit writes none of its objects: the
// store reads as before, the failure is reported, and the objects stay queued until a save
// with room writes them all.
TEST_F(ObjectStoreStackTest, SaveOnAFullFolderWritesNothingAndKeepsTheChanges) {
    platform::ObjectStoreStack stack("Ledger", file);
    ASSERT_TRUE(stack.saveContext());
    const auto context = stack.managedObjectContext();
    ASSERT_TRUE(context);
    constexpr int kObjects = 40;
    for (int i = 0; i < kObjects; ++i)
        ASSERT_TRUE(context->insertObject("Note", {{"text", std::string(200, 'a' + i % 26)}}));
    {
        // The store may grow by one page only: the journal fits, the new pages do not.
        test::FileSizeLimit full(static_cast<rlim_t>(fs::file_size(file) + 4096));
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(stack.saveContext());
    }
    ASSERT_TRUE(stack.lastError());
    EXPECT_NE(stack.lastError()->description.find("cannot save"), std::string::npos);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(storedRows(), 0);

    EXPECT_TRUE(stack.saveContext());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(storedRows(), kObjects);
}

TEST_F(ObjectStoreStackTest, StoreThatCannotBeOpenedLeavesNoContextAndTheFileAsItWas) {
    ASSERT_TRUE(platform::Paths::writePrivateFile(file, std::string_view("this is not a database file at all....")));
    platform::ObjectStoreStack stack("Ledger", file);
    EXPECT_FALSE(stack.saveContext());
    EXPECT_EQ(stack.managedObjectContext(), nullptr);
    ASSERT_TRUE(stack.lastError());
    EXPECT_NE(stack.lastError()->description.find("cannot open the store"), std::string::npos);
    EXPECT_EQ(stack.lastError()->userInfo.at("path"), file.string());
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "this is not a database file at all....");
}

TEST_F(ObjectStoreStackTest, StoreInPlaceOfAFolderIsReported) {
    ASSERT_TRUE(platform::Paths::createPrivateDirectory(file));
    platform::ObjectStoreStack stack("Ledger", file);
    EXPECT_FALSE(stack.saveContext());
    EXPECT_TRUE(stack.lastError());
}

TEST_F(ObjectStoreStackTest, MissingOrMalformedModelLeavesNoStore) {
    for (const char* name : {"NoSuchModel", "Broken"}) {
        platform::ObjectStoreStack stack(name, file);
        EXPECT_EQ(stack.managedObjectModel(), nullptr) << name;
        EXPECT_FALSE(stack.saveContext()) << name;
        EXPECT_TRUE(stack.lastError()) << name;
        EXPECT_FALSE(fs::exists(file)) << name;
    }
}

}  // namespace

// A store another connection holds when it is first opened is waited for, then reported and
// tried again at the next use, never given up for the rest of the run; the objects queued
// meanwhile are written once it opens.
TEST_F(ObjectStoreStackTest, StoreHeldAtItsFirstOpenIsTriedAgain) {
    ASSERT_TRUE(platform::ObjectStoreStack("Ledger", file).saveContext());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    platform::ObjectStoreStack stack("Ledger", file);
    EXPECT_EQ(stack.managedObjectContext(), nullptr);
    ASSERT_TRUE(stack.lastError());
    EXPECT_EQ(stack.lastError()->code, platform::ObjectStoreCoordinator::kNotReadableNow);
    sqlite3_close(other);

    const auto context = stack.managedObjectContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->insertObject("Note", {{"text", "after the hold"}}));
    EXPECT_TRUE(stack.saveContext());
    EXPECT_EQ(storedRows(), 1);
}

// A save meeting another connection's hold waits the store's busy bound for it: a hold let go
// well within the bound costs the save nothing.
TEST_F(ObjectStoreStackTest, SaveWaitsForAHoldLetGoWithinTheBound) {
    platform::ObjectStoreStack stack("Ledger", file);
    const auto context = stack.managedObjectContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->insertObject("Note", {{"text", "after a short hold"}}));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The hold is let go a fifth of the bound after the save has met it.
    std::thread releaser([other] {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(platform::ObjectStoreCoordinator::kBusyBoundMilliseconds / 5));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    const bool saved = stack.saveContext();
    releaser.join();
    EXPECT_TRUE(saved) << (stack.lastError() ? stack.lastError()->description : std::string());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(storedRows(), 1);
}
