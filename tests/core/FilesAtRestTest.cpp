// test-labels: threads
// Everything the app keeps on disk is private to its user: in a fresh home, with a umask
// that would let every file be read and written by anyone, each folder comes out 0700 and
// each file 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/DiskImageCache.h"
#include "core/ObjectCache.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"

namespace {

namespace fs = std::filesystem;
using platform::Bytes;

unsigned modeOf(const fs::path& path) {
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

TEST(FilesAtRestTest, EverythingTheAppWritesInAFreshHomeIsPrivate) {
    const char* base = std::getenv("MORVANTA_HOME");
    ASSERT_NE(base, nullptr);
    const fs::path home = fs::path(base) / ("fresh-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ASSERT_EQ(::setenv("MORVANTA_HOME", home.c_str(), 1), 0);
    const mode_t previousMask = ::umask(0);

    platform::UserDefaults::standard().setString("login.username", "op");

    auto objects = pos::ObjectCache::globalCache();
    objects->setData(Bytes{1, 2, 3}, "blob");
    const fs::path outside = fs::path(base) / ("source-" + std::to_string(::getpid()));
    std::ofstream(outside) << "copied";
    fs::permissions(outside, fs::perms::all);  // the copy must not take the source's mode
    objects->copyFilePath(outside, "copy");
    objects->setPlist(platform::PropertyList(3), "plist");

    auto images = pos::DiskImageCache::sharedImageCache();
    auto image = platform::Image::fromPixels(1, 1, {255, 0, 0, 255});
    ASSERT_NE(image, nullptr);
    images->storeImage(image, Bytes{0xFF, 0xD8, 0xFF}, "http://example.test/a.jpg", true);

    const fs::path index = platform::Paths::caches() / "ObjectCache" / pos::ObjectCache::kIndexFileName;
    auto written = [&] {
        return fs::exists(index) && objects->hasCacheForKey("blob") && objects->hasCacheForKey("copy") &&
               objects->hasCacheForKey("plist");
    };
    ASSERT_TRUE(platform::RunLoop::main()->runUntil(written, platform::seconds(20)));
    ASSERT_TRUE(images->waitForPendingWork(platform::seconds(20)));
    ASSERT_TRUE(fs::exists(images->cachePathForKey("http://example.test/a.jpg")));
    ::umask(previousMask);

    std::vector<fs::path> files;
    EXPECT_EQ(modeOf(home), platform::Paths::kPrivateDirectoryMode);
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        const unsigned expected = entry.is_directory() ? platform::Paths::kPrivateDirectoryMode
                                                       : platform::Paths::kPrivateFileMode;
        EXPECT_EQ(modeOf(entry.path()), expected) << entry.path();
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(home));
    }
    // The defaults, their journal and their written mark, the index, three cached objects and one
    // image: nothing was left out.
    EXPECT_EQ(files.size(), 8u);
    for (const auto& file : files) EXPECT_EQ(file.string().find("%tmp"), std::string::npos) << file;
}

}  // namespace
