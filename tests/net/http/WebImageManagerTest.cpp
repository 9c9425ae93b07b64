// test-labels: threads
// Image download and cache: one download shared by the receivers of a URL, cancellation,
// bytes that are not an image, failed connections, the memory and disk caches, and the
// image view that loads through them.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

#include "core/WebImageCodec.h"
#include "core/WebImageManager.h"
#include "core/WebImageView.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFileWriter.h"
#include "support/LoopbackServer.h"

using namespace pos;

namespace {

platform::Bytes pngBytes() {
    std::vector<uint8_t> rgba(4 * 4 * 4, 0xFF);
    return *platform::Image::fromPixels(4, 4, rgba)->pngData();
}

// A 6 x 4 picture, its left half red and its right half blue, as a file of that format.
platform::Bytes pictureFileBytes(platform::ImageFileType type, const std::string& name) {
    // Filling with FF sets the alpha of every pixel to opaque; the loop then writes only red,
    // green and blue. i % 6 is the column, so columns 0 to 2 become red and 3 to 5 blue.
    std::vector<uint8_t> rgba(6 * 4 * 4, 0xFF);
    for (size_t i = 0; i < 6 * 4; ++i) {
        const bool left = i % 6 < 3;
        rgba[i * 4] = left ? 0xFF : 0;
        rgba[i * 4 + 1] = 0;
        rgba[i * 4 + 2] = left ? 0 : 0xFF;
    }
    const auto path = platform::Paths::caches() / name;
    // The writer works on a path, so the picture takes a detour through a file. If it cannot be
    // written the result is empty, and the test that loads the picture fails on it.
    if (!platform::ImageFileWriter::write(*platform::Image::fromPixels(6, 4, rgba), path, type)) return {};
    std::ifstream in(path, std::ios::binary);
    return platform::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A picture the test server offers: its address, the content type it is sent with and the format
// it is written in.
struct ServedPicture {
    const char* path;
    const char* type;
    platform::ImageFileType format;
};
constexpr ServedPicture kServedPictures[] = {{"/picture.gif", "image/gif", platform::ImageFileType::GIF},
                                             {"/picture.bmp", "image/bmp", platform::ImageFileType::BMP},
                                             {"/picture.tif", "image/tiff", platform::ImageFileType::TIFF}};

// Counts its answers instead of only noting them, so a receiver that is answered twice, or with
// both outcomes, is noticed.
struct Receiver : WebImageManagerDelegate {
    int finished = 0;
    int failed = 0;
    ImagePtr image;
    void webImageManagerDidFinishWithImage(WebImageManager&, const ImagePtr& received) override {
        ++finished;
        image = received;
    }
    void webImageManagerDidFailWithImage(WebImageManager&, const ImagePtr&) override { ++failed; }
    bool answered() const { return finished + failed > 0; }
};

// Gives each test a server, a disk cache in its own directory and a manager on top of that cache.
// The server's handlers run on other threads, hence the atomic request counter, while the
// receivers are answered through the main run loop.
class WebImageManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache and the manager turn bytes into images and back through these two functions,
        // so they are installed before either is created.
        WebImageCodec::install([](const platform::Bytes& data) { return platform::Image::fromData(data); },
                               [](const platform::Image& image) { return image.pngData(); });
        png = pngBytes();
        server.server().Get("/logo.png", [this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            // Holds the answer back for 50 ms, which gives a second receiver time to join the
            // download, or to leave it, while it is still running.
            platform::Clock::sleepFor(platform::milliseconds(50));
            response.set_content(std::string(png.begin(), png.end()), "image/png");
        });
        server.server().Get("/not-an-image", [this](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.set_content("<html>", "text/html");
        });
        for (const auto& picture : kServedPictures) {
            // path + 1 skips the leading slash, so the file is called "servedpicture.gif". The
            // handler below captures the bytes by value, since this variable ends with the loop
            // round.
            const platform::Bytes bytes = pictureFileBytes(picture.format, std::string("served") + (picture.path + 1));
            server.server().Get(picture.path, [bytes, type = std::string(picture.type)](const httplib::Request&,
                                                                                          httplib::Response& response) {
                response.set_content(std::string(bytes.begin(), bytes.end()), type);
            });
        }
        server.start();
        // The counter is static because every test gets a new fixture object. The changing number
        // keeps a picture stored by one test from answering a request of the next.
        cache = DiskImageCache::create(platform::Paths::caches() / ("ImageCache-" + std::to_string(++counter)));
        manager = WebImageManager::create(cache);
    }
    // Writes still queued would otherwise run on past the test, up to the process's end.
    void TearDown() override { EXPECT_TRUE(cache->waitForPendingWork(std::chrono::seconds(10))); }
    // Returns false when 20 s pass without the condition coming true, so a lost answer fails the
    // ASSERT around it and does not hang the run.
    static bool runMainUntil(const std::function<bool()>& predicate) {
        return platform::RunLoop::main()->runUntil(predicate, std::chrono::seconds(20));
    }

    static inline int counter = 0;
    platform::Bytes png;
    std::atomic<int> requests{0};
    // Declared after png and requests, and so destroyed before them: its handlers use both. In the
    // same way the manager goes before the cache it was created with.
    testsupport::LoopbackServer server;
    std::shared_ptr<DiskImageCache> cache;
    std::shared_ptr<WebImageManager> manager;
};

}  // namespace

TEST_F(WebImageManagerTest, ReceiversOfOneURLShareOneDownloadAndTheCacheKeepsIt) {
    auto first = std::make_shared<Receiver>();
    auto second = std::make_shared<Receiver>();
    std::string url = server.url("/logo.png");
    manager->downloadWithURL(url, first);
    manager->downloadWithURL(url, second);
    ASSERT_TRUE(runMainUntil([&] { return first->answered() && second->answered(); }));
    EXPECT_EQ(requests, 1);
    ASSERT_TRUE(first->image);
    EXPECT_EQ(first->image->pixelWidth(), 4);
    // Both receivers hold the very same image object, so the bytes were decoded once for the two
    // of them.
    EXPECT_EQ(second->image, first->image);

    // The file is written in the background, so its existence can only be checked once the queue
    // is empty. Clearing the memory afterwards leaves the disk as the only source for the next
    // look-up.
    ASSERT_TRUE(cache->waitForPendingWork(std::chrono::seconds(10)));
    EXPECT_TRUE(std::filesystem::exists(cache->cachePathForKey(url)));
    cache->clearMemory();
    EXPECT_TRUE(manager->imageWithURL(url));  // from disk
    auto later = std::make_shared<Receiver>();
    manager->downloadWithURL(url, later);
    ASSERT_TRUE(runMainUntil([&] { return later->answered(); }));
    EXPECT_EQ(later->finished, 1);
    EXPECT_EQ(requests, 1);
}

TEST_F(WebImageManagerTest, CancellingOneReceiverLeavesTheDownloadForTheOther) {
    auto leaving = std::make_shared<Receiver>();
    auto staying = std::make_shared<Receiver>();
    std::string url = server.url("/logo.png");
    manager->downloadWithURL(url, leaving);
    manager->downloadWithURL(url, staying);
    // Waits until both receivers are registered with the manager, so the cancellation below meets
    // a running download. The next test covers the earlier moment, when the cache is still
    // looking.
    ASSERT_TRUE(runMainUntil([&] { return manager->waitingCount() == 2; }));
    manager->cancelForDelegate(leaving);
    ASSERT_TRUE(runMainUntil([&] { return staying->answered(); }));
    EXPECT_EQ(staying->finished, 1);
    EXPECT_FALSE(leaving->answered());
}

TEST_F(WebImageManagerTest, AReceiverWithdrawnWhileTheCacheLooksIsNeverAnswered) {
    std::string url = server.url("/logo.png");
    auto withdrawn = std::make_shared<Receiver>();
    auto staying = std::make_shared<Receiver>();
    manager->downloadWithURL(url, withdrawn);
    manager->cancelForDelegate(withdrawn);  // the disk look-up has not answered yet
    // Asks for the same URL straight after the cancellation: withdrawing one receiver must not
    // take with it a later request for that address.
    manager->downloadWithURL(url, staying);
    ASSERT_TRUE(runMainUntil([&] { return staying->answered(); }));
    EXPECT_FALSE(withdrawn->answered());
    EXPECT_EQ(manager->waitingCount(), 0u);

    // The same with the image already in memory, where the cache answers at once.
    manager->downloadWithURL(url, withdrawn);
    // No run loop turns between the call and this check, so the answer must have come from within
    // downloadWithURL itself. It also shows that an earlier cancellation does not shut a receiver
    // out for good.
    EXPECT_EQ(withdrawn->finished, 1);
}

TEST_F(WebImageManagerTest, BytesThatAreNotAnImageFailNowAndForEver) {
    auto receiver = std::make_shared<Receiver>();
    std::string url = server.url("/not-an-image");
    manager->downloadWithURL(url, receiver);
    ASSERT_TRUE(runMainUntil([&] { return receiver->answered(); }));
    EXPECT_EQ(receiver->failed, 1);
    // An answer that is no image marks the URL as failed, and later requests for it are refused on
    // the spot. A connection that fails does not mark it, as a later test shows.
    EXPECT_TRUE(manager->isFailedURL(url));
    auto again = std::make_shared<Receiver>();
    manager->downloadWithURL(url, again);
    EXPECT_EQ(again->failed, 1);  // at once, without a request
    EXPECT_EQ(requests, 1);
}

// Pictures the platform reads are shown whatever their format, and their addresses stay good.
TEST_F(WebImageManagerTest, GifBmpAndTiffAnswersLoad) {
    for (const auto& c : kServedPictures) {
        SCOPED_TRACE(c.path);
        auto receiver = std::make_shared<Receiver>();
        const std::string url = server.url(c.path);
        manager->downloadWithURL(url, receiver);
        ASSERT_TRUE(runMainUntil([&] { return receiver->answered(); }));
        EXPECT_EQ(receiver->finished, 1);
        EXPECT_FALSE(manager->isFailedURL(url));
        ASSERT_TRUE(receiver->image);
        EXPECT_EQ(receiver->image->pixelWidth(), 6);
        EXPECT_EQ(receiver->image->pixelHeight(), 4);
        // Columns 1 and 4 are the middle of each half, away from the seam between red and blue.
        // The limits of 200 and 60 leave room for small colour shifts from writing and reading the
        // format.
        const auto left = receiver->image->pixel(1, 2), right = receiver->image->pixel(4, 2);
        EXPECT_GT(left.r, 200);
        EXPECT_LT(left.b, 60);
        EXPECT_GT(right.b, 200);
        EXPECT_LT(right.r, 60);
    }
}

TEST_F(WebImageManagerTest, AFailedConnectionAnswersItsReceiversAndMayBeTriedAgain) {
    auto receiver = std::make_shared<Receiver>();
    // Nothing normally listens on port 1 of the loopback address, so the connection is refused
    // without any outside network.
    std::string url = "http://127.0.0.1:1/logo.png";
    manager->downloadWithURL(url, receiver);
    ASSERT_TRUE(runMainUntil([&] { return receiver->answered(); }));
    EXPECT_EQ(receiver->failed, 1);
    EXPECT_FALSE(manager->isFailedURL(url));
    EXPECT_EQ(manager->waitingCount(), 0u);
}

TEST_F(WebImageManagerTest, StoringRules) {
    auto image = platform::Image::fromData(png);
    cache->storeImage(image, "no-data");  // to disk without bytes: nothing at all
    EXPECT_FALSE(cache->imageFromKey("no-data", false));
    cache->storeImage(image, "memory-only", false);
    EXPECT_TRUE(cache->imageFromKey("memory-only", false));
    // Without this wait the missing file would prove nothing, since a write could still be queued.
    ASSERT_TRUE(cache->waitForPendingWork(std::chrono::seconds(5)));
    EXPECT_FALSE(std::filesystem::exists(cache->cachePathForKey("memory-only")));
    // With the encoded bytes passed along, the image reaches the disk as well, in contrast to the
    // first case.
    cache->storeImage(image, png, "both", true);
    ASSERT_TRUE(cache->waitForPendingWork(std::chrono::seconds(5)));
    EXPECT_TRUE(std::filesystem::exists(cache->cachePathForKey("both")));
    cache->removeImageForKey("both");
    EXPECT_FALSE(cache->imageFromKey("both"));
    // The file name is the MD5 of the key in hex, here the well-known digest of "abc". That keeps
    // the slashes of a URL out of the path, and a change to the naming would leave files already
    // stored unfound.
    EXPECT_EQ(cache->cachePathForKey("abc").filename(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(WebImageManagerTest, CleanDiskRemovesFilesAWeekOld) {
    auto old = cache->diskCachePath() / "old";
    auto fresh = cache->diskCachePath() / "fresh";
    std::ofstream(old) << "x";
    std::ofstream(fresh) << "y";
    // The limit is 7 * 86400 = 604800 s. The old file is exactly that age now and slightly past it
    // when cleanDisk runs; the other one has 60 s to spare, enough for a slow machine.
    auto weekAgo = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(7 * 86400);
    std::filesystem::last_write_time(old, weekAgo);
    std::filesystem::last_write_time(fresh, weekAgo + std::chrono::seconds(60));
    cache->cleanDisk();
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    cache->clearDisk();
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // clearDisk empties the directory but leaves it in place, so later images still have somewhere
    // to go.
    EXPECT_TRUE(std::filesystem::exists(cache->diskCachePath()));
}

// The will-terminate observer cleans the disk while writes may still be renaming their files: a
// file that vanishes between the listing and the look at its date must not end the process.
TEST_F(WebImageManagerTest, CleanDiskBesideFilesComingAndGoingNeverThrows) {
    constexpr int kFiles = 64;
    auto pathOf = [this](int i) { return cache->diskCachePath() / ("churn-" + std::to_string(i)); };
    for (int i = 0; i < kFiles; ++i) std::ofstream(pathOf(i)) << i;
    std::atomic<bool> cleaning{true};
    std::thread churn([&] {
        platform::Thread::beginCurrent("churn");
        for (int round = 0; cleaning; ++round) {
            auto path = pathOf(round % kFiles);
            // The error_code forms report a vanished file without throwing. An exception leaving
            // this thread's function would end the whole process.
            std::error_code code;
            std::filesystem::remove(path, code);
            std::ofstream(path.string() + ".tmp") << round;
            std::filesystem::rename(path.string() + ".tmp", path, code);
        }
    });
    int throws = 0;
    for (int call = 0; call < 300; ++call) {
        // Counted here and not let through: leaving the test with the thread still joinable would
        // call std::terminate, and the failure would never be reported.
        try {
            cache->cleanDisk();
        } catch (const std::exception&) {
            ++throws;
        }
    }
    // Must come before join(), because the thread's loop ends only on this flag.
    cleaning = false;
    churn.join();
    EXPECT_EQ(throws, 0);
}

TEST_F(WebImageManagerTest, ImageViewsShowTheImageOrHideAndDropTheirWaitingIndicator) {
    auto placeholder = platform::Image::fromPixels(1, 1, std::vector<uint8_t>(4, 0));
    auto framed = std::make_shared<WebImageView>(platform::Rect(0, 0, 80, 60), manager);
    auto plain = std::make_shared<WebImageView>(platform::Rect(0, 0, 40, 40), manager);
    auto broken = std::make_shared<WebImageView>(platform::Rect(0, 0, 40, 40), manager);
    auto withdrawn = std::make_shared<WebImageView>(platform::Rect(0, 0, 40, 40), manager);

    framed->setImageWithURL(server.url("/logo.png"), placeholder, true, true);
    // The placeholder and the indicator are there before the run loop has turned, so the view
    // shows them during the load. The indicator sits at 80 / 2 = 40 and 60 / 2 = 30, the middle of
    // the view.
    EXPECT_EQ(framed->image(), placeholder);
    ASSERT_EQ(framed->subviews().size(), 1u);
    auto indicator = std::dynamic_pointer_cast<platform::ActivityIndicatorView>(framed->subviews()[0]);
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->center().x, 40);
    EXPECT_EQ(indicator->center().y, 30);
    EXPECT_EQ(framed->layer()->borderWidth, 1.2);
    EXPECT_EQ(framed->layer()->cornerRadius, 3.0);
    EXPECT_TRUE(framed->clipsToBounds());
    EXPECT_EQ(plain->layer()->borderWidth, 0);

    plain->setImageWithURL(server.url("/logo.png"));
    withdrawn->setImageWithURL(server.url("/logo.png"));
    withdrawn->cancelCurrentImageLoad();
    broken->setImageWithURL(server.url("/not-an-image"), true, true);

    // The withdrawn view cannot be waited for, as nothing is to happen to it. It asked for the
    // same picture as the other two, so once they have theirs, its own would have come as well.
    ASSERT_TRUE(runMainUntil([&] { return framed->image() != placeholder && plain->image() && broken->isHidden(); }));
    EXPECT_EQ(requests, 2);  // one download per URL
    EXPECT_TRUE(framed->subviews().empty());
    EXPECT_FALSE(framed->isHidden());
    EXPECT_EQ(framed->image(), plain->image());
    // A failed load without a placeholder hides the view and removes its indicator. The withdrawn
    // view stays visible and empty, so a cancellation does not count as a failure.
    EXPECT_FALSE(broken->image());
    EXPECT_TRUE(broken->subviews().empty());
    EXPECT_FALSE(withdrawn->image());
    EXPECT_FALSE(withdrawn->isHidden());

    // No URL: the placeholder alone, and no load.
    broken->setImageWithURL("", placeholder);
    EXPECT_EQ(broken->image(), placeholder);
    EXPECT_EQ(manager->waitingCount(), 0u);
}
