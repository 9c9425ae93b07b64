/*
 * Drives a barcode reader view against a simulated camera and checks its layout, zoom, tracking
 * box, reads, picture turning and release of the camera. The fixture resets the shared capture
 * environment around each test, and tests that need frames feed pictures to its default device.
 * Those tests start the view, then spin the main run loop until a recording delegate, the session
 * or the device shows the awaited state. Layout and tracking tests leave the camera alone: they
 * give the view an image size by hand where one is needed and force a layout before measuring,
 * because scale, crop and overlay depend on both.
 */
#include "barcode/BarcodeReaderView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "barcode/BarcodeImage.h"
#include "barcode/BarcodeSymbol.h"
#include "barcode/BarcodeSymbolSet.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "support/BarcodePictures.h"

using barcode_test::Symbology;
using platform::InterfaceOrientation;
using platform::Rect;
using platform::RunLoop;
using platform::Size;
using pos::BarcodeImageScanner;
using pos::BarcodeReaderView;

namespace {

// Collects what the view reports, so that a test can wait on a count and then look at the recorded
// values.
class RecordingViewDelegate : public pos::BarcodeReaderViewDelegate {
public:
    void readerViewDidReadSymbols(BarcodeReaderView&, const std::shared_ptr<pos::BarcodeSymbolSet>& symbols,
                                  const std::shared_ptr<platform::Image>& image) override {
        ++reads;
        pictures.push_back(image);
        // A read without a first symbol still counts and keeps its picture but adds no text, so
        // `texts` can be shorter than `reads`.
        if (symbols && symbols->first())
            texts.push_back(symbols->first()->data().value_or(""));
    }
    bool answersDidStart() const override { return true; }
    void readerViewDidStart(BarcodeReaderView&) override { ++starts; }
    bool answersDidStop() const override { return true; }
    void readerViewDidStopWithError(BarcodeReaderView&, const std::optional<platform::Error>& error) override {
        // A stop adds an entry with or without an error, so the size of `stops` counts the stops.
        stops.push_back(error ? error->description : "");
    }
    int reads = 0, starts = 0;
    std::vector<std::string> texts, stops;
    std::vector<std::shared_ptr<platform::Image>> pictures;
};

// Compares the four numbers one by one with a tolerance, since sums and products of fractions such
// as 0.1 are seldom exact. A difference of 1e-6 or more in any of them makes the rectangles
// differ.
bool near(const Rect& a, const Rect& b) {
    return std::abs(a.origin.x - b.origin.x) < 1e-6 && std::abs(a.origin.y - b.origin.y) < 1e-6 &&
           std::abs(a.size.width - b.size.width) < 1e-6 && std::abs(a.size.height - b.size.height) < 1e-6;
}

// Spins the main run loop until the condition holds, for at most 20 seconds, so that a frame or
// callback that never comes fails the caller's ASSERT_TRUE instead of hanging the test.
bool barcodeReaderViewDrainUntil(const std::function<bool()>& condition) {
    return RunLoop::main()->runUntil(condition, platform::seconds(20));
}

class BarcodeReaderViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is shared between tests, so it is cleared before the device is fetched
        // from it; keep this order, or `camera` could belong to the state that was thrown away.
        platform::CaptureEnvironment::shared().reset();
        platform::Device::current().setOrientation(platform::DeviceOrientation::Portrait);
        camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
        camera->setFrameRate(60);
    }
    void TearDown() override {
        // Orientation and environment outlive the fixture. Without this, a device left face up or
        // a denied camera would carry over into the next test.
        platform::Device::current().setOrientation(platform::DeviceOrientation::Portrait);
        platform::CaptureEnvironment::shared().reset();
    }
    // The device the views under test pick up: tests set its feed or lock failures here and read
    // back its lock, focus and torch.
    std::shared_ptr<platform::CaptureDevice> camera;
};

// Both crops are fractions of the image from 0 to 1, along the camera's own axes, which lie
// crosswise to a portrait view. `imageScale` is camera pixels per view point.
struct LayoutCase {
    const char* what;
    Size image;
    Rect scanCrop;
    double imageScale;
    Rect effective;
};

// A portrait view of 320 x 480 at zoom 1.25.
TEST_F(BarcodeReaderViewTest, LayoutMapsTheCropOntoTheVisibleImage) {
    // Worked through: along the view's height 640 / 480 = 1.333 pixels fall on a point, along its
    // width 480 / 320 = 1.5; the smaller, divided by the zoom, gives 1.067. The view then shows
    // 480 * 1.067 = 512 of 640 columns (0.8) and 320 * 1.067 = 341.3 of 480 rows (0.711).
    const double visibleHeight = 320 * (640.0 / 480 / 1.25) / 480;
    // In the last row the zoom alone places the crop at 0.1 with size 0.05 * 0.8 = 0.04, so it
    // ends at 0.14, short of the visible rows that begin at 0.144. Nothing overlaps, and the
    // expected result is the zoomed crop itself, not an empty one.
    const LayoutCase cases[] = {
        {"640 x 480 image", {640, 480}, Rect(0, 0, 1, 1), 640.0 / 480 / 1.25,
         Rect(0.1, (1 - visibleHeight) / 2, 0.8, visibleHeight)},
        {"size not known yet", {0, 0}, Rect(0, 0, 1, 1), 1 / 1.25, Rect(0.1, 0.1, 0.8, 0.8)},
        {"crop outside the visible part", {640, 480}, Rect(0, 0, 0.05, 0.05), 640.0 / 480 / 1.25,
         Rect(0.1, 0.1, 0.04, 0.04)},
    };
    for (const auto& c : cases) {
        auto view = BarcodeReaderView::create();
        view->setFrame(Rect(0, 0, 320, 480));
        view->setScanCrop(c.scanCrop);
        // A width of zero means that setImageSize is not called at all, which leaves the view as
        // it is before the first frame. The expected scale is then 1 / 1.25 = 0.8.
        if (c.image.width > 0)
            view->setImageSize(c.image);
        view->layoutIfNeeded();
        EXPECT_NEAR(view->imageScale(), c.imageScale, 1e-9) << c.what;
        EXPECT_TRUE(near(view->effectiveCrop(), c.effective))
            << c.what << ": " << view->effectiveCrop().origin.x << "," << view->effectiveCrop().origin.y << " "
            << view->effectiveCrop().size.width << "x" << view->effectiveCrop().size.height;
        // The reader has to scan the same part that the view computed, not the crop that was asked
        // for.
        EXPECT_TRUE(near(view->captureReader()->scanCrop(), view->effectiveCrop())) << c.what;
    }
}

TEST_F(BarcodeReaderViewTest, LayoutSizesThePreviewAndOverlayInCameraPixels) {
    auto view = BarcodeReaderView::create();
    view->setFrame(Rect(0, 0, 320, 480));
    view->setImageSize({640, 480});
    view->layoutIfNeeded();
    // View points per camera pixel, 0.9375 here. The preview becomes 450 x 600 points, with the
    // image's width and height swapped for portrait, and overfills the 320 x 480 view around its
    // centre.
    const double s = 1 / view->imageScale();
    EXPECT_TRUE(near(view->preview()->bounds(), Rect(0, 0, 480 * s, 640 * s)));
    EXPECT_EQ(view->preview()->position(), (platform::Point{160, 240}));
    // The overlay keeps unturned camera pixels as its coordinates, so symbol bounds can be placed
    // in it without conversion.
    EXPECT_EQ(view->overlay()->bounds(), Rect(0, 0, 640, 480));
    const Rect e = view->effectiveCrop();
    EXPECT_TRUE(near(view->cropLayer()->frame(), Rect(e.origin.x * 640, e.origin.y * 480, e.size.width * 640,
                                                      e.size.height * 480)));
    // The layer is measured in camera pixels, so a line two points wide on the screen needs 2 *
    // 1.067 = 2.133 of them.
    EXPECT_NEAR(view->cropLayer()->borderWidth, 2 * view->imageScale(), 1e-9);
}

TEST_F(BarcodeReaderViewTest, ZoomStaysWithinOneAndTheMaximum) {
    auto view = BarcodeReaderView::create();
    view->setFrame(Rect(0, 0, 320, 480));
    view->layoutIfNeeded();
    const std::pair<double, double> cases[] = {{0.5, 1}, {3, 2}, {1.7, 1.7}};
    for (auto [asked, kept] : cases) {
        view->setZoom(asked);
        EXPECT_EQ(view->zoom(), kept) << asked;
    }
    // Clears the layout request left by the zoom changes above; otherwise the check below could
    // not tell an old request from a new one.
    view->layoutIfNeeded();
    view->setZoom(1.7);
    EXPECT_FALSE(view->needsLayout()) << "the same zoom asks for no layout";
}

// Zooming in past 1.5 scans every second row and column, back out every third.
TEST_F(BarcodeReaderViewTest, PinchAcrossOneAndAHalfSwitchesTheDensity) {
    auto view = BarcodeReaderView::create();
    view->setFrame(Rect(0, 0, 320, 480));
    auto density = [&] { return view->scanner()->config(0, BarcodeImageScanner::kConfigXDensity); };
    ASSERT_EQ(density(), 3);
    // One pinch from 1.25 out to 1.6 and back to 1.2.
    view->handlePinch(platform::GestureState::Began, 1);
    // The gesture's scale counts from the zoom at Began: 1.25 * (1.6 / 1.25) = 1.6, which is past
    // 1.5.
    view->handlePinch(platform::GestureState::Changed, 1.6 / 1.25);
    EXPECT_EQ(view->zoom(), 1.6);
    EXPECT_EQ(density(), 2);
    EXPECT_EQ(view->scanner()->config(0, BarcodeImageScanner::kConfigYDensity), 2);
    // Still measured from 1.25, not from the 1.6 just reached, so the zoom comes back to 1.2 and
    // crosses 1.5 the other way.
    view->handlePinch(platform::GestureState::Changed, 1.2 / 1.25);
    EXPECT_EQ(density(), 3);
    EXPECT_EQ(view->scanner()->config(0, BarcodeImageScanner::kConfigYDensity), 3);
    view->handlePinch(platform::GestureState::Ended, 1.2 / 1.25);
    // A pinch that stays on one side leaves the densities alone.
    view->scanner()->setSymbology(0, BarcodeImageScanner::kConfigXDensity, 5);
    // A new pinch starts from the 1.2 where the last one ended, so the next step gives 1.4 and
    // never reaches 1.5. The 5 set above is neither of the two usual densities, so it survives
    // only if nothing writes them.
    view->handlePinch(platform::GestureState::Began, 1);
    view->handlePinch(platform::GestureState::Changed, 1.4 / 1.2);
    EXPECT_EQ(density(), 5);
}

// A frame with a Code 128 at the top left and a QR code at (400, 300), scanned with every
// symbol kept; the QR code's symbol comes back through `qrSymbol`.
std::shared_ptr<pos::BarcodeSymbolSet> linearAndQRFrameSymbols(std::shared_ptr<pos::BarcodeSymbol>& qrSymbol) {
    auto linear = barcode_test::drawCode(Symbology::Code128, "TRACK-128", 3);
    auto qr = barcode_test::drawCode(Symbology::QRCode, "TRACK-QR", 4);
    std::vector<uint8_t> rgba = barcode_test::onCanvas(*linear, 640, 480, 10, 10)->rgbaPixels();
    const auto qrPixels = qr->rgbaPixels();
    // Copies the code row by row at four bytes a pixel; its first row lands at pixel 300 * 640 +
    // 400 = 192400 of the canvas. The code may be at most 240 wide and 180 high, or the copy would
    // leave its row or the buffer.
    for (int row = 0; row < qr->pixelHeight(); ++row)
        std::copy_n(&qrPixels[static_cast<size_t>(row) * qr->pixelWidth() * 4], qr->pixelWidth() * 4,
                    &rgba[(static_cast<size_t>(300 + row) * 640 + 400) * 4]);
    auto frame = pos::BarcodeImage::fromPicture(*platform::Image::fromPixels(640, 480, rgba));
    BarcodeImageScanner scanner;
    // Both codes must be found. Otherwise the caller gets null and `qrSymbol` stays as it was.
    if (scanner.scanImage(*frame) != 2)
        return nullptr;
    auto syms = scanner.results();
    // Has to come before the loop, so that the list holds every decoded symbol and not just the
    // filtered ones.
    syms->setFilterSymbols(false);
    for (const auto& symbol : syms->symbols())
        if (symbol->type() == pos::BarcodeSymbol::kTypeQRCode)
            qrSymbol = symbol;
    return syms;
}

// Among the symbols of one frame the box goes to a QR code, whatever the others' quality; it
// moves three quarters of the way from where it is to the code grown by 24 pixels.
TEST_F(BarcodeReaderViewTest, TrackingBoxMovesTowardsTheQRCodeOfTheFrame) {
    std::shared_ptr<pos::BarcodeSymbol> qrSymbol;
    auto syms = linearAndQRFrameSymbols(qrSymbol);
    ASSERT_TRUE(syms);
    ASSERT_TRUE(qrSymbol);

    auto view = BarcodeReaderView::create();
    view->setFrame(Rect(0, 0, 320, 480));
    view->setImageSize({640, 480});
    view->layoutIfNeeded();
    // Taken before the call, because the expected place depends on where the box started.
    const platform::Point before = view->tracking()->position();
    view->captureReaderDidTrackSymbols(*view->captureReader(), syms);
    const Rect grown = qrSymbol->bounds().insetBy(-24, -24);
    // Growing the code evenly leaves its centre alone, so the centre is what the box heads for.
    // From 100 towards 200 it would land on (3 * 200 + 100) / 4 = 175.
    EXPECT_NEAR(view->tracking()->position().x, (3 * grown.midX() + before.x) / 4, 1e-9);
    EXPECT_NEAR(view->tracking()->position().y, (3 * grown.midY() + before.y) / 4, 1e-9);
    EXPECT_TRUE(view->tracking()->animationForKey("tracking"));

    // The same symbols are sent again, so the missing animation can come only from the switch.
    view->setTracksSymbols(false);
    view->captureReaderDidTrackSymbols(*view->captureReader(), syms);
    EXPECT_FALSE(view->tracking()->animationForKey("tracking")) << "not tracking: the box stays put";
}

// The box is drawn in green where it moved to, then fades away: looked for in the picture.
TEST_F(BarcodeReaderViewTest, TrackingBoxShowsOnScreenThenFades) {
    std::shared_ptr<pos::BarcodeSymbol> qrSymbol;
    auto syms = linearAndQRFrameSymbols(qrSymbol);
    ASSERT_TRUE(syms);
    auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
    auto view = BarcodeReaderView::create();
    view->setFrame(window->bounds());
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->setImageSize({640, 480});
    window->layoutIfNeeded();
    view->captureReaderDidTrackSymbols(*view->captureReader(), syms);

    constexpr double kScale = 2;
    // Green pixels across the middle of each of the box's sides on the screen, a few pixels
    // either way.
    const Rect box = view->tracking()->convertRect(view->tracking()->bounds(), window->layer().get());
    // Sides outside the window or within 4 points of its edge are left out. Those 4 points are 8
    // pixels at this scale, so the search 4 pixels either way stays inside the picture.
    std::vector<platform::Point> sides;
    for (const platform::Point side : {platform::Point{box.midX(), box.minY()}, platform::Point{box.midX(), box.maxY()},
                                       platform::Point{box.minX(), box.midY()}, platform::Point{box.maxX(), box.midY()}})
        if (window->bounds().insetBy(4, 4).contains(side))
            sides.push_back(side);
    ASSERT_GE(sides.size(), 3u) << "the box lies on the screen";
    // Renders the window afresh on each call and counts the sides with a green pixel close by, so
    // repeated calls can follow the fade.
    const auto greenSides = [&] {
        auto shown = window->renderImage(kScale);
        size_t found = 0;
        for (const auto& side : sides) {
            bool green = false;
            for (int dy = -4; dy <= 4 && !green; ++dy)
                for (int dx = -4; dx <= 4 && !green; ++dx) {
                    const auto px = shown->pixel(static_cast<int>(side.x * kScale) + dx,
                                                 static_cast<int>(side.y * kScale) + dy);
                    green = px.g > 150 && px.r < 90 && px.b < 90;
                }
            found += green ? 1 : 0;
        }
        return found;
    };
    EXPECT_EQ(greenSides(), sides.size()) << "the box shows where it moved";
    // Comes after the check that all the sides were green; a box that was never drawn would pass
    // this one by itself.
    ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return greenSides() == 0; })) << "the box fades away";
    window->setHidden(true);
}

// Each step waits for the frame it needs; the device lying flat takes the interface's turn.
TEST_F(BarcodeReaderViewTest, ReadReachesTheDelegateWithThePictureTurnedForTheDevice) {
    auto code = barcode_test::drawCode(Symbology::Code128, "TURN-1", 3);
    camera->setFeed({barcode_test::onCanvas(*code, 640, 480, 100, 200)});
    auto view = BarcodeReaderView::create();
    RecordingViewDelegate delegate;
    view->setReaderDelegate(&delegate);
    view->setFrame(Rect(0, 0, 320, 480));
    view->start();
    // Waits for both the start and the read, since the test relies on neither order.
    ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return delegate.reads == 1 && delegate.starts == 1; }));
    EXPECT_EQ(delegate.texts[0], "TURN-1");
    ASSERT_TRUE(delegate.pictures[0]);
    EXPECT_EQ(delegate.pictures[0]->orientation(), platform::ImageOrientation::Right);
    EXPECT_EQ(view->imageSize(), (Size{640, 480}));

    // Lying flat says nothing about which way is up, so from here the picture's turn has to come
    // from the interface orientation passed below.
    platform::Device::current().setOrientation(platform::DeviceOrientation::FaceUp);
    // Each entry differs from the turn before it, beginning with Right from the portrait read
    // above, so a turn that was not updated shows up.
    const std::pair<InterfaceOrientation, platform::ImageOrientation> cases[] = {
        {InterfaceOrientation::LandscapeRight, platform::ImageOrientation::Down},
        {InterfaceOrientation::LandscapeLeft, platform::ImageOrientation::Up},
        {InterfaceOrientation::Portrait, platform::ImageOrientation::Right},
    };
    for (auto [interface, picture] : cases) {
        view->willRotateToInterfaceOrientation(interface, 0);
        // Noted before the flush, so that the read which the flush makes possible is counted.
        const int before = delegate.reads;
        // The feed keeps showing the same code, which is not reported again while the cache
        // remembers it.
        view->flushCache();
        ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return delegate.reads == before + 1; }));
        EXPECT_EQ(delegate.pictures.back()->orientation(), picture) << static_cast<int>(interface);
    }
    view->stop();
    ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return delegate.stops.size() == 1; }));
    EXPECT_EQ(delegate.stops[0], "");
}

// What the camera films shows in the preview where the overlay (and so the tracking box)
// puts that part of the frame.
TEST_F(BarcodeReaderViewTest, PreviewShowsTheFrameWhereTheOverlayPutsIt) {
    // Off centre in both directions, so a preview that is mirrored or not turned would show white
    // where the mark is looked for.
    const Rect mark(400, 100, 80, 80);  // camera pixels, inside the part the preview shows
    std::vector<uint8_t> rgba = barcode_test::plainPicture(640, 480, 255)->rgbaPixels();
    // Writes three of the four bytes of each pixel, which makes it black and leaves its alpha
    // alone.
    for (int y = static_cast<int>(mark.minY()); y < mark.maxY(); ++y)
        for (int x = static_cast<int>(mark.minX()); x < mark.maxX(); ++x)
            std::fill_n(&rgba[(static_cast<size_t>(y) * 640 + x) * 4], 3, uint8_t{0});
    auto frame = platform::Image::fromPixels(640, 480, rgba);
    camera->setFeed({frame});
    auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
    auto view = BarcodeReaderView::create();
    view->setFrame(window->bounds());
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->start();
    // Waits for the picture and the image size together: the layout that follows needs the size,
    // and the rendering needs the frame.
    ASSERT_TRUE(barcodeReaderViewDrainUntil([&] {
        return view->session()->latestPicture() == frame && view->imageSize() == Size{640, 480};
    }));
    window->layoutIfNeeded();
    auto shown = window->renderImage(1);
    ASSERT_TRUE(shown);
    // Takes a point in camera pixels through the overlay's own conversion into the window. The
    // picture was rendered at scale 1, so window points serve directly as pixel indices.
    auto at = [&](platform::Point inFrame) {
        const auto p = view->overlay()->convertPoint(inFrame, window->layer().get());
        return shown->pixel(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    EXPECT_LT(at({mark.midX(), mark.midY()}).g, 60) << "the mark";
    // Left and below are meant in the camera's frame; on the portrait screen these directions are
    // turned.
    EXPECT_GT(at({mark.minX() - 30, mark.midY()}).g, 200) << "left of the mark";
    EXPECT_GT(at({mark.midX(), mark.maxY() + 30}).g, 200) << "below the mark";
    EXPECT_GT(at({200, 300}).g, 200) << "elsewhere";
    view->stop();
}

// Whether or not anything was read, a view that goes away lets the camera go.
TEST_F(BarcodeReaderViewTest, ViewGoingAwayStopsTheCamera) {
    for (bool withRead : {false, true}) {
        camera->setFeed({withRead ? barcode_test::drawCode(Symbology::Code128, "GONE", 3)
                                  : barcode_test::plainPicture(640, 480)});
        auto view = BarcodeReaderView::create();
        RecordingViewDelegate delegate;
        view->setReaderDelegate(&delegate);
        view->start();
        // Makes sure the camera is really running and locked first, or the checks after the view
        // is gone would prove nothing.
        ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return view->isRunning() && camera->isLockedForConfiguration(); }));
        if (withRead) {
            ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return delegate.reads == 1; }));
        }
        // Keeps the session alive beyond the view so that it can still be asked whether it runs.
        auto session = view->session();
        // The run loop is not spun after this, so the session must have stopped and the lock been
        // released by the time reset returns.
        view.reset();
        EXPECT_FALSE(session->isRunning()) << withRead;
        EXPECT_FALSE(camera->isLockedForConfiguration()) << withRead;
    }
}

TEST_F(BarcodeReaderViewTest, CameraLockIsRetriedAndAnErrorEndsTheRun) {
    // Set before the start, so the first two attempts to lock the device fail and the wait below
    // succeeds only if the view tries again.
    camera->failNextLocks(2);
    auto view = BarcodeReaderView::create();
    RecordingViewDelegate delegate;
    view->setReaderDelegate(&delegate);
    // Asked for while the device is not locked yet; the check after the lock shows that the
    // request was kept and applied.
    view->setTorchMode(platform::CaptureTorchMode::On);
    view->start();
    ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return camera->isLockedForConfiguration(); }));
    EXPECT_EQ(camera->focusMode(), platform::CaptureFocusMode::ContinuousAutoFocus);
    EXPECT_EQ(camera->torchMode(), platform::CaptureTorchMode::On);
    // Stands for a failure while running: its description must reach the delegate, and the view
    // must give up its lock without a call to stop.
    view->session()->failWithError(platform::Error{"AVFoundationErrorDomain", -11819, "reset", {}});
    ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return delegate.stops.size() == 1; }));
    EXPECT_EQ(delegate.stops[0], "reset");
    EXPECT_FALSE(view->isStarted());
    EXPECT_FALSE(camera->isLockedForConfiguration());
}

TEST_F(BarcodeReaderViewTest, WithoutCameraAccessTheViewRunsWithoutFrames) {
    // Must come before the view is created, because the view already has no device and no input
    // right after creation.
    platform::CaptureEnvironment::shared().setAccessDenied(true);
    auto view = BarcodeReaderView::create();
    EXPECT_FALSE(view->device());
    EXPECT_TRUE(view->session()->inputs().empty());
    view->start();
    ASSERT_TRUE(barcodeReaderViewDrainUntil([&] { return view->isRunning(); }));
    view->stop();
}

}  // namespace
