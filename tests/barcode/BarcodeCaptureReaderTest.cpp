// test-labels: threads
#include "barcode/BarcodeCaptureReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "barcode/BarcodeSymbol.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/camera/CaptureSession.h"
#include "platform/foundation/RunLoop.h"
#include "support/BarcodePictures.h"

using barcode_test::Symbology;
using platform::PixelBuffer;
using platform::RunLoop;
using platform::SampleBuffer;
using pos::BarcodeCaptureReader;
using pos::BarcodeCVImage;
using pos::BarcodeSymbolSet;

namespace {

// Remembers what the reader hands to the main thread.
class RecordingDelegate : public pos::BarcodeCaptureDelegate {
public:
    // Off unless a test sets `tracks`, so only the tests about tracking ask to hear of tracked
    // symbols.
    bool answersDidTrackSymbols() const override { return tracks; }
    void captureReaderDidTrackSymbols(BarcodeCaptureReader&, const std::shared_ptr<BarcodeSymbolSet>& syms) override {
        tracked.push_back(syms);
    }
    void captureReaderDidReadNewSymbols(BarcodeCaptureReader& reader, const std::shared_ptr<BarcodeCVImage>& image) override {
        EXPECT_TRUE(RunLoop::isMainThread());
        // Once a delivery finds the reader not busy, this stays false for good. It starts true, so
        // it means something only after a test has seen a delivery.
        busyDuringDelivery = busyDuringDelivery && (reader.state() & BarcodeCaptureReader::kStateBusy);
        std::vector<std::string> texts;
        if (auto symbols = image->symbols())
            for (const auto& symbol : symbols->symbols())
                texts.push_back(symbol->data().value_or("<not text>"));
        // An entry is added even when the image has no symbols, so reads.size() counts deliveries
        // and an empty entry is a delivery without a code.
        reads.push_back(texts);
        // Keeping the image also keeps the camera frame it holds, until it is converted or the
        // list is cleared.
        images.push_back(image);
    }
    bool tracks = false;
    bool busyDuringDelivery = true;
    std::vector<std::vector<std::string>> reads;
    std::vector<std::shared_ptr<BarcodeCVImage>> images;
    std::vector<std::shared_ptr<BarcodeSymbolSet>> tracked;
};

// Null when the code could not be drawn. The canvas has the same 640 by 480 size as the frames
// made from it.
std::shared_ptr<platform::Image> codePicture(const std::string& text) {
    auto code = barcode_test::drawCode(Symbology::Code128, text, 3);
    return code ? barcode_test::onCanvas(*code, 640, 480, 120, 180) : nullptr;
}

// The picture is dereferenced, so it must not be null.
SampleBuffer frameOf(const std::shared_ptr<platform::Image>& picture) {
    return SampleBuffer{1, true, true, PixelBuffer::fromImage(*picture, 640, 480)};
}

// Scanning is real work: under the sanitizers on a machine shared with other builds a dozen
// scans have taken over 20 s. The wait ends as soon as the condition holds.
bool drainUntil(const std::function<bool()>& condition) {
    // False after 120 seconds without the condition, which is why callers wrap it in ASSERT_TRUE:
    // the lines after it index into what was delivered.
    return RunLoop::main()->runUntil(condition, platform::seconds(120));
}

class BarcodeCaptureReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        reader = BarcodeCaptureReader::create();
        reader->setCaptureDelegate(&delegate);
    }
    void TearDown() override {
        // The delegate is a plain member of the fixture, so the reader is made to forget it before
        // it is let go.
        reader->setCaptureDelegate(nullptr);
        reader.reset();
        // The camera environment is shared by the whole process; a feed or frame rate set by one
        // test must not reach the next.
        platform::CaptureEnvironment::shared().reset();
    }
    // Hands a frame to the reader as the camera queue would.
    void handFrame(const SampleBuffer& sample) {
        reader->captureOutputDidOutputSampleBuffer(*reader->captureOutput(), sample);
    }
    RecordingDelegate delegate;
    std::shared_ptr<BarcodeCaptureReader> reader;
};

TEST_F(BarcodeCaptureReaderTest, DisabledReaderDropsFramesWithoutCountingThem) {
    auto frame = frameOf(codePicture("DROPPED"));
    handFrame(frame);
    // The frame is handled on the calling thread before handFrame returns, so the count can be
    // checked without running the main loop.
    EXPECT_EQ(reader->frameCount(), 0);
    reader->setEnableReader(true);
    handFrame(frame);
    EXPECT_EQ(reader->frameCount(), 1);
    reader->setEnableReader(false);
    EXPECT_EQ(reader->state(), 0u);
}

// While a delivered result waits for the main thread, frames are dropped unscanned; once the
// delegate has run, the next frame is scanned again.
TEST_F(BarcodeCaptureReaderTest, FramesDuringADeliveryAreDropped) {
    reader->setEnableReader(true);
    handFrame(frameOf(codePicture("BUSY-1")));
    // The first frame has been scanned, but its delivery waits in the main loop, which nothing
    // runs before drainUntil. The next two frames therefore meet a busy reader and the count stays
    // at 1.
    EXPECT_EQ(reader->frameCount(), 1);
    EXPECT_TRUE(reader->state() & BarcodeCaptureReader::kStateBusy);
    auto other = frameOf(codePicture("BUSY-2"));
    handFrame(other);
    handFrame(other);
    EXPECT_EQ(reader->frameCount(), 1);
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 1; }));
    EXPECT_TRUE(delegate.busyDuringDelivery);
    // The frames with BUSY-2 left no trace, neither in the count nor in what was delivered.
    EXPECT_EQ(delegate.reads[0], std::vector<std::string>{"BUSY-1"});
    EXPECT_FALSE(reader->state() & BarcodeCaptureReader::kStateBusy);
    handFrame(other);
    EXPECT_EQ(reader->frameCount(), 2);
}

TEST_F(BarcodeCaptureReaderTest, CaptureDeliversTheNextFrameOnceEvenWithoutSymbols) {
    reader->setEnableReader(true);
    auto blank = frameOf(barcode_test::plainPicture(640, 480));
    handFrame(blank);
    EXPECT_FALSE(reader->state() & BarcodeCaptureReader::kStateBusy) << "nothing to deliver";
    // Without this request a frame with no code is scanned and forgotten, as the check above
    // shows; with it the next frame is delivered whatever it holds.
    reader->captureFrame();
    handFrame(blank);
    // The capture flag is already gone while the delivery is pending, so the request is used up by
    // a single frame.
    EXPECT_EQ(reader->state(), BarcodeCaptureReader::kStateEnabled | BarcodeCaptureReader::kStateBusy);
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 1; }));
    EXPECT_TRUE(delegate.reads[0].empty());
    handFrame(blank);
    // The condition never holds, so the main loop runs for the full 50 ms and a second delivery,
    // if one were queued, would show in the count below.
    RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
    EXPECT_EQ(delegate.reads.size(), 1u);
}

TEST_F(BarcodeCaptureReaderTest, NewFrameSizeIsPostedOnceAndSetsTheCrop) {
    std::vector<std::string> heard;
    reader->addObserver([&](const std::string& key) { heard.push_back(key); });
    reader->setScanCrop(platform::Rect(0.25, 0.5, 0.5, 0.25));
    reader->setEnableReader(true);
    auto blank = frameOf(barcode_test::plainPicture(640, 480));
    handFrame(blank);
    handFrame(blank);
    // Only the "size" key is counted, because observers hear of other changes through the same
    // call.
    const auto sizes = [&] { return std::count(heard.begin(), heard.end(), "size"); };
    ASSERT_TRUE(drainUntil([&] { return sizes() > 0; }));
    // Another 50 ms of the main loop gives a posting from the second frame time to arrive before
    // the count is checked.
    RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
    // A frame rate may be posted too: on a slow machine a second can pass between making the
    // reader and its frames.
    EXPECT_EQ(sizes(), 1);
    EXPECT_EQ(reader->size(), (platform::Size{640, 480}));
}

TEST_F(BarcodeCaptureReaderTest, TrackingHearsEveryFrameThatSeesACode) {
    delegate.tracks = true;
    reader->setEnableReader(true);
    auto frame = frameOf(codePicture("TRACK"));
    handFrame(frame);
    // Tracking and delivery reach the delegate as separate calls, so both are waited for before
    // the next frame is handed in.
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 1 && delegate.tracked.size() == 1; }));
    handFrame(frame);  // cached: nothing new to deliver, but the code is still tracked
    ASSERT_TRUE(drainUntil([&] { return delegate.tracked.size() == 2; }));
    EXPECT_FALSE(delegate.tracked[1]->filterSymbols());
    // The cached code still counts as one symbol in the tracked set, although the number of reads
    // does not grow.
    EXPECT_EQ(delegate.tracked[1]->count(), 1);
    EXPECT_EQ(delegate.reads.size(), 1u);
}

// One luma and chroma sample with the pixel it must become. In video range, luma 16 is black, 235
// is white and chroma 128 is neutral.
struct YuvCase {
    uint8_t y, cb, cr;
    platform::Pixel rgb;
};

// A 4 x 2 frame: one chroma pair per two pixels of a row and per two rows.
TEST_F(BarcodeCaptureReaderTest, ResultPictureConvertsVideoRangeToRgb) {
    // The third case is red: 1.164 * (81 - 16) + 1.596 * (240 - 128) is about 254.4, so 254, while
    // green and blue fall just below 0 and are held at 0. In the fourth, green comes to about
    // 255.6 and is held at 255, and blue to about 0.9, which gives 1.
    const YuvCase cases[] = {
        {16, 128, 128, {0, 0, 0, 255}},
        {235, 128, 128, {255, 255, 255, 255}},
        {81, 90, 240, {254, 0, 0, 255}},
        {145, 54, 34, {0, 255, 1, 255}},
    };
    std::vector<PixelBuffer::Plane> planes(2);
    // A plane is given as width, height, bytes per row and bytes. The chroma plane is 2 pairs wide
    // but 4 bytes per row, since Cb and Cr lie side by side.
    planes[0] = {4, 2, 4, {}};
    planes[1] = {2, 1, 4, {}};
    // Pixels 0,1 share chroma pair 0, pixels 2,3 pair 1; both rows share them.
    planes[0].bytes = {cases[0].y, cases[1].y, cases[2].y, cases[2].y, cases[0].y, cases[1].y, cases[2].y, cases[2].y};
    planes[1].bytes = {128, 128, cases[2].cb, cases[2].cr};
    auto buffer = std::make_shared<PixelBuffer>(PixelBuffer::kFormat420YpCbCr8BiPlanarVideoRange, 4, 2, planes);
    auto image = std::make_shared<BarcodeCVImage>();
    image->setSize({4, 2});
    image->setPixelBuffer(buffer);
    auto picture = image->UIImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixel(0, 0), cases[0].rgb);
    // Pixel (1,1) is the sixth luma byte, 235, with neutral pair 0, hence white; pixel (3,1) is
    // the last byte, 81, with pair 1, hence red.
    EXPECT_EQ(picture->pixel(1, 1), cases[1].rgb);
    EXPECT_EQ(picture->pixel(2, 0), cases[2].rgb);
    EXPECT_EQ(picture->pixel(3, 1), cases[2].rgb);
    EXPECT_FALSE(image->pixelBuffer()) << "the camera buffer is let go once converted";
    // The pixels take 4 * 2 * 3 = 24 bytes and the buffer is one row of 12 bytes longer, 36 in
    // all.
    EXPECT_EQ(image->rgbBuffer().size(), 4u * 2 * 3 + 4 * 3);

    // Only the first two pixels of the top row are green; they share pair 0, and the rest is
    // black. A second image is needed because the first has already given up its camera buffer.
    planes[0].bytes = {cases[3].y, cases[3].y, 16, 16, 16, 16, 16, 16};
    planes[1].bytes = {cases[3].cb, cases[3].cr, 128, 128};
    auto green = std::make_shared<BarcodeCVImage>();
    green->setSize({4, 2});
    green->setPixelBuffer(std::make_shared<PixelBuffer>(PixelBuffer::kFormat420YpCbCr8BiPlanarVideoRange, 4, 2, planes));
    auto greenPicture = green->UIImage();
    ASSERT_TRUE(greenPicture);
    EXPECT_EQ(greenPicture->pixel(1, 0), cases[3].rgb);
}

TEST_F(BarcodeCaptureReaderTest, ResultNeverAskedForIsNeverConvertedAndLetsTheFrameGo) {
    reader->setEnableReader(true);
    auto frame = frameOf(codePicture("UNSEEN"));
    // A weak pointer watches the frame without keeping it alive. Once the test's own reference is
    // dropped below, whatever still holds the frame belongs to the reader or its result.
    std::weak_ptr<PixelBuffer> buffer = frame.imageBuffer;
    handFrame(frame);
    frame.imageBuffer.reset();
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 1; }));
    EXPECT_FALSE(buffer.expired()) << "the result holds the frame";
    // No one has asked for a picture, so no RGB bytes have been made.
    EXPECT_TRUE(delegate.images[0]->rgbBuffer().empty());
    // The recorded image was the last owner; if the reader kept a reference of its own, the buffer
    // would outlive this.
    delegate.images.clear();
    EXPECT_TRUE(buffer.expired());
}

TEST_F(BarcodeCaptureReaderTest, InvalidFramesAreDroppedAndTheReaderGoesOn) {
    reader->setEnableReader(true);
    auto good = frameOf(codePicture("AFTER-BAD"));
    // The copies share the good frame's pixel buffer and differ only in the sample's own fields,
    // so it is those fields that get them dropped.
    SampleBuffer invalid = good;
    invalid.valid = false;
    SampleBuffer twoSamples = good;
    twoSamples.numSamples = 2;
    SampleBuffer wrongFormat{1, true, true,
                             std::make_shared<PixelBuffer>(0x42475241, 4, 4, std::vector<PixelBuffer::Plane>(1))};
    // A buffer of its own, since the failing lock is set on the buffer and would otherwise spoil
    // the good frame too.
    auto unlockable = PixelBuffer::fromImage(*codePicture("LOCKED"), 640, 480);
    unlockable->setLockFails(true);
    for (const auto& bad : {invalid, twoSamples, wrongFormat, SampleBuffer{1, true, true, unlockable}})
        handFrame(bad);
    // Neither busy nor anything else is left set by a dropped frame, so the next good one is
    // scanned as usual.
    EXPECT_EQ(reader->state(), BarcodeCaptureReader::kStateEnabled);
    handFrame(good);
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 1; }));
    EXPECT_EQ(delegate.reads[0], std::vector<std::string>{"AFTER-BAD"});
}

// A '420v' frame laid out by hand: each plane's row length, rows and the bytes it really holds.
struct PlaneLayout {
    size_t bytesPerRow;
    int rows;
    // Given apart from the row length and rows, so that a plane can hold fewer bytes than these
    // two promise.
    size_t bytes;
};
struct FrameLayout {
    const char* what;
    int width, height;
    PlaneLayout luma, chroma;
};

SampleBuffer frameLaidOut(const FrameLayout& layout) {
    std::vector<PixelBuffer::Plane> planes(2);
    planes[0] = {layout.width, layout.luma.rows, layout.luma.bytesPerRow, std::vector<uint8_t>(layout.luma.bytes, 128)};
    // The chroma width is rounded up, so a luma width of 63 gives 32 pairs. The row length and
    // rows are taken as given, even when they do not fit the frame.
    planes[1] = {(layout.width + 1) / 2, layout.chroma.rows, layout.chroma.bytesPerRow,
                 std::vector<uint8_t>(layout.chroma.bytes, 128)};
    return SampleBuffer{1, true, true,
                        std::make_shared<PixelBuffer>(PixelBuffer::kFormat420YpCbCr8BiPlanarVideoRange, layout.width,
                                                      layout.height, std::move(planes))};
}

// Asked to deliver the next frame whatever it holds, the reader drops each of these unscanned,
// and the next whole frame is the one delivered.
TEST_F(BarcodeCaptureReaderTest, FramesWhosePlanesDoNotHoldWhatTheyDeclareAreDropped) {
    // Each entry breaks one rule and is otherwise consistent. A height of 47 needs (47 + 1) / 2 =
    // 24 chroma rows and gets 23; a height of 33 needs 17 and gets 16; a width of 63 needs 32
    // pairs, 64 bytes, and gets 62. The last two hold all the bytes they declare and are refused
    // for their size alone.
    const FrameLayout bad[] = {
        {"luma plane a byte short", 64, 48, {64, 48, 64 * 48 - 1}, {64, 24, 64 * 24}},
        {"luma plane without bytes", 64, 48, {64, 48, 0}, {64, 24, 64 * 24}},
        {"fewer luma rows than the frame's height", 64, 48, {64, 47, 64 * 47}, {64, 24, 64 * 24}},
        {"luma rows shorter than the frame's width", 64, 48, {32, 48, 32 * 48}, {64, 24, 64 * 24}},
        {"chroma plane a byte short", 64, 48, {64, 48, 64 * 48}, {64, 24, 64 * 24 - 1}},
        {"fewer chroma rows than half the height", 64, 48, {64, 48, 64 * 48}, {64, 23, 64 * 23}},
        // An odd last row of pixels still needs a chroma row of its own.
        {"no chroma row for the last of an odd height", 64, 47, {64, 47, 64 * 47}, {64, 23, 64 * 23}},
        {"no chroma row for the last of an odd height and width", 63, 33, {64, 33, 64 * 33}, {64, 16, 64 * 16}},
        {"chroma rows shorter than the width", 63, 48, {64, 48, 64 * 48}, {62, 24, 62 * 24}},
        {"rows too long", 9000, 2, {9000, 2, 9000 * 2}, {9000, 1, 9000}},
        {"too many rows", 2, 9000, {2, 9000, 2 * 9000}, {2, 4500, 2 * 4500}},
    };
    reader->setEnableReader(true);
    reader->captureFrame();
    for (const auto& layout : bad) {
        handFrame(frameLaidOut(layout));
        // The capture request is still pending after each bad frame. Had one been scanned, it
        // would have used up the request and set the busy flag, even with no code in it.
        EXPECT_EQ(reader->state(), BarcodeCaptureReader::kStateEnabled | BarcodeCaptureReader::kStateCapture)
            << layout.what;
    }
    // Luma of 64 * 48 = 3072 bytes and chroma of 64 * 24 = 1536 are just enough. The frame is
    // plain grey, so it is the pending capture request that gets it delivered.
    handFrame(frameLaidOut({"whole", 64, 48, {64, 48, 64 * 48}, {64, 24, 64 * 24}}));
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 1; }));
    EXPECT_EQ(delegate.images[0]->size(), (platform::Size{64, 48}));
    auto picture = delegate.images[0]->UIImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 64);
}

// Over a filmed feed: the code in view is delivered once with the cache on, and again after
// the cache is flushed.
TEST_F(BarcodeCaptureReaderTest, CameraFeedDeliversACodeOnceUntilTheCacheIsFlushed) {
    auto camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
    camera->setFeed({codePicture("FEED-42")});
    camera->setFrameRate(60);
    auto session = platform::CaptureSession::create();
    session->setSessionPreset(platform::CaptureSession::Preset640x480);
    session->addInput(platform::CaptureDeviceInput::create(camera));
    session->addOutput(reader->captureOutput());
    session->startRunning();
    // The test does not call setEnableReader itself; a new reader drops frames until this turns it
    // on.
    reader->willStartRunning();
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 1; }));
    const int scannedAtFirst = reader->frameCount();
    // Fifteen more counted frames, about a quarter of a second at 60 frames a second, show the
    // same code again, so a cache that let it through would have delivered it by now.
    ASSERT_TRUE(drainUntil([&] { return reader->frameCount() >= scannedAtFirst + 15; }));
    EXPECT_EQ(delegate.reads.size(), 1u);
    reader->flushCache();
    ASSERT_TRUE(drainUntil([&] { return delegate.reads.size() == 2; }));
    EXPECT_EQ(delegate.reads[1], std::vector<std::string>{"FEED-42"});
    reader->willStopRunning();
    session->stopRunning();
    // Turned to the right, the 640 by 480 picture has its sides swapped.
    auto picture = delegate.images[1]->UIImageWithOrientation(platform::ImageOrientation::Right);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (platform::Size{480, 640}));
}

// The main thread reconfigures, flushes, captures, toggles and asks for pictures while the
// camera queue scans a fast feed and the conversion queue converts.
TEST_F(BarcodeCaptureReaderTest, MainThreadAndCameraQueueShareTheReaderSafely) {
    auto camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
    camera->setFeed({codePicture("RACE-1"), barcode_test::plainPicture(640, 480), codePicture("RACE-2")});
    camera->setFrameRate(120);
    delegate.tracks = true;
    auto session = platform::CaptureSession::create();
    session->setSessionPreset(platform::CaptureSession::Preset640x480);
    session->addInput(platform::CaptureDeviceInput::create(camera));
    session->addOutput(reader->captureOutput());
    session->startRunning();
    reader->willStartRunning();
    // The main thread meddles once for each frame the camera queue has counted since it last
    // did, so its meddling keeps pace with the scanning however slow a loaded machine makes it,
    // and cannot keep every scan from getting through.
    int round = 0;
    // No real count is -1, so the first check always goes on to the first round.
    int framesSeen = -1;
    ASSERT_TRUE(drainUntil([&] {
        if (reader->frameCount() == framesSeen) return false;
        framesSeen = reader->frameCount();
        ++round;
        reader->flushCache();
        // Odd rounds scan the whole frame, even rounds leave out a tenth of it, so the crop
        // changes in every round.
        reader->setScanCrop(round % 2 ? platform::Rect(0, 0, 1, 1) : platform::Rect(0, 0.1, 1, 0.9));
        if (round % 7 == 0)
            reader->captureFrame();
        if (round % 11 == 0) {
            reader->setEnableReader(false);
            reader->setEnableReader(true);
        }
        {
            // The camera queue uses the same scanner, so its settings are changed only while its
            // lock is held; the density switches between 2 and 3.
            std::lock_guard lock(reader->scanner()->lock());
            reader->scanner()->setSymbology(0, pos::BarcodeImageScanner::kConfigXDensity, 2 + round % 2);
        }
        // Asking for a picture starts a conversion while further frames are being scanned.
        if (!delegate.images.empty() && delegate.images.size() % 3 == 0)
            delegate.images.back()->UIImage();
        // More than 50 rounds means at least seven captures (rounds 7 to 49) and four switches off
        // and on (rounds 11 to 44), besides the twelve deliveries.
        return delegate.reads.size() >= 12 && round > 50;
    }));
    reader->willStopRunning();
    session->stopRunning();
    // A captured blank frame adds an empty list, which passes; any text that was read must be
    // whole and one of the two in the feed.
    for (const auto& read : delegate.reads)
        for (const auto& text : read)
            EXPECT_TRUE(text == "RACE-1" || text == "RACE-2") << text;
}

}  // namespace
