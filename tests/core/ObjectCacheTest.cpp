// test-labels: threads
// The object cache: blobs with expiry, the merged index save, key order and keys that try
// to leave the cache folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/ObjectCache.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/FileSizeLimit.h"

using platform::Bytes;
using test::FileSizeLimit;
using pos::ObjectCache;
namespace fs = std::filesystem;

namespace {

class ObjectCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = platform::Paths::caches() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        dir_ = root_ / "ObjectCache";
        cache_ = ObjectCache::cacheWithDirectory(dir_);
    }
    void TearDown() override {
        if (cache_) waitUntilIdle();
    }

    // Every pending write, removal and index save holds the cache: once it is gone, all are done.
    void waitUntilIdle() {
        std::weak_ptr<ObjectCache> weak = cache_;
        cache_.reset();
        ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return weak.expired(); }, platform::seconds(20)));
    }
    void reopen() {
        waitUntilIdle();
        cache_ = ObjectCache::cacheWithDirectory(dir_);
    }
    bool eventually(const std::function<bool()>& predicate) {
        return platform::RunLoop::main()->runUntil(predicate, platform::seconds(10));
    }
    std::optional<platform::PropertyList> index() {
        return platform::PropertyList::readFromFile(dir_ / ObjectCache::kIndexFileName);
    }

    fs::path root_;
    fs::path dir_;
    std::shared_ptr<ObjectCache> cache_;
};

TEST_F(ObjectCacheTest, StoresAndReadsBackBlobsStringsAndPropertyLists) {
    EXPECT_DOUBLE_EQ(cache_->defaultTimeoutInterval(), 86400);
    const double before = platform::Date::now().timeIntervalSince1970();
    cache_->setData(Bytes{1, 2, 3}, "blob");
    cache_->setString("你好", "text", 60);
    const platform::PropertyList plist(platform::PropertyList::Dictionary{{"n", platform::PropertyList(3)}});
    cache_->setPlist(plist, "plist");

    ASSERT_TRUE(eventually([&] { return cache_->hasCacheForKey("blob") && cache_->hasCacheForKey("plist"); }));
    ASSERT_TRUE(eventually([&] { return cache_->hasCacheForKey("text"); }));
    EXPECT_EQ(cache_->dataForKey("blob"), (Bytes{1, 2, 3}));
    EXPECT_EQ(cache_->stringForKey("text"), "你好");
    EXPECT_EQ(cache_->plistForKey("plist"), plist);
    EXPECT_NEAR(cache_->dateForKey("blob")->timeIntervalSince1970(), before + 86400, 5);
    EXPECT_NEAR(cache_->dateForKey("text")->timeIntervalSince1970(), before + 60, 5);
    EXPECT_EQ(cache_->allKeys(), (std::vector<std::string>{"blob", "plist", "text"}));
    EXPECT_EQ(cache_->dataForKey("missing"), std::nullopt);

    reopen();  // the index was saved and is read again
    EXPECT_EQ(cache_->stringForKey("text"), "你好");
    EXPECT_EQ(cache_->frozenCacheInfo().size(), 3u);
}

TEST_F(ObjectCacheTest, NoTimeoutMeansNoEntryAlthoughTheFileIsWritten) {
    cache_->setData(Bytes{9}, "zero", 0);
    cache_->setData(Bytes{9}, "negative", -5);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "zero") && fs::exists(dir_ / "negative"); }));
    EXPECT_FALSE(cache_->hasCacheForKey("zero"));
    EXPECT_EQ(cache_->dataForKey("negative"), std::nullopt);
    EXPECT_EQ(cache_->dateForKey("zero"), std::nullopt);
}

TEST_F(ObjectCacheTest, ExpiredKeysAreAbsentAndDeletedAtTheNextStart) {
    cache_->setData(Bytes{1}, "short", 0.3);
    cache_->setData(Bytes{2}, "long");
    // The short entry may expire before a loaded machine has written it, so the test waits for the
    // write and the expiry, not for a sight of the entry inside its 0.3 s.
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "short") && fs::exists(dir_ / "long"); }));
    ASSERT_TRUE(eventually([&] { return !cache_->hasCacheForKey("short"); }));
    EXPECT_TRUE(cache_->hasCacheForKey("long"));
    EXPECT_EQ(cache_->dataForKey("short"), std::nullopt);
    EXPECT_TRUE(cache_->dateForKey("short"));  // still indexed until the next start
    reopen();
    EXPECT_FALSE(fs::exists(dir_ / "short"));
    EXPECT_EQ(cache_->dateForKey("short"), std::nullopt);
    EXPECT_EQ(cache_->dataForKey("long"), (Bytes{2}));
}

TEST_F(ObjectCacheTest, ManyStoresWithinHalfASecondMakeOneIndexWrite) {
    constexpr int kKeys = 30;
    for (int i = 0; i < kKeys; ++i) cache_->setString("v", "key" + std::to_string(i));
    // The first index that appears already holds every key: the changes were saved together.
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / ObjectCache::kIndexFileName); }));
    auto first = index();
    ASSERT_TRUE(first && first->dictionary());
    EXPECT_EQ(first->dictionary()->size(), size_t(kKeys));
    waitUntilIdle();
    EXPECT_EQ(index()->dictionary()->size(), size_t(kKeys));
}

// A later set is never lost to an earlier removal of the same key, however long the first write takes.
TEST_F(ObjectCacheTest, OperationsOnOneKeyKeepTheirOrder) {
    const Bytes large(4 << 20, 0x55);
    for (int i = 0; i < 6; ++i) {
        const std::string key = "k" + std::to_string(i);
        cache_->setData(large, key);
        cache_->removeCacheForKey(key);
        cache_->setString("new", key);
    }
    cache_->setString("gone", "removed");
    cache_->removeCacheForKey("removed");
    reopen();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cache_->stringForKey("k" + std::to_string(i)), "new") << i;
    EXPECT_FALSE(fs::exists(dir_ / "removed"));
    EXPECT_FALSE(cache_->hasCacheForKey("removed"));
}

TEST_F(ObjectCacheTest, AKeyReadersHaveSeenNeverVanishesWhileOtherKeysAreStored) {
    // One thread stores keys while this one reads the key list over and over.
    constexpr int kKeys = 2000;
    std::atomic<bool> written{false};
    std::thread writer([cache = cache_, &written] {
        for (int i = 0; i < kKeys; ++i) cache->setData(Bytes{static_cast<uint8_t>(i)}, "key" + std::to_string(i));
        written = true;
    });
    std::set<std::string> seen;
    std::string vanished;
    // Reads while the writer stores, then once more after its last key: the test waits for the
    // work, however slow the machine, and CTest's limit bounds it.
    for (bool last = false; vanished.empty() && !last;) {
        last = written.load();
        const auto keys = cache_->allKeys();
        const std::set<std::string> now(keys.begin(), keys.end());
        for (const auto& key : seen) {
            if (!now.count(key)) vanished = key;
        }
        seen.insert(now.begin(), now.end());
    }
    writer.join();
    EXPECT_EQ(vanished, "");
    EXPECT_EQ(seen.size(), static_cast<size_t>(kKeys));
}

TEST_F(ObjectCacheTest, KeysNeverReachOutsideTheCacheFolder) {
    const std::vector<std::string> keys = {"../x", "../../escape", "a/b", "a%2Fb", "/abs", ".", "..",
                                           "..%2F", "plain.txt", "https://host/a?b=1&c=<2>"};
    for (const auto& key : keys) cache_->setString("value of " + key, key);
    const fs::path source = root_ / "source.bin";
    { std::ofstream(source) << "copied"; }
    cache_->copyFilePath(source, "../copied");
    cache_->copyFilePath(source, ObjectCache::kIndexFileName);  // refused: would replace the index
    cache_->setString("nope", ObjectCache::kIndexFileName);
    // Keys the index cannot hold are refused rather than making the index unreadable.
    for (const std::string& refused : {std::string(""), std::string("nu\0l", 4), std::string("bell\x07"),
                                      std::string("\xff\xfe")})
        cache_->setString("nope", refused);
    reopen();
    EXPECT_EQ(cache_->allKeys().size(), keys.size() + 1);

    for (const auto& entry : fs::directory_iterator(root_))
        EXPECT_TRUE(entry.path() == dir_ || entry.path() == source) << entry.path();
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    for (const auto& key : keys) EXPECT_EQ(cache_->stringForKey(key), "value of " + key) << key;
    EXPECT_EQ(cache_->stringForKey("../copied"), "copied");
    EXPECT_FALSE(fs::exists(root_ / "copied"));
    EXPECT_EQ(cache_->fileNameForKey("plain.txt"), "plain.txt");  // ordinary keys keep their name
    ASSERT_TRUE(index());  // still the index, not a blob
    EXPECT_EQ(cache_->dateForKey(ObjectCache::kIndexFileName), std::nullopt);
    cache_->removeCacheForKey(ObjectCache::kIndexFileName);
    cache_->removeCacheForKey("../x");
    reopen();
    EXPECT_TRUE(fs::exists(dir_ / ObjectCache::kIndexFileName));
    EXPECT_FALSE(cache_->hasCacheForKey("../x"));
    EXPECT_EQ(cache_->stringForKey("a/b"), "value of a/b");
}

// Setting an expiry directly goes through the same key check as storing: a key the index
// cannot hold would make the whole index unreadable at the next start, and an expired entry
// for the index's own name or the empty key would make that start delete the index or the folder.
TEST_F(ObjectCacheTest, ExpiriesForRefusedKeysAreIgnored) {
    cache_->setString("kept", "good");
    for (const std::string& refused : {std::string(""), std::string(ObjectCache::kIndexFileName),
                                      std::string("bell\x07"), std::string("\xff\xfe")}) {
        cache_->setCacheTimeoutInterval(0.05, refused);
        EXPECT_EQ(cache_->dateForKey(refused), std::nullopt) << refused;
    }
    reopen();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past every short expiry
    reopen();
    EXPECT_EQ(cache_->allKeys(), std::vector<std::string>{"good"});
    EXPECT_EQ(cache_->stringForKey("good"), "kept");
    EXPECT_TRUE(fs::exists(dir_ / ObjectCache::kIndexFileName));

    // An index written by someone else with such entries, long expired.
    waitUntilIdle();
    const platform::Date past(1000);
    platform::PropertyList::Dictionary entries{{"", platform::PropertyList(past)},
                                               {ObjectCache::kIndexFileName, platform::PropertyList(past)},
                                               {"good", platform::PropertyList(platform::Date::now().addingSeconds(60))}};
    ASSERT_TRUE(platform::PropertyList(entries).writeToFile(dir_ / ObjectCache::kIndexFileName));
    fs::remove(dir_ / "good");
    cache_ = ObjectCache::cacheWithDirectory(dir_);
    EXPECT_TRUE(fs::exists(dir_ / ObjectCache::kIndexFileName));
    EXPECT_EQ(cache_->allKeys(), std::vector<std::string>{"good"});
}

// An index that cannot be used as one starts an empty cache that works; entries that are not
// dates are dropped, the others kept.
TEST_F(ObjectCacheTest, AnUnusableIndexStartsEmpty) {
    waitUntilIdle();
    const auto later = platform::PropertyList(platform::Date::now().addingSeconds(60));
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
    } cases[] = {
        {"not XML", "\x01\x02garbage<", {}},
        {"empty file", "", {}},
        {"an array", "<plist version=\"1.0\"><array><string>a</string></array></plist>", {}},
        {"mixed values",
         std::string(platform::stringFromBytes(platform::PropertyList(platform::PropertyList::Dictionary{
             {"date", later}, {"text", platform::PropertyList("x")}, {"number", platform::PropertyList(3)}})
             .serialize())),
         {"date"}},
    };
    for (const auto& c : cases) {
        { std::ofstream(dir_ / ObjectCache::kIndexFileName, std::ios::binary) << c.text; }
        { std::ofstream(dir_ / "date") << "d"; }
        cache_ = ObjectCache::cacheWithDirectory(dir_);
        EXPECT_EQ(cache_->allKeys(), c.keys) << c.name;
        cache_->setString("works", "new");
        EXPECT_TRUE(eventually([&] { return cache_->stringForKey("new") == "works"; })) << c.name;
        waitUntilIdle();
    }
}

// Blobs that cannot be written whole (here: the file-size limit, as a full disk would) leave
// no temporary files behind, and the blob already stored under the key stays whole.
TEST_F(ObjectCacheTest, AFailedBlobWriteLeavesNothingBehind) {
    cache_->setString("old", "kept");
    reopen();
    ASSERT_EQ(cache_->stringForKey("kept"), "old");
    const Bytes large(1 << 16, 0x42);

    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        cache_->setData(large, "kept");
        cache_->setData(large, "new");
        waitUntilIdle();  // both writes and the (small) index save are done
    }

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"kept", ObjectCache::kIndexFileName}));
    cache_ = ObjectCache::cacheWithDirectory(dir_);
    EXPECT_EQ(cache_->stringForKey("kept"), "old");
    EXPECT_FALSE(cache_->hasCacheForKey("new"));
}

TEST_F(ObjectCacheTest, ClearCacheDeletesEveryBlobAndEmptiesTheIndex) {
    cache_->setString("1", "one");
    cache_->setString("2", "two");
    cache_->clearCache();
    EXPECT_TRUE(cache_->allKeys().empty());
    reopen();
    EXPECT_TRUE(cache_->allKeys().empty());
    EXPECT_FALSE(fs::exists(dir_ / "one"));
    EXPECT_FALSE(fs::exists(dir_ / "two"));
    EXPECT_TRUE(index()->dictionary()->empty());
}

// A small image whose pixels all differ, with a transparent corner.
std::shared_ptr<platform::Image> testImage() {
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                       10, 20, 30, 255, 0, 0, 0, 0, 200, 100, 50, 255};
    return platform::Image::fromPixels(3, 2, rgba);
}

TEST_F(ObjectCacheTest, ImagesRoundTripAndAreReadUntilTheirFileIsDeleted) {
    const auto image = testImage();
    ASSERT_TRUE(image);
    const double before = platform::Date::now().timeIntervalSince1970();
    cache_->setImage(image, "image");
    cache_->setImage(image, "short", 0.3);
    // "short" is written when its expiry is known and its file is there; on a busy machine it
    // may have expired already by then, so its presence is not asked as a live key.
    ASSERT_TRUE(eventually([&] {
        return cache_->hasCacheForKey("image") && cache_->dateForKey("short") &&
               fs::exists(dir_ / "short");
    }));
    EXPECT_NEAR(cache_->dateForKey("image")->timeIntervalSince1970(), before + 86400, 5);
    const auto back = cache_->imageForKey("image");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 3);
    EXPECT_EQ(back->pixelHeight(), 2);
    EXPECT_EQ(back->rgbaPixels(), image->rgbaPixels());

    // Past its expiry the key is absent as data, yet its image is still read from the file.
    ASSERT_TRUE(eventually([&] { return !cache_->hasCacheForKey("short"); }));
    EXPECT_EQ(cache_->dataForKey("short"), std::nullopt);
    ASSERT_TRUE(cache_->imageForKey("short"));
    EXPECT_EQ(cache_->imageForKey("short")->rgbaPixels(), image->rgbaPixels());
    reopen();  // the start deletes the expired file
    EXPECT_EQ(cache_->imageForKey("short"), nullptr);
    EXPECT_EQ(cache_->imageForKey("image")->rgbaPixels(), image->rgbaPixels());
}

// Nothing to write means nothing stored: no blob, and no expiry that would name a missing file.
TEST_F(ObjectCacheTest, ANullImageStoresNothing) {
    cache_->setImage(testImage(), "kept");
    cache_->setImage(nullptr, "none");
    cache_->setImage(nullptr, "kept", 60);  // the stored image and its expiry stay
    reopen();
    EXPECT_EQ(cache_->dateForKey("none"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    EXPECT_NEAR(cache_->dateForKey("kept")->timeIntervalSince1970(),
                platform::Date::now().timeIntervalSince1970() + 86400, 60);
    EXPECT_TRUE(cache_->imageForKey("kept"));
}

TEST_F(ObjectCacheTest, ObjectsRoundTripAsPropertyListsAndExpire) {
    using platform::PropertyList;
    const PropertyList object(PropertyList::Dictionary{
        {"name", PropertyList("收款 <&>")},
        {"amount", PropertyList(1LL << 40)},
        {"rate", PropertyList(0.5)},
        {"paid", PropertyList(true)},
        {"when", PropertyList(platform::Date(1700000000))},
        {"bytes", PropertyList(Bytes{0, 1, 0xff})},
        {"items", PropertyList(PropertyList::Array{PropertyList("a"), PropertyList(PropertyList::Dictionary{})})},
    });
    const double before = platform::Date::now().timeIntervalSince1970();
    cache_->setObject(object, "object");
    cache_->setObject(PropertyList("brief"), "short", 0.3);
    cache_->setObject(object, "none", 0);
    ASSERT_TRUE(eventually([&] { return cache_->hasCacheForKey("object") && cache_->hasCacheForKey("short"); }));
    EXPECT_NEAR(cache_->dateForKey("object")->timeIntervalSince1970(), before + 86400, 5);
    EXPECT_EQ(cache_->objectForKey("object"), object);
    EXPECT_EQ(cache_->objectForKey("short"), PropertyList("brief"));
    // Kept in the binary form, which the property-list reader reads too.
    const auto blob = cache_->dataForKey("object");
    ASSERT_TRUE(blob);
    EXPECT_EQ(platform::stringFromBytes(Bytes(blob->begin(), blob->begin() + 8)), "bplist00");
    EXPECT_EQ(PropertyList::readFromFile(dir_ / "object"), object);

    ASSERT_TRUE(eventually([&] { return !cache_->hasCacheForKey("short"); }));
    EXPECT_EQ(cache_->objectForKey("short"), std::nullopt);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "none"); }));
    EXPECT_EQ(cache_->objectForKey("none"), std::nullopt);
    reopen();
    EXPECT_EQ(cache_->objectForKey("object"), object);
}

// A list an earlier release kept in the XML form still reads; one the binary form cannot hold
// as it is is not kept, and the key's older value is not answered in its place.
TEST_F(ObjectCacheTest, EarlierXmlBlobsReadAndUnwritableListsAreNotKept) {
    using platform::PropertyList;
    cache_->setData(platform::bytesFromString(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>name</key>
	<string>收款</string>
	<key>when</key>
	<date>2023-11-14T22:13:20Z</date>
	<key>list</key>
	<array><integer>-3</integer><true/></array>
</dict>
</plist>
)"),
                    "earlier");
    cache_->setPlist(PropertyList("kept"), "replaced");
    ASSERT_TRUE(eventually([&] { return cache_->hasCacheForKey("earlier") && cache_->hasCacheForKey("replaced"); }));
    EXPECT_EQ(cache_->plistForKey("earlier"),
              PropertyList(PropertyList::Dictionary{
                  {"name", PropertyList("收款")},
                  {"when", PropertyList(platform::Date(1700000000))},
                  {"list", PropertyList(PropertyList::Array{PropertyList(-3), PropertyList(true)})}}));
    EXPECT_EQ(cache_->objectForKey("replaced"), PropertyList("kept"));

    cache_->setObject(PropertyList(std::string("a\0b", 3)), "replaced");
    EXPECT_FALSE(cache_->hasCacheForKey("replaced"));
    ASSERT_TRUE(eventually([&] { return !fs::exists(dir_ / "replaced"); }));
    EXPECT_EQ(cache_->objectForKey("replaced"), std::nullopt);
}

// A blob that is not what the reader expects, cut short or damaged, is answered as nothing.
TEST_F(ObjectCacheTest, UnreadableBlobsAreAnsweredAsNothing) {
    const Bytes png = *testImage()->pngData();
    const Bytes plist = platform::PropertyList(platform::PropertyList::Dictionary{{"k", platform::PropertyList("v")}})
                            .serialize();
    Bytes damagedPng = png;
    for (size_t i = 16; i < damagedPng.size(); ++i) damagedPng[i] ^= 0x5a;  // header kept, chunks broken
    const struct {
        const char* name;
        Bytes blob;
    } cases[] = {
        {"empty", {}},
        {"text", platform::bytesFromString("not an image or a plist")},
        {"PNG cut short", Bytes(png.begin(), png.begin() + png.size() / 2)},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8)},
        {"damaged PNG", damagedPng},
        {"plist cut short", Bytes(plist.begin(), plist.begin() + plist.size() / 2)},
    };
    for (const auto& c : cases) cache_->setData(c.blob, c.name);
    for (const auto& c : cases) {
        ASSERT_TRUE(eventually([&] { return cache_->hasCacheForKey(c.name); })) << c.name;
        EXPECT_EQ(cache_->imageForKey(c.name), nullptr) << c.name;
        EXPECT_EQ(cache_->objectForKey(c.name), std::nullopt) << c.name;
    }
    // A plist is no image and an image no plist.
    cache_->setData(plist, "plist");
    cache_->setData(png, "png");
    ASSERT_TRUE(eventually([&] { return cache_->hasCacheForKey("plist") && cache_->hasCacheForKey("png"); }));
    EXPECT_EQ(cache_->imageForKey("plist"), nullptr);
    EXPECT_EQ(cache_->objectForKey("png"), std::nullopt);
    // Keys with no blob: missing, the index's own name (its file is there) and the empty key (the folder).
    EXPECT_EQ(cache_->imageForKey("missing"), nullptr);
    EXPECT_EQ(cache_->objectForKey("missing"), std::nullopt);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / ObjectCache::kIndexFileName); }));
    EXPECT_EQ(cache_->imageForKey(ObjectCache::kIndexFileName), nullptr);
    EXPECT_EQ(cache_->imageForKey(""), nullptr);
    EXPECT_EQ(cache_->objectForKey(ObjectCache::kIndexFileName), std::nullopt);
}

// The folder an earlier release kept under the process name goes; its neighbours stay.
TEST(ObjectCacheGlobalTest, StartingTheDefaultCacheDropsOnlyTheOldFolder) {
    const fs::path old = platform::Paths::caches() / program_invocation_short_name;
    fs::create_directories(old / "ObjectCache");
    { std::ofstream(old / "ObjectCache" / "blob") << "old"; }
    { std::ofstream(old / "neighbour") << "kept"; }
    auto cache = ObjectCache::create();
    EXPECT_FALSE(fs::exists(old / "ObjectCache"));
    EXPECT_TRUE(fs::exists(old / "neighbour"));
    EXPECT_EQ(cache->directory(), platform::Paths::caches() / "ObjectCache");
    fs::remove_all(old);
}

TEST(ObjectCacheGlobalTest, OneCacheInTheCachesFolder) {
    auto global = ObjectCache::globalCache();
    EXPECT_EQ(global, ObjectCache::currentCache());
    EXPECT_EQ(global->directory(), platform::Paths::caches() / "ObjectCache");
    EXPECT_TRUE(fs::is_directory(global->directory()));
}

}  // namespace
