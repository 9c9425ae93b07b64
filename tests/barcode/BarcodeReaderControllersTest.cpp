/*
 * Exercises the two barcode readers, the live one fed by a simulated camera and the still one fed
 * from a photo library folder, along with the static rules they scan by. In the end-to-end tests a
 * drawn code goes in as a camera frame or PNG file, the reader is presented, the main loop runs,
 * and the result arrives at ReaderClient as picker media info. The application, the capture
 * environment and the photo folder outlive a single test, so the fixture clears them before and
 * after.
 */
#include "barcode/BarcodeReaderController.h"
#include "barcode/BarcodeReaderViewController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "barcode/BarcodeSymbolSet.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/BarcodePictures.h"

using barcode_test::Symbology;
using platform::InterfaceOrientation;
using platform::Rect;
using platform::RunLoop;
using platform::Size;
using pos::BarcodeReaderController;
using pos::BarcodeReaderViewController;

namespace {

// A client that keeps what the readers hand over; each optional call can be left unanswered.
class ReaderClient : public pos::BarcodeReaderDelegate {
public:
    bool answersDidFinishPicking() const override { return answersFinish; }
    void imagePickerDidFinishPickingMedia(platform::ViewController&, const platform::MediaInfo& info) override {
        // Keeps a copy, so the info can be examined after the call has returned.
        results.push_back(info);
    }
    bool answersDidCancel() const override { return answersCancel; }
    void imagePickerDidCancel(platform::ViewController&) override { ++cancels; }
    bool answersDidFailToRead() const override { return true; }
    // Stores the retry flag itself, so a test can check both that a failure was reported and
    // whether another attempt is offered.
    void readerControllerDidFailToRead(platform::ViewController&, bool retry) override { failures.push_back(retry); }
    // Turning a flag off makes the client look as if it lacked that call, which sends the reader
    // down its own default path.
    bool answersFinish = true, answersCancel = true;
    std::vector<platform::MediaInfo> results;
    std::vector<bool> failures;
    int cancels = 0;
};

// Bounds the wait at 20 seconds, so a result that never arrives fails the caller's assertion
// instead of hanging the test run.
bool barcodeReaderControllersDrainUntil(const std::function<bool()>& condition) {
    return RunLoop::main()->runUntil(condition, platform::seconds(20));
}

class BarcodeReaderControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Application::shared().reset();
        platform::CaptureEnvironment::shared().reset();
        host = std::make_shared<platform::ViewController>();
        window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        // Photos are chosen by index, so files left over from an interrupted run would shift them.
        // Removing a folder that does not exist is not an error.
        std::filesystem::remove_all(platform::ImagePickerController::photoLibraryFolder());
    }
    void TearDown() override {
        window.reset();
        std::filesystem::remove_all(platform::ImagePickerController::photoLibraryFolder());
        platform::CaptureEnvironment::shared().reset();
        platform::Application::shared().reset();
    }
    // A failed write ends only this helper, not the calling test, which then fails when it looks
    // for the photo.
    static void addLibraryPhoto(const std::string& name, const std::shared_ptr<platform::Image>& picture) {
        std::filesystem::create_directories(platform::ImagePickerController::photoLibraryFolder());
        ASSERT_TRUE(picture->writePNG(platform::ImagePickerController::photoLibraryFolder() / name));
    }
    std::shared_ptr<platform::ViewController> host;
    std::shared_ptr<platform::Window> window;
};

TEST_F(BarcodeReaderControllersTest, LiveReaderReadsFixedPickerValuesAndRefusesOthers) {
    auto reader = BarcodeReaderViewController::createLive();
    EXPECT_EQ(reader->sourceType(), 1);
    EXPECT_EQ(reader->cameraMode(), 1);
    EXPECT_EQ(reader->cameraCaptureMode(), 1);
    EXPECT_EQ(reader->maxScanDimension(), 640);
    EXPECT_EQ(reader->videoQuality(), 3);
    EXPECT_EQ(reader->cameraFlashMode(), 0);
    // The mask has a single bit set, and the rotation checks at the end of the test show that it
    // lets through Portrait alone.
    EXPECT_EQ(reader->supportedOrientationsMask, 2u);
    // These two setters ignore the new value silently, so code written for the still reader can
    // call them. The ones below throw for a value that differs from the fixed one.
    reader->setMaxScanDimension(100);
    reader->setShowsHelpOnFail(true);
    EXPECT_EQ(reader->maxScanDimension(), 640);
    EXPECT_FALSE(reader->showsHelpOnFail());
    // Written out instead of using EXPECT_THROW because the message is checked too; it prints the
    // refused bool as 1.
    try {
        reader->setAllowsEditing(true);
        ADD_FAILURE() << "allowsEditing YES was taken";
    } catch (const pos::BarcodeReaderUsageError& error) {
        EXPECT_STREQ(error.what(), "attempt to set unsupported value (1) for allowsEditing property");
    }
    EXPECT_THROW(reader->setSourceType(0), pos::BarcodeReaderUsageError);
    EXPECT_THROW(reader->setCameraCaptureMode(0), pos::BarcodeReaderUsageError);
    // Setting the value that is already fixed is accepted.
    EXPECT_NO_THROW(reader->setCameraMode(1));
    EXPECT_FALSE(reader->allowsEditing());

    EXPECT_TRUE(reader->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    for (auto o : {InterfaceOrientation::PortraitUpsideDown, InterfaceOrientation::LandscapeLeft,
                   InterfaceOrientation::LandscapeRight})
        EXPECT_FALSE(reader->shouldAutorotateToInterfaceOrientation(o));
}

TEST_F(BarcodeReaderControllersTest, QualityAndFlashMapOntoTheSession) {
    const std::pair<int, const char*> presets[] = {
        {0, platform::CaptureSession::PresetHigh},          {2, platform::CaptureSession::PresetLow},
        {3, platform::CaptureSession::Preset640x480},       {5, platform::CaptureSession::PresetiFrame960x540},
    };
    // Each quality number must yield its own preset, as the session would be given it.
    for (auto [quality, preset] : presets)
        EXPECT_EQ(BarcodeReaderViewController::presetForQuality(quality), preset);
    // A number outside the known qualities has no preset.
    EXPECT_FALSE(BarcodeReaderViewController::presetForQuality(6));

    auto reader = BarcodeReaderViewController::createLive();
    reader->setCameraFlashMode(-1);
    // The getter returns the mode as it was set, although -1 has no torch state of its own and
    // leaves the torch off.
    EXPECT_EQ(reader->cameraFlashMode(), -1);
    auto view = reader->readerView();
    EXPECT_EQ(view->torchMode(), platform::CaptureTorchMode::Off);
    reader->setCameraFlashMode(1);
    EXPECT_EQ(view->torchMode(), platform::CaptureTorchMode::On);
    reader->setVideoQuality(1);
    EXPECT_EQ(view->session()->sessionPreset(), platform::CaptureSession::PresetMedium);
    reader->setVideoQuality(6);
    // Quality 6 has no preset, so the session keeps Medium from the call before.
    EXPECT_EQ(view->session()->sessionPreset(), platform::CaptureSession::PresetMedium);
}

TEST_F(BarcodeReaderControllersTest, RotationTurnsThePreview) {
    auto reader = BarcodeReaderViewController::createLive();
    auto view = reader->readerView();
    // The announcement alone turns the preview, before the rotation has finished.
    reader->willRotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0.3);
    EXPECT_EQ(view->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    // Closes the announced turn, so the next call arrives without a willRotate before it.
    reader->didRotateFromInterfaceOrientation(InterfaceOrientation::Portrait);
    // Unannounced, the preview follows the controller's own orientation.
    reader->didRotateFromInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(view->interfaceOrientation(), reader->interfaceOrientation());
}

// Set before the view is loaded, the transform reaches the reader view when it is made; set
// afterwards, the reader view follows at once.
TEST_F(BarcodeReaderControllersTest, CameraViewTransformBecomesThePreviewTransform) {
    auto reader = BarcodeReaderViewController::createLive();
    EXPECT_EQ(reader->cameraViewTransform(), platform::AffineTransform::identity());
    const auto mirrored = platform::AffineTransform::scale(-1, 1);
    reader->setCameraViewTransform(mirrored);
    auto view = reader->readerView();
    EXPECT_EQ(view->previewTransform(), mirrored);
    // Differs from the first transform, so the checks below cannot pass on a value left over from
    // it.
    const auto zoomed = platform::AffineTransform::scale(1.5, 1.5).translated(10, 0);
    reader->setCameraViewTransform(zoomed);
    EXPECT_EQ(reader->cameraViewTransform(), zoomed);
    EXPECT_EQ(view->previewTransform(), zoomed);
}

TEST_F(BarcodeReaderControllersTest, WithoutCaptureTheStillReaderTakesThePlace) {
    // Availability is asked at the moment create is called, so switching it between two calls
    // changes which class comes back. Callers get a common base type and must cast to find out.
    platform::CaptureEnvironment::shared().setCaptureAvailable(false);
    EXPECT_TRUE(std::dynamic_pointer_cast<BarcodeReaderController>(BarcodeReaderViewController::create()));
    platform::CaptureEnvironment::shared().setCaptureAvailable(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<BarcodeReaderViewController>(BarcodeReaderViewController::create()));
}

TEST_F(BarcodeReaderControllersTest, LiveReadArrivesAsAPickerResultAndCancelFollowsTheDelegate) {
    auto code = barcode_test::drawCode(Symbology::Code128, "MODAL-7", 3);
    auto camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
    // A single picture serves as the camera's feed, with the code placed on a 640 by 480 canvas.
    camera->setFeed({barcode_test::onCanvas(*code, 640, 480, 120, 200)});
    camera->setFrameRate(30);
    auto reader = BarcodeReaderViewController::createLive();
    ReaderClient client;
    reader->setReaderDelegate(&client);
    host->presentViewController(reader, false);
    // The result and the hiding of the shutter are separate events, so the wait covers both before
    // the test goes on.
    ASSERT_TRUE(barcodeReaderControllersDrainUntil([&] { return !client.results.empty() && reader->shutter()->isHidden(); }));
    // This refers into the client's vector, which a further result could reallocate, so it is used
    // only before the loop runs again.
    const auto& info = client.results[0];
    // The live reader delivers a symbol set, whereas the still reader delivers a vector of
    // symbols. any_cast throws unless the stored type is named exactly.
    auto symbols = std::any_cast<std::shared_ptr<pos::BarcodeSymbolSet>>(info.at(pos::kBarcodeReaderControllerResults));
    ASSERT_TRUE(symbols && symbols->first());
    EXPECT_EQ(symbols->first()->data(), "MODAL-7");
    EXPECT_TRUE(std::any_cast<std::shared_ptr<platform::Image>>(info.at(platform::ImagePickerController::OriginalImageKey)));
    EXPECT_EQ(host->presentedViewController(), reader) << "the delegate decides when the reader goes";

    reader->showHelpWithReason("INFO");
    auto help = reader->helpController();
    // Asking for help while it is already up keeps the existing controller and does not stack a
    // second one.
    reader->showHelpWithReason("INFO");
    EXPECT_EQ(reader->helpController(), help);
    help->dismiss();
    // Dismissing the page also makes the reader forget it, so a later request can create a new
    // one.
    ASSERT_TRUE(barcodeReaderControllersDrainUntil([&] { return !reader->helpController(); }));

    // With an answering delegate, cancel only reports. Once the delegate stops answering, the same
    // call dismisses the reader and its view stops.
    reader->cancel();
    EXPECT_EQ(client.cancels, 1);
    client.answersCancel = false;
    reader->cancel();
    ASSERT_TRUE(barcodeReaderControllersDrainUntil([&] { return !host->presentedViewController(); }));
    EXPECT_FALSE(reader->readerView()->isStarted());
}

TEST_F(BarcodeReaderControllersTest, StillGeometryBoundsTheScannedImage) {
    // Inputs come first, then the expected crop in source pixels, the scaled size and the scan
    // densities.
    struct Case {
        int w, h;
        Rect scanCrop;
        long maxDim;
        double scale;
        Rect crop;
        Size size;
        int xDensity, yDensity;
    };
    const Rect whole(0, 0, 1, 1);
    // The longer side is limited to maxDim and never enlarged: 3264 shrinks to 640 and takes 2448
    // to 480. A scaled side above 720 gets density 2, so 720 gives 1 and 721 gives 2. For upright
    // pictures the crop's axes swap: at 400 by 600, x is 0.2 * 400 = 80 and y is 0.1 * 600 = 60. A
    // non-zero scale multiplies the limit's own factor, so 1280 becomes 1280 * 0.5 * 0.5 = 320.
    const Case cases[] = {
        {2448, 3264, whole, 640, 0, Rect(0, 0, 2448, 3264), {480, 640}, 1, 1},
        {1000, 800, whole, 2000, 0, Rect(0, 0, 1000, 800), {1000, 800}, 2, 2},
        {720, 400, whole, 2000, 0, Rect(0, 0, 720, 400), {720, 400}, 1, 1},
        {721, 400, whole, 2000, 0, Rect(0, 0, 721, 400), {721, 400}, 2, 1},
        {600, 400, Rect(0.1, 0.2, 0.5, 0.6), 640, 0, Rect(60, 80, 300, 240), {300, 240}, 1, 1},
        {400, 600, Rect(0.1, 0.2, 0.5, 0.6), 640, 0, Rect(80, 60, 240, 300), {240, 300}, 1, 1},
        {1280, 960, whole, 640, 0.5, Rect(0, 0, 1280, 960), {320, 240}, 1, 1},
    };
    for (const auto& c : cases) {
        auto g = BarcodeReaderController::scanGeometry(c.w, c.h, c.scanCrop, c.maxDim, c.scale, true);
        EXPECT_EQ(g.crop, c.crop) << c.w << "x" << c.h;
        EXPECT_EQ(g.size, c.size) << c.w << "x" << c.h;
        EXPECT_EQ(g.xDensity, c.xDensity) << c.w << "x" << c.h;
        EXPECT_EQ(g.yDensity, c.yDensity) << c.w << "x" << c.h;
    }
}

TEST_F(BarcodeReaderControllersTest, OnlyTheBestSymbolsOfAPictureAreKept) {
    const int qr = pos::BarcodeSymbol::kTypeQRCode, code128 = 128;
    // Each symbol is a pair of type and quality; kept lists positions in that input, not
    // qualities.
    struct Case {
        std::vector<std::pair<int, int>> symbols;
        std::vector<size_t> kept;
    };
    // The highest quality wins and ties are all kept, so 5, 12, 12 keeps positions 1 and 2. A QR
    // code outranks the others even at quality 1. Other types need at least 10, so 3 and 9 keep
    // nothing while a lone 10 is kept.
    const Case cases[] = {
        {{{code128, 5}, {code128, 12}, {code128, 12}}, {1, 2}},
        {{{code128, 5}, {qr, 1}, {code128, 12}}, {1}},
        {{{code128, 3}, {code128, 9}}, {}},
        {{{code128, 10}}, {0}},
        {{{code128, 20}, {code128, 15}}, {0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarcodeReaderController::bestSymbols(c.symbols), c.kept);
}

TEST_F(BarcodeReaderControllersTest, LibraryPhotoWithACodeReachesTheDelegate) {
    auto code = barcode_test::drawCode(Symbology::Code128, "PHOTO-31", 4);
    // The names fix the order in the library: a.png, with the code, is photo 0 and b.png, without
    // one, is photo 1.
    addLibraryPhoto("a.png", barcode_test::onCanvas(*code, 1200, 900, 200, 300));
    addLibraryPhoto("b.png", barcode_test::plainPicture(800, 600));
    auto reader = BarcodeReaderController::create();
    reader->setSourceType(platform::ImagePickerSourceType::PhotoLibrary);
    ReaderClient client;
    reader->setDelegate(&client);
    host->presentViewController(reader, false);
    ASSERT_TRUE(reader->choosePhoto(0));
    // A reported failure ends the wait as well, so an unread code fails at the next check at once
    // instead of after the timeout.
    ASSERT_TRUE(barcodeReaderControllersDrainUntil([&] { return client.results.size() == 1 || !client.failures.empty(); }));
    ASSERT_EQ(client.results.size(), 1u) << "the photo's code was not read";
    // The vector holds the symbols that survived the selection, here the one code in the photo.
    auto symbols = std::any_cast<std::vector<std::shared_ptr<pos::BarcodeSymbol>>>(
        client.results[0].at(pos::kBarcodeReaderControllerResults));
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0]->data(), "PHOTO-31");
    EXPECT_TRUE(client.results[0].count(platform::ImagePickerController::OriginalImageKey));

    // A photo without a code: the help page says why and the client may try again.
    ASSERT_TRUE(reader->choosePhoto(1));
    ASSERT_TRUE(barcodeReaderControllersDrainUntil([&] { return client.failures.size() == 1; }));
    // The client does not dismiss the reader after the first result, so the second photo is chosen
    // in the same presentation and the failure offers a retry.
    EXPECT_TRUE(client.failures[0]);
    ASSERT_TRUE(reader->help());
    EXPECT_EQ(reader->help()->reason(), "FAIL");
    EXPECT_EQ(reader->presentedViewController(), reader->help());
}

TEST_F(BarcodeReaderControllersTest, StillReaderModesAndTrackingBox) {
    auto reader = BarcodeReaderController::create();
    EXPECT_EQ(reader->sourceType(), platform::ImagePickerSourceType::Camera);
    EXPECT_EQ(reader->scanner()->config(0, pos::BarcodeImageScanner::kConfigXDensity), 2);
    try {
        reader->setCameraMode(BarcodeReaderController::Sampling);
        ADD_FAILURE() << "sampling was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "BarcodeReaderController cannot set cameraMode=Sampling when USE_PRIVATE_APIS=0");
    }
    // The refused mode must leave the old one in place; the exception comes before any change
    // sticks.
    EXPECT_EQ(reader->cameraMode(), BarcodeReaderController::Default);
    reader->setCameraMode(BarcodeReaderController::Sequence);
    EXPECT_EQ(reader->cameraMode(), BarcodeReaderController::Sequence);

    // Asking for the view loads it before its box layer is used.
    reader->view();
    reader->boxLayer()->opacity = 1;
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        // Without a symbol the box fades by half on each call. The fifth step would be 0.03125 but
        // goes straight to 0, so the box disappears fully instead of fading without end.
        reader->updateBox(nullptr, {640, 480});
        seen.push_back(reader->boxLayer()->opacity);
    }
    EXPECT_EQ(seen, (std::vector<double>{0.5, 0.25, 0.125, 0.0625, 0}));
}

}  // namespace
