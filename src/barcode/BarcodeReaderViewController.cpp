/*
 * Presents live bar code scanning as a full screen that behaves like an image picker. Setters
 * record each option and pass it on if the reader view exists; viewDidLoad applies the recorded
 * values when it builds that view. An appearance then runs in order: orientation, black shutter,
 * delayed camera start, and a fade of the shutter once the reader view reports its start. Symbols
 * read go to the delegate as picker media info, and leaving the screen turns the reader off first
 * and stops the camera after the transition. Closures that may run late hold the controller
 * weakly.
 */
#include "barcode/BarcodeReaderViewController.h"

#include <cstdio>

#include "barcode/BarcodeLog.h"
#include "barcode/BarcodeReaderController.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"

namespace pos {

namespace {

using platform::Rect;

// The same height is cut from the reader view and given to the control strip, so the two meet: in
// a root 480 high the picture ends at 426 and the strip starts there.
constexpr double kLiveBarHeight = 54;

platform::Logger& modalLog() { return BarcodeLog::debug(); }

}  // namespace

// The result is typed as the base class because the fallback is a different controller; a caller
// must not cast it to BarcodeReaderViewController unchecked.
std::shared_ptr<platform::ViewController> BarcodeReaderViewController::create() {
    if (!platform::CaptureEnvironment::shared().captureAvailable()) {
        modalLog().log("BarcodeReaderViewController: Falling back to BarcodeReaderController");
        return BarcodeReaderController::create();
    }
    return createLive();
}

// Makes no check for a camera. With none present the constructor picks device 0, cameraFor() finds
// nothing, and viewDidLoad leaves the reader view with whatever device it has.
std::shared_ptr<BarcodeReaderViewController> BarcodeReaderViewController::createLive() {
    return std::shared_ptr<BarcodeReaderViewController>(new BarcodeReaderViewController());
}

// Takes the starting camera number from the default camera: 1 for front, 0 for back or no camera.
// A camera in some other position gives -1, which cameraFor() answers with null, so the reader
// view's own device is left alone.
BarcodeReaderViewController::BarcodeReaderViewController() : scanner_(std::make_shared<BarcodeImageScanner>()) {
    auto camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
    if (!camera)
        cameraDevice_ = 0;
    else if (camera->position() == platform::CaptureDevicePosition::Front)
        cameraDevice_ = 1;
    else if (camera->position() == platform::CaptureDevicePosition::Back)
        cameraDevice_ = 0;
    else
        cameraDevice_ = -1;
    // The reader view is created around this scanner, not through the create() that makes its own,
    // so the densities have to be set here.
    scanner_->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigXDensity, 3);
    scanner_->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigYDensity, 3);
}

// The reader view and the help controller know this object by bare pointer and can outlive it if
// someone else shares them, so both are detached first. The overlay belongs to the caller as well
// and must not stay behind in a dead screen's view.
BarcodeReaderViewController::~BarcodeReaderViewController() {
    if (startTimer_)
        startTimer_->invalidate();
    if (readerView_)
        readerView_->setReaderDelegate(nullptr);
    if (helpController_)
        helpController_->setDelegate(nullptr);
    if (cameraOverlayView_)
        cameraOverlayView_->removeFromSuperview();
}

// Serves properties that accept a single value: setting that value passes silently, anything else
// throws with the value and property name. The text is cut to fit the 128 bytes if the name is
// long.
void BarcodeReaderViewController::requireFixed(long value, long fixed, const char* property) {
    if (value == fixed)
        return;
    char text[128];
    std::snprintf(text, sizeof text, "attempt to set unsupported value (%ld) for %s property", value, property);
    throw BarcodeReaderUsageError(text);
}

// Source 1 is the one kind offered here; for other numbers the platform is not even asked.
bool BarcodeReaderViewController::isSourceTypeAvailable(int source) {
    return source == 1 && platform::ImagePickerController::isSourceTypeAvailable(platform::ImagePickerSourceType::Camera);
}

// The number is cast without a range check, so callers must use the platform's own camera device
// numbering.
bool BarcodeReaderViewController::isCameraDeviceAvailable(int device) {
    return platform::ImagePickerController::isCameraDeviceAvailable(static_cast<platform::ImagePickerCameraDevice>(device));
}

bool BarcodeReaderViewController::isFlashAvailableForCameraDevice(int device) {
    return platform::ImagePickerController::isFlashAvailableForCameraDevice(
        static_cast<platform::ImagePickerCameraDevice>(device));
}

// An available camera offers mode 1 alone; an unavailable one gives an empty list, not an error.
std::vector<int> BarcodeReaderViewController::availableCaptureModesForCameraDevice(int device) {
    return isCameraDeviceAvailable(device) ? std::vector<int>{1} : std::vector<int>{};
}

// The quality number is the index into the table, so the order of entries is the mapping: 0 is
// high, 3 is 640x480, 5 is iFrame 960x540. The upper bound in the check must change with the
// table's length, and numbers outside it give no preset.
std::optional<std::string> BarcodeReaderViewController::presetForQuality(int quality) {
    using platform::CaptureSession;
    static constexpr const char* presets[] = {CaptureSession::PresetHigh,    CaptureSession::PresetMedium,
                                              CaptureSession::PresetLow,     CaptureSession::Preset640x480,
                                              CaptureSession::PresetiFrame1280x720, CaptureSession::PresetiFrame960x540};
    if (quality < 0 || quality > 5)
        return std::nullopt;
    return presets[quality];
}

// Only 1 and 0 have cases of their own; every other number, -1 included, turns the torch off.
platform::CaptureTorchMode BarcodeReaderViewController::torchForFlashMode(int flashMode) {
    switch (flashMode) {
    case 1: return platform::CaptureTorchMode::On;
    case 0: return platform::CaptureTorchMode::Auto;
    default: return platform::CaptureTorchMode::Off;
    }
}

// Returns the first camera in the platform's list at the wanted position. Null means an unknown
// number or no such camera, and callers then keep the device they have.
std::shared_ptr<platform::CaptureDevice> BarcodeReaderViewController::cameraFor(int device) const {
    platform::CaptureDevicePosition position;
    if (device == 0)
        position = platform::CaptureDevicePosition::Back;
    else if (device == 1)
        position = platform::CaptureDevicePosition::Front;
    else
        return nullptr;
    for (const auto& camera : platform::CaptureEnvironment::shared().videoDevices())
        if (camera->position() == position)
            return camera;
    return nullptr;
}

// Calling view() loads the view if needed, and viewDidLoad creates the reader view. The setters
// below test readerView_ directly instead, so that setting an option does not force the load.
const std::shared_ptr<BarcodeReaderView>& BarcodeReaderViewController::readerView() {
    view();
    if (!readerView_)
        throw BarcodeReaderUsageError("readerView");
    return readerView_;
}

// The number is kept even if no camera matches: asking for 1 where there is only a back camera
// leaves cameraDevice_ at 1 and the reader view on its present camera.
void BarcodeReaderViewController::setCameraDevice(int device) {
    cameraDevice_ = device;
    if (!readerView_)
        return;
    if (auto camera = cameraFor(device))
        readerView_->setDevice(camera);
}

void BarcodeReaderViewController::setCameraFlashMode(int mode) {
    cameraFlashMode_ = mode;
    if (readerView_)
        readerView_->setTorchMode(torchForFlashMode(mode));
}

// initVideoQuality() uses the reader view without a check, so before loading only the number is
// kept.
void BarcodeReaderViewController::setVideoQuality(int quality) {
    videoQuality_ = quality;
    if (readerView_)
        initVideoQuality();
}

void BarcodeReaderViewController::setTracksSymbols(bool tracks) {
    tracksSymbols_ = tracks;
    if (readerView_)
        readerView_->setTracksSymbols(tracks);
}

void BarcodeReaderViewController::setEnableCache(bool enable) {
    enableCache_ = enable;
    if (readerView_)
        readerView_->setEnableCache(enable);
}

void BarcodeReaderViewController::setScanCrop(const Rect& crop) {
    scanCrop_ = crop;
    if (readerView_)
        readerView_->setScanCrop(crop);
}

void BarcodeReaderViewController::setCameraViewTransform(const platform::AffineTransform& transform) {
    cameraViewTransform_ = transform;
    if (readerView_)
        readerView_->setPreviewTransform(transform);
}

// The old overlay leaves before the new one enters, which also lets the same view be set twice: it
// is taken out and added again on top. Null just removes the overlay, and before loading the new
// one waits for viewDidLoad.
void BarcodeReaderViewController::setCameraOverlayView(std::shared_ptr<platform::View> overlay) {
    if (cameraOverlayView_)
        cameraOverlayView_->removeFromSuperview();
    cameraOverlayView_ = std::move(overlay);
    if (isViewLoaded() && cameraOverlayView_)
        view()->addSubview(cameraOverlayView_);
}

// A missing session, an unknown quality or a refused preset is only logged, and the session keeps
// the preset it has. Needs readerView_ to be set.
void BarcodeReaderViewController::initVideoQuality() {
    auto session = readerView_->session();
    auto preset = presetForQuality(videoQuality_);
    if (session && preset && session->canSetSessionPreset(*preset)) {
        modalLog().log("BarcodeReaderViewController: set session preset=%s", preset->c_str());
        session->setSessionPreset(*preset);
    } else {
        // This branch is also reached without a preset, and a null pointer must not be given to
        // %s, hence the substitute text.
        modalLog().log("BarcodeReaderViewController: unable to set session preset=%s", preset ? preset->c_str() : "(null)");
    }
}

// The size is a starting point: viewDidLoad measures its subviews against these bounds, and their
// resizing masks carry them to the real size.
void BarcodeReaderViewController::loadView() { setView(std::make_shared<platform::View>(Rect(0, 0, 320, 480))); }

// Subviews are added from back to front: reader view, shutter, overlay, controls. The shutter can
// thus hide the picture while the overlay and the buttons stay visible.
void BarcodeReaderViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(platform::Color::blackColor());
    root->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    readerView_ = BarcodeReaderView::create(scanner_);
    Rect r = root->bounds();
    unsigned mask = platform::FlexibleWidth | platform::FlexibleHeight;
    // Decided once, at load. The strip is also left free when the screen is presented with its
    // controls off, and the root's black background then shows there.
    if (showsBarcodeControls || presentingViewController()) {
        r.size.height -= kLiveBarHeight;
        mask |= platform::FlexibleBottomMargin;
    }
    readerView_->setFrame(r);
    readerView_->setAutoresizingMask(mask);
    // A camera the reader view already uses is not set again.
    if (auto camera = cameraFor(cameraDevice_); camera && camera != readerView_->device())
        readerView_->setDevice(camera);
    readerView_->setTorchMode(torchForFlashMode(cameraFlashMode_));
    initVideoQuality();
    readerView_->setReaderDelegate(this);
    readerView_->setScanCrop(scanCrop_);
    readerView_->setPreviewTransform(cameraViewTransform_);
    readerView_->setTracksSymbols(tracksSymbols_);
    readerView_->setEnableCache(enableCache_);
    root->addSubview(readerView_);
    // Takes the reader view's frame, so it covers the picture and not the strip below. It is
    // marked non-opaque because its alpha is faded when the camera starts.
    shutter_ = std::make_shared<platform::View>(r);
    shutter_->setBackgroundColor(platform::Color::blackColor());
    shutter_->setOpaque(false);
    shutter_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    root->addSubview(shutter_);
    if (cameraOverlayView_) {
        // A view has one superview at a time, so an overlay that already sits elsewhere is refused
        // instead of being pulled out of its place.
        if (cameraOverlayView_->superview())
            throw BarcodeReaderUsageError("!cameraOverlayView.superview");
        root->addSubview(cameraOverlayView_);
    }
    initControls();
}

// Can be called repeatedly: viewDidLoad and every viewWillAppear do so, which is how a change of
// showsBarcodeControls shows at the next appearance. It removes the strip, raises the existing one
// or builds a new one.
void BarcodeReaderViewController::initControls() {
    auto root = view();
    if (!showsBarcodeControls) {
        if (controls_)
            controls_->removeFromSuperview();
        controls_.reset();
        return;
    }
    if (controls_) {
        if (controls_->superview() != root.get())
            throw BarcodeReaderUsageError("controls.superview == view");
        // An overlay set after loading is added above the strip, so the strip is raised again to
        // keep its buttons in reach.
        root->bringSubviewToFront(controls_.get());
        return;
    }
    const Rect b = root->bounds();
    controls_ = std::make_shared<platform::View>(Rect(b.origin.x, b.size.height - kLiveBarHeight, b.size.width, kLiveBarHeight));
    controls_->setBackgroundColor(platform::Color::blackColor());
    controls_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight | platform::FlexibleTopMargin);
    auto toolbar = std::make_shared<platform::Toolbar>(Rect(0, 0, b.size.width, kLiveBarHeight));
    toolbar->barStyle = platform::BarStyle::Black;
    toolbar->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    // The buttons live in views this controller owns; a strong pointer in their actions would
    // close a cycle and keep the screen alive for good.
    const auto screen = weakScreen<BarcodeReaderViewController>();
    auto infoButton = BarcodeHelpController::infoButton([screen] {
        if (auto self = screen.lock()) self->info();
    });
    toolbar->setItems({platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::Cancel,
                                                               [screen](platform::BarButtonItem&) {
                                                                   if (auto self = screen.lock()) self->cancel();
                                                               }),
                       platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace),
                       platform::BarButtonItem::withCustomView(infoButton)});
    controls_->addSubview(toolbar);
    root->addSubview(controls_);
}

void BarcodeReaderViewController::viewWillAppear(bool animated) {
    modalLog().log("BarcodeReaderViewController: willAppear: anim=%d orient=%d", animated ? 1 : 0,
                   static_cast<int>(interfaceOrientation()));
    initControls();
    ViewController::viewWillAppear(animated);
    readerView_->willRotateToInterfaceOrientation(interfaceOrientation(), 0);
    // Starting from a main loop timer lets this method return before the camera starts. The weak
    // pointer makes a late firing harmless if the controller has gone, and the cast is valid
    // because shared() is this very object.
    std::weak_ptr<ViewController> weak = shared();
    startTimer_ = platform::Timer::scheduled(
        platform::seconds(0.001), false,
        [weak](platform::Timer&) {
            if (auto self = std::static_pointer_cast<BarcodeReaderViewController>(weak.lock()))
                self->readerView_->start();
        },
        platform::RunLoop::main());
    // An earlier start left the shutter both transparent and hidden, so both have to be undone for
    // it to cover the picture again.
    shutter_->setAlpha(1);
    shutter_->setHidden(false);
    auto& app = platform::Application::shared();
    // The flag records that this screen hid the bar itself; a bar that was already hidden is left
    // hidden on the way out.
    if (!didHideStatusBar_ && !app.statusBarHidden) {
        app.statusBarHidden = true;
        didHideStatusBar_ = true;
    }
}

// The shutter is hidden only when the fade has finished, since hiding it earlier would cut the
// fade short. The closures hold the shutter and not the controller, so they can outlast the
// screen.
void BarcodeReaderViewController::readerViewDidStart(BarcodeReaderView&) {
    if (shutter_->isHidden())
        return;
    auto shutter = shutter_;
    platform::View::animate(0.25, [shutter] { shutter->setAlpha(0); },
                            [shutter](bool) { shutter->setHidden(true); });
}

// Only the reader is switched off here; the session is stopped in viewDidDisappear, so that
// stopping the camera does not fall into the closing transition.
void BarcodeReaderViewController::viewWillDisappear(bool animated) {
    readerView_->captureReader()->setEnableReader(false);
    if (didHideStatusBar_) {
        platform::Application::shared().statusBarHidden = false;
        didHideStatusBar_ = false;
    }
    ViewController::viewWillDisappear(animated);
}

void BarcodeReaderViewController::viewDidDisappear(bool animated) {
    readerView_->stop();
    ViewController::viewDidDisappear(animated);
}

void BarcodeReaderViewController::readerViewDidReadSymbols(BarcodeReaderView&,
                                                           const std::shared_ptr<BarcodeSymbolSet>& symbols,
                                                           const std::shared_ptr<platform::Image>& image) {
    // With no delegate, or one that does not answer this call, the symbols are dropped and
    // scanning goes on.
    if (!readerDelegate_ || !readerDelegate_->answersDidFinishPicking())
        return;
    // The delegate is told in the picker's manner; it decides whether the reader goes away.
    readerDelegate_->imagePickerDidFinishPickingMedia(
        *this, platform::MediaInfo{{platform::ImagePickerController::OriginalImageKey, image},
                                   {kBarcodeReaderControllerResults, symbols}});
}

// The flag tells didRotateFromInterfaceOrientation() that the reader view has already been given
// the new orientation.
void BarcodeReaderViewController::willRotateToInterfaceOrientation(platform::InterfaceOrientation o, double duration) {
    modalLog().log("BarcodeReaderViewController: willRotate: orient=%d #%g", static_cast<int>(o), duration);
    rotating_ = true;
    if (readerView_)
        readerView_->willRotateToInterfaceOrientation(o, duration);
}

void BarcodeReaderViewController::willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation o,
                                                                            double duration) {
    modalLog().log("BarcodeReaderViewController: willAnimateRotation: orient=%d #%g", static_cast<int>(o), duration);
    if (helpController_)
        helpController_->willAnimateRotationToInterfaceOrientation(o, duration);
    if (readerView_)
        readerView_->setNeedsLayout();
}

// A rotation nobody announced still turns the preview, at once.
void BarcodeReaderViewController::didRotateFromInterfaceOrientation(platform::InterfaceOrientation from) {
    // The argument is the orientation being left, so the new one is read from
    // interfaceOrientation().
    modalLog().log("BarcodeReaderViewController: didRotate(%d): orient=%d", rotating_ ? 1 : 0, static_cast<int>(from));
    if (!rotating_ && readerView_) {
        readerView_->willRotateToInterfaceOrientation(interfaceOrientation(), 0);
        readerView_->setNeedsLayout();
    }
    rotating_ = false;
}

// Does nothing before the view is loaded, and returns no picture to the caller.
void BarcodeReaderViewController::takePicture() {
    if (readerView_)
        readerView_->captureReader()->captureFrame();
}

// A delegate that answers the cancel call has to dismiss the screen itself; one that does not gets
// the default dismissal. Without a delegate the button has no effect.
void BarcodeReaderViewController::cancel() {
    if (!readerDelegate_)
        return;
    if (readerDelegate_->answersDidCancel())
        readerDelegate_->imagePickerDidCancel(*this);
    else
        dismissViewController(true);
}

// While help is up a second request is ignored along with its reason. That lasts through the
// fade-out, as helpController_ is cleared only at its end.
void BarcodeReaderViewController::showHelpWithReason(const std::string& reason) {
    if (helpController_)
        return;
    helpController_ = std::make_shared<BarcodeHelpController>(reason);
    helpController_->setDelegate(this);
    helpController_->fadeInOver(*view());
}

void BarcodeReaderViewController::helpControllerDidFinish(BarcodeHelpController& help) {
    if (&help != helpController_.get())
        throw BarcodeReaderUsageError("help == helpController");
    std::weak_ptr<ViewController> weak = shared();
    // Inside a running animation the fade takes that animation's duration to keep in step; outside
    // one the duration is not above 0 and 0.2 is used.
    const double duration = platform::View::currentAnimationDuration();
    help.fadeOut(duration > 0 ? duration : 0.2, [weak] {
        if (auto self = std::static_pointer_cast<BarcodeReaderViewController>(weak.lock()))
            self->removeHelp();
    });
}

// Two finish calls during one fade would bring two completions here; the second finds the pointer
// empty and returns.
void BarcodeReaderViewController::removeHelp() {
    if (!helpController_)
        return;
    helpController_->leave();
    helpController_.reset();
}

}  // namespace pos
