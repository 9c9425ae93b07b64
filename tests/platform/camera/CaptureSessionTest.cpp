/*
 * Exercises the camera stack with generated pictures instead of a real device. A camera's feed
 * supplies images, the session films them at its preset, and the output hands frames to a delegate
 * on a dispatch queue. FrameSink is that delegate: it stores frames and can block, which lets a
 * test decide when the delegate counts as busy. Since frames arrive on another queue, tests poll
 * under the main run loop, and they detach the delegate before the sink goes out of scope. The
 * remaining tests cover notifications, access errors, feed folders and device modes.
 */
#include "platform/camera/CaptureSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/Paths.h"
#include <condition_variable>
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;

namespace {

// Builds an opaque picture of one colour, four bytes per pixel, so that any sampled pixel has a
// known value even after scaling.
std::shared_ptr<Image> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // The cast comes first so that the whole product is computed as size_t and not as int.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    return Image::fromPixels(w, h, rgba);
}

// Keeps the frames it is handed; can hold the queue until released.
class FrameSink : public CaptureVideoDataOutputDelegate {
public:
    // Stores the frame first and blocks afterwards, so count() already includes a frame whose
    // callback is still being held.
    void captureOutputDidOutputSampleBuffer(CaptureVideoDataOutput&, const SampleBuffer& sample) override {
        {
            std::lock_guard lock(mutex);
            frames.push_back(sample.imageBuffer);
        }
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, so count() and release() can run from the test's thread
        // meanwhile. The condition is tested first, so a sink that is not holding returns at once.
        gate.wait(lock, [&] { return !holding; });
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Changes the flag under the mutex so the waiting callback cannot miss it between its test and
    // its sleep, then wakes it after unlocking.
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        gate.notify_all();
    }
    std::mutex mutex;
    std::condition_variable gate;
    // Set it before the sink is attached, as LateFramesAreDroppedWhileTheDelegateIsBusy does; from
    // then on only release() should change it, since the callback reads it on another thread.
    bool holding = false;
    std::vector<std::shared_ptr<PixelBuffer>> frames;
};

// The environment is shared by the whole process, so it is reset on both sides of each test.
// Otherwise denied access or an empty device list would carry over into the next one.
class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override { CaptureEnvironment::shared().reset(); }
    void TearDown() override { CaptureEnvironment::shared().reset(); }
};

TEST_F(CaptureSessionTest, FeedIsFilmedAsVideoRangeFramesOfThePreset) {
    auto camera = CaptureEnvironment::shared().defaultVideoDevice();
    ASSERT_TRUE(camera);
    // The pictures are 320 by 240 and the preset is 640 by 480, so the frame sizes below must come
    // from the preset and not from the feed.
    camera->setFeed({solid(320, 240, 255, 255, 255), solid(320, 240, 0, 0, 0)});
    camera->setFrameRate(30);
    auto session = CaptureSession::create();
    session->setSessionPreset(CaptureSession::Preset640x480);
    session->addInput(CaptureDeviceInput::create(camera));
    auto output = CaptureVideoDataOutput::create();
    FrameSink sink;
    output->setSampleBufferDelegate(&sink, DispatchQueue::serial("FrameSinkTest"));
    session->addOutput(output);
    session->startRunning();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return sink.count() >= 2; }, seconds(10)));
    session->stopRunning();
    // The output holds a plain pointer to the sink, and the sink, declared later, is destroyed
    // first; so the delegate is removed here.
    output->setSampleBufferDelegate(nullptr, nullptr);

    std::lock_guard lock(sink.mutex);
    // Frames follow the feed's order: the first picture is white, the second black.
    auto white = sink.frames[0], black = sink.frames[1];
    EXPECT_EQ(white->pixelFormatType(), PixelBuffer::kFormat420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(white->width(), 640);
    EXPECT_EQ(white->heightOfPlane(0), 480);
    // In 4:2:0 the colour plane has half the resolution each way: 320 pairs of Cb and Cr at two
    // bytes a pair give 640 bytes a row, and 480 / 2 gives 240 rows.
    EXPECT_EQ(white->bytesPerRowOfPlane(1), 640u);
    EXPECT_EQ(white->heightOfPlane(1), 240);
    EXPECT_EQ(white->baseAddressOfPlane(0), nullptr) << "bytes are readable only while locked";
    ASSERT_TRUE(white->lockBaseAddress());
    ASSERT_TRUE(black->lockBaseAddress());
    // Video range puts luma between 16 for black and 235 for white; full range would give 0 and
    // 255.
    EXPECT_EQ(white->baseAddressOfPlane(0)[1000], 235);
    EXPECT_EQ(black->baseAddressOfPlane(0)[1000], 16);
    // White has no colour, so its chroma sits at the midpoint, 128.
    EXPECT_EQ(white->baseAddressOfPlane(1)[0], 128);
    white->unlockBaseAddress();
    black->unlockBaseAddress();
}

// A frame that arrives while the delegate still holds the previous one is dropped, not queued.
TEST_F(CaptureSessionTest, LateFramesAreDroppedWhileTheDelegateIsBusy) {
    auto output = CaptureVideoDataOutput::create();
    FrameSink sink;
    // No other thread knows the sink yet, so this can be set without its mutex.
    sink.holding = true;
    output->setSampleBufferDelegate(&sink, DispatchQueue::serial("BusySinkTest"));
    auto frame = PixelBuffer::fromImage(*solid(4, 4, 1, 2, 3), 4, 4);
    EXPECT_TRUE(output->deliver({1, true, true, frame}));
    // Once the frame is counted the callback has begun and is blocked at the gate, so the output
    // is certainly busy for the next two deliveries.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return sink.count() == 1; }, seconds(10)));
    EXPECT_FALSE(output->deliver({1, true, true, frame}));
    EXPECT_FALSE(output->deliver({1, true, true, frame}));
    // Checked before the release because the polling below may itself be refused, which could
    // raise the counter further.
    EXPECT_EQ(output->droppedFrames(), 2u);
    sink.release();
    // The callback needs a moment to return after the release, so delivery is retried until one is
    // accepted. The loop then stops, which leaves exactly one more frame to arrive.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return output->deliver({1, true, true, frame}); }, seconds(10)));
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return sink.count() == 2; }, seconds(10)));
    output->setSampleBufferDelegate(nullptr, nullptr);
}

TEST_F(CaptureSessionTest, NotificationsTellStartInterruptionErrorAndStop) {
    auto session = CaptureSession::create();
    // Collects the notifications in the order they are posted, one string for each.
    std::vector<std::string> seen;
    auto& center = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::Token> tokens;
    for (const char* name :
         {CaptureSession::didStartRunningNotification, CaptureSession::didStopRunningNotification,
          CaptureSession::wasInterruptedNotification, CaptureSession::interruptionEndedNotification,
          CaptureSession::runtimeErrorNotification})
        tokens.push_back(center.addObserver(
            name, nullptr,
            [&seen](const Notification& n) {
                // An entry is the notification's name, followed by a colon and the error's
                // description if there is one, so a single string comparison checks both.
                std::string entry = n.name;
                if (auto it = n.userInfo.find(CaptureSession::errorKey); it != n.userInfo.end())
                    entry += ":" + std::any_cast<Error>(it->second).description;
                seen.push_back(entry);
            },
            session.get()));
    session->startRunning();
    // Starting a running session must not post again: expected has one start entry before the
    // interruption.
    session->startRunning();
    session->interrupt();
    session->endInterruption();
    // An error ends the running state and posts only the runtime error, with no stop notification
    // beside it.
    session->failWithError(Error{"AVFoundationErrorDomain", -11819, "media services were reset", {}});
    EXPECT_FALSE(session->isRunning());
    // The session has already ended, so this stop must stay silent. The only stop entry comes from
    // the last call, after the restart.
    session->stopRunning();
    session->startRunning();
    session->stopRunning();
    // The observers refer to the local vector, so they have to be gone from the shared center
    // before the test returns.
    for (auto token : tokens)
        center.removeObserver(token);
    const std::vector<std::string> expected = {
        CaptureSession::didStartRunningNotification,
        CaptureSession::wasInterruptedNotification,
        CaptureSession::interruptionEndedNotification,
        std::string(CaptureSession::runtimeErrorNotification) + ":media services were reset",
        CaptureSession::didStartRunningNotification,
        CaptureSession::didStopRunningNotification,
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(CaptureSessionTest, CameraInputNeedsACameraAndAccess) {
    Error error;
    EXPECT_FALSE(CaptureDeviceInput::create(nullptr, &error));
    EXPECT_EQ(error.code, -11814);
    CaptureEnvironment::shared().setAccessDenied(true);
    // The camera is still listed while access is denied, and the code differs from that for a
    // missing camera, so callers can tell the two apart.
    EXPECT_FALSE(CaptureDeviceInput::create(CaptureEnvironment::shared().defaultVideoDevice(), &error));
    EXPECT_EQ(error.code, -11852);
    CaptureEnvironment::shared().setVideoDevices({});
    EXPECT_FALSE(CaptureEnvironment::shared().defaultVideoDevice());
}

TEST_F(CaptureSessionTest, FeedFolderIsFilmedInNameOrderAndRepeats) {
    const auto folder = Paths::tmp() / "camera-feed-test";
    // Clears what an interrupted earlier run may have left, since an old picture would change the
    // order and the "no pictures" check.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CaptureDevice camera("back", CaptureDevicePosition::Back);
    EXPECT_FALSE(camera.setFeedFolder(folder)) << "no pictures";
    // Blue is written first although its name sorts second, so the order cannot come from the time
    // of creation.
    ASSERT_TRUE(solid(8, 8, 0, 0, 255)->writePNG(folder / "2-blue.png"));
    ASSERT_TRUE(solid(8, 8, 255, 0, 0)->writePNG(folder / "1-red.png"));
    std::ofstream(folder / "notes.txt") << "not a picture";
    ASSERT_TRUE(camera.setFeedFolder(folder));
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // Two pictures and three requests: the third must wrap around to red. The text file is passed
    // over.
    for (const Pixel& expected : {red, blue, red})
        EXPECT_EQ(camera.nextFeedPicture()->pixel(0, 0), expected);
    std::filesystem::remove_all(folder);
}

TEST_F(CaptureSessionTest, PresetsAndDeviceModes) {
    auto session = CaptureSession::create();
    EXPECT_TRUE(session->canSetSessionPreset(CaptureSession::PresetiFrame960x540));
    EXPECT_FALSE(session->canSetSessionPreset("nonsense"));
    session->setSessionPreset(CaptureSession::PresetLow);
    // An unknown preset is ignored, and the one set before stays in force.
    session->setSessionPreset("nonsense");
    EXPECT_EQ(session->sessionPreset(), CaptureSession::PresetLow);

    CaptureDevice camera("front", CaptureDevicePosition::Front, false);
    EXPECT_FALSE(camera.setTorchMode(CaptureTorchMode::On)) << "modes need the configuration lock";
    // Makes exactly one lock attempt fail, so the first call below is refused and the second
    // succeeds.
    camera.failNextLocks(1);
    Error error;
    EXPECT_FALSE(camera.lockForConfiguration(&error));
    ASSERT_TRUE(camera.lockForConfiguration());
    // The lock is held by now, so this refusal comes from the missing torch and not from the
    // locking rule tested above.
    EXPECT_FALSE(camera.setTorchMode(CaptureTorchMode::On)) << "no torch on this camera";
    EXPECT_TRUE(camera.setFocusMode(CaptureFocusMode::ContinuousAutoFocus));
    EXPECT_EQ(camera.focusMode(), CaptureFocusMode::ContinuousAutoFocus);
    camera.unlockForConfiguration();
}

}  // namespace
