/*
 * Checks where the app's folders and private files are placed, with which permissions, and how
 * named resources are found in a list of folders. The tests build real trees below a scratch
 * folder, point environment variables at them for the length of a scope, and compare the paths,
 * modes and contents that come back. scratch() itself reads MORVANTA_HOME, so tests call it before
 * they override that variable. The resource tests add folders to the shared Bundle::main() and do
 * not take them out again, so a file name used by one test must not be reused by another.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, clears) an environment variable for one test and restores it.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because the pointer from getenv may
    // no longer be valid after setenv or unsetenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    // Guards declared together are undone in reverse order. Two guards for the same variable would
    // therefore still end with the outermost old value.
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1); else ::unsetenv(name_.c_str());
    }
private:
    std::string name_;
    // Empty means the variable was not set at all, which is kept apart from a variable set to an
    // empty string, so that the destructor can restore either state.
    std::optional<std::string> old_;
};

// Returns an empty folder whose name carries the process id, so test processes running side by
// side do not share it. With MORVANTA_HOME set to /h and process id 42, scratch("paths") gives
// /h/scratch-paths-42. A second call with the same name in one process wipes the first folder, so
// callers need different names.
fs::path scratch(const std::string& name) {
    const char* home = std::getenv("MORVANTA_HOME");
    fs::path base = home ? fs::path(home) : fs::temp_directory_path();
    fs::path dir = base / ("scratch-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void writeFile(const fs::path& file, const std::string& text) {
    // An output stream does not create missing folders, so they must exist before the file is
    // opened.
    fs::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text can be read
    // back on the caller's next line. An existing file is replaced.
    std::ofstream(file, std::ios::binary) << text;
}

TEST(PathsTest, HomeComesFromTheEnvironmentInOrder) {
    const fs::path root = scratch("paths");
    // These strings must outlive the table below, which keeps only pointers into them.
    const std::string home = (root / "home").string(), xdg = (root / "xdg").string(), user = (root / "user").string();
    struct Case { const char* morvanta; const char* xdgData; const char* userHome; fs::path expected; };
    // MORVANTA_HOME is used as it stands, while the other two variables get a subfolder appended.
    // The lower-ranked variables stay set in the first rows, so a lookup in the wrong order would
    // return a different path.
    const Case cases[] = {
        {home.c_str(), xdg.c_str(), user.c_str(), root / "home"},
        {nullptr, xdg.c_str(), user.c_str(), root / "xdg" / "morvanta"},
        {"", xdg.c_str(), user.c_str(), root / "xdg" / "morvanta"},  // empty counts as unset
        {nullptr, nullptr, user.c_str(), root / "user" / ".local/share/morvanta"},
        {nullptr, "", user.c_str(), root / "user" / ".local/share/morvanta"},
    };
    for (const auto& c : cases) {
        // The guards live for one pass of the loop, so each row starts from the environment the
        // test began with.
        ScopedEnv a("MORVANTA_HOME", c.morvanta), b("XDG_DATA_HOME", c.xdgData), d("HOME", c.userHome);
        EXPECT_EQ(Paths::home(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
    }
}

TEST(PathsTest, FoldersAreCreatedOnDemandUnderTheHome) {
    // scratch() creates only the outer folder. The app folder below it is left missing, so the
    // test can see who creates it.
    const fs::path home = scratch("folders") / "app";
    ScopedEnv env("MORVANTA_HOME", home.c_str());
    EXPECT_FALSE(fs::exists(home));
    // Asked for before library(), so the missing home and Library folders have to be created on
    // the way to Caches.
    EXPECT_EQ(Paths::caches(), home / "Library" / "Caches");
    EXPECT_EQ(Paths::documents(), home / "Documents");
    EXPECT_EQ(Paths::library(), home / "Library");
    EXPECT_EQ(Paths::tmp(), home / "tmp");
    for (const char* sub : {"Library/Caches", "Documents", "tmp"}) EXPECT_TRUE(fs::is_directory(home / sub)) << sub;

    // Removed behind the app's back, a folder comes back on the next call.
    fs::remove_all(home / "Documents");
    EXPECT_TRUE(fs::is_directory(Paths::documents()));
}

// Without HOME the home comes from the password database, never from a shared temporary
// folder another local user could read.
TEST(PathsTest, WithoutHomeTheUsersEntryIsUsed) {
    const struct passwd* entry = ::getpwuid(::getuid());
    // Skips before the environment is touched, since without an entry there is no expected path to
    // compare with.
    if (entry == nullptr || entry->pw_dir == nullptr) GTEST_SKIP() << "no password entry for this user";
    ScopedEnv a("MORVANTA_HOME", nullptr), b("XDG_DATA_HOME", nullptr), d("HOME", nullptr);
    const fs::path home = Paths::home();
    EXPECT_EQ(home, fs::path(entry->pw_dir) / ".local/share/morvanta");
    // rfind with position 0 can match only at the very start and then returns 0. Any other result
    // means that the home does not begin with the temporary folder's path.
    EXPECT_NE(home.string().rfind(fs::temp_directory_path().string(), 0), 0u) << home;
}

// Uses lstat, so a link would be reported by its own mode and not its target's. The mask drops the
// file type and keeps the permission, set-id and sticky bits. A path that cannot be examined gives
// 0.
unsigned modeOf(const fs::path& path) {
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Sets the process's umask for one test: 0 lets a careless create come out world-writable.
class ScopedUmask {
public:
    // umask() installs the new mask and returns the previous one in a single call, which is why
    // the saved value comes from the same call.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
private:
    mode_t old_;
};

TEST(PathsTest, FoldersAndFilesAreCreatedPrivate) {
    ScopedUmask open(0);
    const fs::path home = scratch("private") / "app";
    ScopedEnv env("MORVANTA_HOME", home.c_str());
    // The braces call all three functions before the first check, so every folder exists when the
    // loop starts.
    for (const fs::path& dir : {Paths::caches(), Paths::documents(), Paths::tmp()}) {
        EXPECT_EQ(modeOf(dir), Paths::kPrivateDirectoryMode) << dir;
    }
    EXPECT_EQ(modeOf(home), Paths::kPrivateDirectoryMode);
    // Nobody asked for Library by name. It came into being as the parent of Caches, and such
    // parents must be private as well.
    EXPECT_EQ(modeOf(home / "Library"), Paths::kPrivateDirectoryMode);
    fs::permissions(home / "Documents", fs::perms::all);  // as an earlier release left it
    EXPECT_EQ(modeOf(Paths::documents()), Paths::kPrivateDirectoryMode);

    const fs::path file = home / "new" / "deeper" / "file.bin";
    // Neither new nor deeper exists yet, so the write has to create both on its way to the file.
    ASSERT_TRUE(Paths::writePrivateFile(file, std::string_view("first")));
    EXPECT_EQ(modeOf(file), Paths::kPrivateFileMode);
    EXPECT_EQ(modeOf(home / "new"), Paths::kPrivateDirectoryMode);

    // A file an earlier release left readable by all becomes private when it is rewritten.
    const fs::path old = home / "old.txt";
    writeFile(old, "old");
    fs::permissions(old, fs::perms::all);
    // The file now has mode 0777, so writing into it without changing the mode would leave it
    // open.
    ASSERT_TRUE(Paths::writePrivateFile(old, Bytes{'n', 'e', 'w'}, true));
    EXPECT_EQ(modeOf(old), Paths::kPrivateFileMode);
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

    const fs::path copy = home / "copy.txt";
    // A source that does not exist is reported as false.
    EXPECT_FALSE(Paths::copyPrivateFile(old.string() + "-missing", copy));
    fs::permissions(old, fs::perms::all);  // the copy never takes the source's mode
    ASSERT_TRUE(Paths::copyPrivateFile(old, copy));
    EXPECT_EQ(modeOf(copy), Paths::kPrivateFileMode);
    std::ifstream copied(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "new");
}

TEST(PathsTest, FailedWriteLeavesTheFileAndNoTemporary) {
    const fs::path dir = scratch("failed");
    writeFile(dir / "kept.txt", "kept");
    writeFile(dir / "plain", "a file where a folder should be");
    // The parent of the target is a regular file, so no folder can be made there and the write has
    // to fail.
    EXPECT_FALSE(Paths::writePrivateFile(dir / "plain" / "inner.txt", std::string_view("x")));
    fs::create_directory(dir / "kept.txt.d");
    // A folder in the file's place: the rename fails after the temporary was written.
    EXPECT_FALSE(Paths::writePrivateFile(dir / "kept.txt.d", std::string_view("x")));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // A directory listing has no fixed order, so the names are sorted before the comparison.
    // Exactly these three entries means that neither failed write left anything extra.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.txt", "kept.txt.d", "plain"}));
}

// A file opened for reading and writing in place: made private when new, closed to others
// when an earlier release left it open to them, its content kept, never reached through a link.
TEST(PathsTest, FileOpenedInPlaceIsPrivateAndNeverALink) {
    ScopedUmask open(0);
    const fs::path dir = scratch("in-place");
    const struct {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer. The folder is passed in for the case that needs a second file as the link's
        // target.
        void (*prepare)(const fs::path& file, const fs::path& dir);
        bool opens;
        bool created;
    } cases[] = {
        {"missing", [](const fs::path&, const fs::path&) {}, true, true},
        {"left open to others",
         [](const fs::path& file, const fs::path&) {
             writeFile(file, "kept");
             fs::permissions(file, fs::perms::all);
         },
         true, false},
        {"a link to another file",
         [](const fs::path& file, const fs::path& d) {
             writeFile(d / "target", "kept");
             fs::create_symlink(d / "target", file);
         },
         false, false},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied first, so that the journal of one case is not found by the next.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path file = dir / "journal";
        c.prepare(file, dir);
        // Starts as the opposite of the expected answer, so a call that opens the file but never
        // sets the flag is caught.
        bool created = !c.created;
        const int fd = Paths::openPrivateFile(file, created);
        EXPECT_EQ(fd >= 0, c.opens);
        // A refused case has no descriptor to inspect or close.
        if (fd < 0) continue;
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(modeOf(file), Paths::kPrivateFileMode);
        char first = 0;
        // Reading one byte at offset 0 returns 0 for a new, empty file and 1 for the file holding
        // "kept", so a file truncated on opening would fail here.
        EXPECT_EQ(::pread(fd, &first, 1, 0), c.created ? 0 : 1);
        ::close(fd);
        EXPECT_TRUE(Paths::syncFolder(dir));
    }
    EXPECT_FALSE(Paths::syncFolder(dir / "missing"));
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, which keeps the trees of the resource tests
        // apart.
        root_ = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path root_;
};

TEST_F(BundleTest, FindsByNameAndTypeAlsoInSubfolders) {
    const fs::path dir = root_ / "res";
    writeFile(dir / "test_product_prefix_kms.cer", "cert");
    writeFile(dir / "keys" / "deep" / "host.pem", "pem");
    writeFile(dir / "config.json", "{}");
    writeFile(dir / "noext", "plain");
    Bundle::main().addResourceDirectory(dir);

    struct Case { const char* name; const char* type; std::optional<fs::path> expected; };
    // The type may be given with or without its dot, or be left empty with the extension in the
    // name. A name may also carry a path below the folder: both "host" and "keys/deep/host" lead
    // to the same file.
    const Case cases[] = {
        {"test_product_prefix_kms", "cer", dir / "test_product_prefix_kms.cer"},
        {"test_product_prefix_kms.cer", "", dir / "test_product_prefix_kms.cer"},
        {"test_product_prefix_kms", ".cer", dir / "test_product_prefix_kms.cer"},
        {"host", "pem", dir / "keys" / "deep" / "host.pem"},
        {"keys/deep/host", "pem", dir / "keys" / "deep" / "host.pem"},
        {"noext", "", dir / "noext"},
        {"config", "json", dir / "config.json"},
        {"test_product_prefix_kms", "pem", std::nullopt},
        {"test_product_prefix", "cer", std::nullopt},  // no prefix matching
        {"keys", "", std::nullopt},                    // a folder is not a resource
        {"", "", std::nullopt},
        {"missing-fdata-resource", "bin", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bundle::main().pathForResource(c.name, c.type), c.expected) << c.name << " . " << c.type;

    EXPECT_EQ(Bundle::main().dataForResource("host", "pem"), bytesFromString("pem"));
    // A missing resource gives no value, which callers can tell from a resource that is empty.
    EXPECT_EQ(Bundle::main().dataForResource("missing-fdata-resource", "bin"), std::nullopt);
}

TEST_F(BundleTest, NamesNeverLeaveTheResourceFolders) {
    // This file really exists beside the resource folder, so the refusals below cannot be
    // explained by a missing file.
    writeFile(root_ / "secret.txt", "outside");
    const fs::path dir = root_ / "res";
    writeFile(dir / "inside.txt", "inside");
    Bundle::main().addResourceDirectory(dir);
    // Joined to res as text, the relative names lead to secret.txt one level up. The last name is
    // absolute, and joining an absolute path with the / operator of std::filesystem discards the
    // folder on its left.
    for (const std::string& name : std::vector<std::string>{"../secret", "./../secret", "sub/../../secret",
                                                            (root_ / "secret").string()})
        EXPECT_EQ(Bundle::main().pathForResource(name, "txt"), std::nullopt) << name;
    // Shows that the folder is being searched at all, without which the refusals would prove
    // nothing.
    EXPECT_TRUE(Bundle::main().pathForResource("inside", "txt").has_value());
}

TEST_F(BundleTest, EarlierFoldersWinAndTheirOwnFilesBeforeSubfolders) {
    const fs::path first = root_ / "first", second = root_ / "second", env = root_ / "env";
    // This copy lies at the top of the second folder, the other in a subfolder of the first.
    // Folder order has to outweigh depth.
    writeFile(second / "shared-fdata.txt", "second");
    writeFile(first / "z" / "shared-fdata.txt", "first, in a subfolder");
    // The copy in a/b is expected to win over the one in b although it lies deeper, so depth does
    // not decide between subfolders.
    writeFile(first / "a" / "b" / "nested-fdata.txt", "a/b");
    writeFile(first / "b" / "nested-fdata.txt", "b");
    writeFile(first / "own-fdata.txt", "own");
    writeFile(first / "sub" / "own-fdata.txt", "sub");
    writeFile(env / "env-fdata.txt", "env");
    writeFile(second / "env-fdata.txt", "added");

    Bundle::main().addResourceDirectory(first);
    Bundle::main().addResourceDirectory(second);
    EXPECT_EQ(Bundle::main().dataForResource("shared-fdata", "txt"), bytesFromString("first, in a subfolder"));
    EXPECT_EQ(Bundle::main().dataForResource("own-fdata", "txt"), bytesFromString("own"));
    // Among subfolders the answer does not depend on the listing order.
    EXPECT_EQ(Bundle::main().dataForResource("nested-fdata", "txt"), bytesFromString("a/b"));

    // Added folders come before MORVANTA_RESOURCES, which comes before the built-in ones.
    ScopedEnv resources("MORVANTA_RESOURCES", env.c_str());
    // Bundle::main() was already searched before the variable was set, so finding env in this list
    // shows that the variable is not read just once at the start.
    auto dirs = Bundle::main().resourceDirectories();
    // Gives a folder's position, or the size of the list when it is absent. The last of the three
    // comparisons therefore also proves that all of the folders are listed.
    auto at = [&](const fs::path& p) { return std::find(dirs.begin(), dirs.end(), p) - dirs.begin(); };
    EXPECT_LT(at(first), at(second));
    EXPECT_LT(at(second), at(env));
    EXPECT_LT(at(env), static_cast<long>(dirs.size()));
    EXPECT_EQ(Bundle::main().dataForResource("env-fdata", "txt"), bytesFromString("added"));
    // With the copy in second gone, the lookup has to move on to env, even though it answered from
    // second a moment ago.
    fs::remove(second / "env-fdata.txt");
    EXPECT_EQ(Bundle::main().dataForResource("env-fdata", "txt"), bytesFromString("env"));

    // A file found in a subfolder that has since gone gives way to the next one there.
    fs::remove(first / "a" / "b" / "nested-fdata.txt");
    EXPECT_EQ(Bundle::main().dataForResource("nested-fdata", "txt"), bytesFromString("b"));
    fs::remove(first / "b" / "nested-fdata.txt");
    EXPECT_EQ(Bundle::main().dataForResource("nested-fdata", "txt"), std::nullopt);
}

TEST_F(BundleTest, DefaultFoldersIncludeTheSourceResources) {
    auto dirs = Bundle::main().resourceDirectories();
    // Must stop the test on failure, because the index size() - 2 below would wrap around on a
    // shorter list.
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_EQ(dirs[dirs.size() - 2].filename(), "resources");
    EXPECT_EQ(dirs.back().filename(), "resources");
    // Both default folders have the same last name, so only the full paths can show that they are
    // two different places.
    EXPECT_NE(dirs[dirs.size() - 2], dirs.back());
}

TEST_F(BundleTest, UnreadableOrVanishedFoldersAreSkipped) {
    // Added ahead of the real folder, so the search meets the missing one first and has to carry
    // on past it.
    Bundle::main().addResourceDirectory(root_ / "does-not-exist");
    const fs::path dir = root_ / "res";
    writeFile(dir / "after-missing-fdata.txt", "ok");
    Bundle::main().addResourceDirectory(dir);
    EXPECT_EQ(Bundle::main().dataForResource("after-missing-fdata", "txt"), bytesFromString("ok"));
}

}  // namespace
}  // namespace platform
