/*
 * Shows live camera video, reads bar codes from it and reports them to a reader delegate. The
 * constructor wires a capture session, a camera and a BarcodeCaptureReader; start and stop switch
 * the session, whose notifications drive running_, the device lock and the delegate's start and
 * stop calls. Zoom, crop, rotation and image size only mark the view for layout, and
 * layoutSubviews derives the scale, the effective crop and the layers from them. Tracked symbols
 * move a box over the preview, while newly read ones go to the delegate with a picture.
 */
#include "barcode/BarcodeReaderView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "barcode/BarcodeLog.h"
#include "barcode/BarcodeSymbol.h"
#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Transaction.h"

namespace pos {

namespace {

using platform::Rect;
using platform::Size;

platform::Logger& viewLog() { return BarcodeLog::debug(); }

std::string rectText(const Rect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

std::string sizeText(Size s) {
    char text[48];
    std::snprintf(text, sizeof text, "{%g, %g}", s.width, s.height);
    return text;
}

bool isPortrait(platform::InterfaceOrientation o) {
    return o == platform::InterfaceOrientation::Portrait || o == platform::InterfaceOrientation::PortraitUpsideDown;
}

// The preview's turn for an interface orientation: the camera films in landscape.
double previewAngle(platform::InterfaceOrientation o) {
    constexpr double pi = std::numbers::pi;
    switch (o) {
    case platform::InterfaceOrientation::Portrait: return 2 * pi;
    case platform::InterfaceOrientation::PortraitUpsideDown: return pi;
    case platform::InterfaceOrientation::LandscapeRight: return 3 * pi / 2;
    case platform::InterfaceOrientation::LandscapeLeft: return pi / 2;
    default: return 0;
    }
}

// The tracking box shows at once, stays for half a second, then fades out over half a second.
constexpr double kTrackingFadeBegins = 0.5;
constexpr double kTrackingFadeSeconds = 0.5;
constexpr int kTrackingFadeSteps = 5;

// The begin time counts from the start of the enclosing group. Filling forwards without removal
// holds the end value once the step is over, so the box does not spring back while the group runs
// on.
std::shared_ptr<platform::BasicAnimation> trackingStep(const std::string& key, platform::AnimationValue from,
                                                       platform::AnimationValue to, double begin, double duration) {
    auto step = platform::BasicAnimation::withKeyPath(key);
    step->fromValue = std::move(from);
    step->toValue = std::move(to);
    step->beginTime = begin;
    step->duration = duration;
    step->timingFunction = platform::TimingFunction::Linear;
    step->fillMode = platform::FillMode::Forwards;
    step->removedOnCompletion = false;
    return step;
}

}  // namespace

// The density of 3 goes with the starting zoom of 1.25: handlePinch uses 3 below a zoom of 1.5 and
// 2 from there on. The other create leaves the densities of the scanner it is given alone.
std::shared_ptr<BarcodeReaderView> BarcodeReaderView::create() {
    auto scanner = std::make_shared<BarcodeImageScanner>();
    auto view = create(scanner);
    scanner->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigXDensity, 3);
    scanner->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigYDensity, 3);
    return view;
}

std::shared_ptr<BarcodeReaderView> BarcodeReaderView::create(std::shared_ptr<BarcodeImageScanner> scanner) {
    auto view = std::shared_ptr<BarcodeReaderView>(new BarcodeReaderView(std::move(scanner)));
    view->initSubviews();
    return view;
}

// The order matters: the observers are bound to session_, setDevice adds its input to it, and the
// output comes from captureReader_, so each has to exist before the step that uses it.
BarcodeReaderView::BarcodeReaderView(std::shared_ptr<BarcodeImageScanner> scanner) : View(Rect(0, 0, 320, 426)) {
    setBackgroundColor(platform::Color::blackColor());
    setContentMode(platform::ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
    setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    pinch_ = std::make_shared<platform::PinchGestureRecognizer>([this](platform::GestureRecognizer& g) {
        handlePinch(g.state(), static_cast<platform::PinchGestureRecognizer&>(g).scale);
    });
    session_ = platform::CaptureSession::create();
    observeSession();
    setDevice(platform::CaptureEnvironment::shared().defaultVideoDevice());
    captureReader_ = BarcodeCaptureReader::create(std::move(scanner));
    captureReader_->setCaptureDelegate(this);
    session_->addOutput(captureReader_->captureOutput());
    if (session_->canSetSessionPreset(platform::CaptureSession::Preset640x480))
        session_->setSessionPreset(platform::CaptureSession::Preset640x480);
    sizeObserver_ = captureReader_->addObserver([this](const std::string& key) {
        if (key == "size")
            setImageSize(captureReader_->size());
        else if (key == "framesPerSecond" && showsFPS_) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2ffps ", captureReader_->framesPerSecond());
            fpsLabel_->setText(text);
        }
    });
}

// What could still call into the view is detached first: session observers, retry timer, size
// observer and capture delegate. onVideoStop therefore no longer runs for the stop made here, and
// the device lock is given back directly.
BarcodeReaderView::~BarcodeReaderView() {
    cancelTrackingFade();
    for (auto token : sessionTokens_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (lockRetry_)
        lockRetry_->invalidate();
    captureReader_->removeObserver(sizeObserver_);
    captureReader_->setCaptureDelegate(nullptr);
    // The camera is let go with the view, whether or not anything was read.
    captureReader_->setEnableReader(false);
    session_->stopRunning();
    if (locked_ && device_)
        device_->unlockForConfiguration();
    session_->removeOutput(captureReader_->captureOutput());
    if (preview_)
        preview_->removeFromSuperlayer();
}

// The preview carries the overlay, and the overlay carries the crop frame and the tracking box.
// Layout gives the overlay image pixels as its coordinates, so both sublayers can be placed by
// positions in the image.
void BarcodeReaderView::initSubviews() {
    preview_ = std::make_shared<platform::CaptureVideoPreviewLayer>(session_);
    preview_->setFrame(bounds());
    preview_->videoGravity = platform::CaptureVideoPreviewLayer::GravityResizeAspectFill;
    layer()->addSublayer(preview_);
    overlay_ = std::make_shared<platform::Layer>();
    overlay_->borderWidth = 2;
    overlay_->borderColor = platform::Color::rgb(1, 0, 0, 0.5);
    preview_->addSublayer(overlay_);
    cropLayer_ = std::make_shared<platform::Layer>();
    cropLayer_->borderWidth = 2;
    cropLayer_->borderColor = platform::Color::rgb(0, 0, 1, 0.5);
    overlay_->addSublayer(cropLayer_);
    tracking_ = std::make_shared<platform::Layer>();
    tracking_->opacity = 0;
    tracking_->borderWidth = 1;
    tracking_->borderColor = trackingColor_;
    overlay_->addSublayer(tracking_);
    fpsView_ = std::make_shared<platform::View>();
    fpsView_->setBackgroundColor(platform::Color::rgb(0, 0, 0, 0.333));
    fpsView_->layer()->cornerRadius = 12;
    fpsView_->setHidden(true);
    addSubview(fpsView_);
    fpsLabel_ = std::make_shared<platform::Label>(Rect(0, 0, 80, 32));
    fpsLabel_->setBackgroundColor(platform::Color::clearColor());
    fpsLabel_->setTextColor(platform::Color::rgb(0.333, 0.666, 1.0));
    fpsLabel_->setFont(platform::Font::systemFont(18));
    fpsLabel_->setTextAlignment(platform::TextAlignment::Right);
    fpsView_->addSubview(fpsLabel_);
    addGestureRecognizer(pinch_);
    setZoom(1.25);
}

// Handlers run on the main queue and for this session only. An interruption counts as a stop and
// its end as a start. The tokens are kept because the closures capture this and have to be removed
// in the destructor.
void BarcodeReaderView::observeSession() {
    auto& center = platform::NotificationCenter::defaultCenter();
    auto main = platform::DispatchQueue::main();
    using platform::CaptureSession;
    for (const char* name : {CaptureSession::didStartRunningNotification, CaptureSession::interruptionEndedNotification})
        sessionTokens_.push_back(center.addObserver(name, main, [this](const platform::Notification&) { onVideoStart(); },
                                                    session_.get()));
    for (const char* name : {CaptureSession::didStopRunningNotification, CaptureSession::wasInterruptedNotification})
        sessionTokens_.push_back(center.addObserver(name, main, [this](const platform::Notification&) { onVideoStop(); },
                                                    session_.get()));
    sessionTokens_.push_back(center.addObserver(
        CaptureSession::runtimeErrorNotification, main,
        [this](const platform::Notification& n) {
            std::optional<platform::Error> error;
            if (auto it = n.userInfo.find(CaptureSession::errorKey); it != n.userInfo.end())
                if (auto* e = std::any_cast<platform::Error>(&it->second))
                    error = *e;
            onVideoError(error);
        },
        session_.get()));
}

// Swaps the input within one configuration change. A null device, or one without video, still
// removes the old input.
void BarcodeReaderView::setDevice(const std::shared_ptr<platform::CaptureDevice>& device) {
    std::shared_ptr<platform::CaptureDeviceInput> input;
    if (device && device->hasVideo())
        input = platform::CaptureDeviceInput::create(device);
    session_->beginConfiguration();
    if (input_)
        session_->removeInput(input_);
    if (input)
        session_->addInput(input);
    session_->commitConfiguration();
    // Without an input (no camera, or access refused) the view keeps no camera either.
    device_ = input ? device : nullptr;
    input_ = input;
}

// started_ records that running was asked for and makes a second call do nothing; running_ follows
// when the session reports its start to onVideoStart.
void BarcodeReaderView::start() {
    if (started_)
        return;
    started_ = true;
    resetTracking();
    fpsLabel_->setText("--- fps ");
    platform::Device::current().beginGeneratingDeviceOrientationNotifications();
    session_->startRunning();
    captureReader_->willStartRunning();
}

void BarcodeReaderView::stop() {
    if (!started_)
        return;
    started_ = false;
    platform::Device::current().endGeneratingDeviceOrientationNotifications();
    captureReader_->willStopRunning();
    session_->stopRunning();
}

// Leaving the window stops the camera, but entering one does not start it; that takes a call to
// start.
void BarcodeReaderView::didMoveToWindow() {
    if (!window())
        stop();
}

// Limits the zoom to the range from 1 to maxZoom_. The new scale and crop take effect in
// layoutSubviews.
void BarcodeReaderView::setZoom(double zoom) {
    zoom = std::min(std::max(zoom, 1.0), maxZoom_);
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    setNeedsLayout();
}

void BarcodeReaderView::setZoom(double zoom, bool animated) {
    platform::Transaction::begin();
    if (animated)
        platform::Transaction::setAnimationDuration(0.1);
    else
        platform::Transaction::setDisableActions(true);
    setZoom(zoom);
    layoutIfNeeded();
    platform::Transaction::commit();
}

void BarcodeReaderView::setScanCrop(const Rect& crop) {
    if (crop == scanCrop_)
        return;
    scanCrop_ = crop;
    setNeedsLayout();
}

void BarcodeReaderView::setPreviewTransform(const platform::AffineTransform& transform) {
    previewTransform_ = transform;
    setNeedsLayout();
}

void BarcodeReaderView::setTracksSymbols(bool tracks) {
    if (tracks == tracksSymbols_)
        return;
    tracksSymbols_ = tracks;
    resetTracking();
}

void BarcodeReaderView::setTrackingColor(const std::optional<platform::Color>& color) {
    if (!color)
        return;
    trackingColor_ = *color;
    tracking_->borderColor = *color;
}

void BarcodeReaderView::setShowsFPS(bool shows) {
    if (shows == showsFPS_)
        return;
    showsFPS_ = shows;
    fpsView_->setHidden(!shows);
}

// The mode is remembered in any case. It reaches the device at once only while the lock is held;
// otherwise configureDevice applies it when the lock is gained.
void BarcodeReaderView::setTorchMode(platform::CaptureTorchMode mode) {
    torchMode_ = mode;
    if (running_ && locked_ && device_ && device_->isTorchModeSupported(mode))
        (void)device_->setTorchMode(mode);
}

void BarcodeReaderView::willRotateToInterfaceOrientation(platform::InterfaceOrientation orientation, double duration) {
    if (orientation == interfaceOrientation_)
        return;
    viewLog().log("BarcodeReaderView: orient=%d #%g", static_cast<int>(orientation), duration);
    interfaceOrientation_ = orientation;
    animationDuration_ = duration;
    setNeedsLayout();
}

void BarcodeReaderView::setImageSize(Size size) {
    viewLog().log("BarcodeReaderView: imageSize=%s", sizeText(size).c_str());
    imageSize_ = size;
    preview_->setBounds(Rect(0, 0, size.width, size.height));
    setNeedsLayout();
}

// Fits the camera image to the view. For a 320 x 426 portrait view, a 640 x 480 image and zoom
// 1.25, S is 426 x 320, sx about 1.502 and sy 1.5. The smaller ratio makes the image fill the
// view, and dividing it by the zoom leaves 1.2 image pixels per point.
void BarcodeReaderView::layoutSubviews() {
    const Size viewSize = bounds().size;
    const double W = viewSize.width, H = viewSize.height;
    // An empty view would lead to divisions by zero below. The pending animation duration is kept
    // for the next layout.
    if (W == 0 || H == 0)
        return;
    platform::Transaction::begin();
    if (animationDuration_ == 0)
        platform::Transaction::setDisableActions(true);
    else
        platform::Transaction::setAnimationDuration(animationDuration_);
    fpsView_->setFrame(Rect(W - 80, H - 32, 92, 44));

    // S: the view's size seen in camera-image orientation.
    Size S = isPortrait(interfaceOrientation_) ? Size{H, W} : Size{W, H};
    const double sx = imageSize_.width / S.width, sy = imageSize_.height / S.height;
    imageScale_ = sx < sy ? sx : sy;
    // Until an image size is known both ratios are 0, and s below divides by this value.
    if (imageScale_ == 0)
        imageScale_ = 1;
    imageScale_ /= zoom_;
    // Zooming shrinks the crop around the centre: at 1.25, z is 0.8 and z0 is 0.1, so a full crop
    // becomes 0.1, 0.1, 0.8, 0.8.
    const double z = 1 / zoom_, z0 = (1 - z) / 2;
    const Rect zoomed(scanCrop_.origin.x * z + z0, scanCrop_.origin.y * z + z0, scanCrop_.size.width * z,
                      scanCrop_.size.height * z);
    // The fraction of the image that the view shows: z along the axis with the smaller ratio, and
    // no more than that along the other. In the example the width is 426 * 1.2 / 640 = 0.79875 and
    // the height 0.8.
    Size visible{1, 1};
    if (sx < sy && imageSize_.height != 0)
        visible = {z, S.height * imageScale_ / imageSize_.height};
    else if (imageSize_.width != 0)
        visible = {S.width * imageScale_ / imageSize_.width, z};
    const Rect V((1 - visible.width) / 2, (1 - visible.height) / 2, visible.width, visible.height);
    const Rect met = zoomed.intersection(V);
    // A crop wholly outside the visible part is used as it is instead of an empty rectangle.
    effectiveCrop_ = met.isNull() ? zoomed : met;

    const double s = 1 / imageScale_;
    if (imageSize_.width > 0 && imageSize_.height > 0)
        S = {imageSize_.width * s, imageSize_.height * s};
    layoutPreviewAndOverlay(viewSize, S, s);
    viewLog().log("BarcodeReaderView: layoutSubviews: bounds=%s orient=%d image=%s crop=%s zoom=%g\n=> preview=%s "
                  "crop=(z%s p%s %s i%s) scale=%g %c %g = 1/%g",
                  rectText(bounds()).c_str(), static_cast<int>(interfaceOrientation_), sizeText(imageSize_).c_str(),
                  rectText(scanCrop_).c_str(), zoom_, rectText(preview_->frame()).c_str(), rectText(zoomed).c_str(),
                  rectText(V).c_str(), rectText(effectiveCrop_).c_str(), rectText(cropLayer_->frame()).c_str(), sx,
                  sx < sy ? '<' : '>', sy, s);
    // Both calls use effectiveCrop_, and resetTracking also the overlay's new bounds, so they have
    // to follow the geometry.
    resetTracking();
    updateCrop();
    platform::Transaction::commit();
    animationDuration_ = 0;
}

// Width and height are exchanged for the preview because S is in camera orientation, and the
// overlay is given a quarter turn to match. Scaling the overlay by s lets its sublayers work in
// image pixels.
void BarcodeReaderView::layoutPreviewAndOverlay(Size viewSize, Size S, double s) {
    preview_->setBounds(Rect(0, 0, S.height, S.width));
    preview_->setPosition({viewSize.width / 2, viewSize.height / 2});
    preview_->setTransform3D(platform::Transform3D::fromAffine(previewTransform_)
                                 .rotated(previewAngle(interfaceOrientation_), 0, 0, 1));
    const bool known = imageSize_.width > 0 && imageSize_.height > 0;
    overlay_->setBounds(known ? Rect(0, 0, imageSize_.width, imageSize_.height) : Rect(0, 0, S.width, S.height));
    overlay_->setPosition({S.height / 2, S.width / 2});
    overlay_->setTransform3D(platform::Transform3D::rotation(std::numbers::pi / 2, 0, 0, 1).scaled(s, s, 1));
    // Line widths are multiplied by imageScale_ to cancel the overlay's scale s: at 1.2, a width
    // of 2.4 is drawn as 2 points.
    tracking_->borderWidth = imageScale_;
    overlay_->borderWidth = 2 * imageScale_;
    cropLayer_->borderWidth = 2 * imageScale_;
    preview_->backgroundColor = platform::Color::rgb(1, 1, 0);
    cropLayer_->setFrame(Rect(effectiveCrop_.origin.x * imageSize_.width, effectiveCrop_.origin.y * imageSize_.height,
                              effectiveCrop_.size.width * imageSize_.width,
                              effectiveCrop_.size.height * imageSize_.height));
}

// Hides the box and spreads it over the crop, from where the next tracked symbol draws it in. The
// fade is cancelled first, as its waiting steps would go on changing the opacity.
void BarcodeReaderView::resetTracking() {
    cancelTrackingFade();
    tracking_->removeAllAnimations();
    const Size o = overlay_->bounds().size;
    tracking_->setFrame(Rect(effectiveCrop_.origin.x * o.width, effectiveCrop_.origin.y * o.height,
                             effectiveCrop_.size.width * o.width, effectiveCrop_.size.height * o.height));
    tracking_->opacity = 0;
}

void BarcodeReaderView::updateCrop() { captureReader_->setScanCrop(effectiveCrop_); }

// The scale counts from the start of the pinch, so it is applied to the zoom saved in zoom0_.
// Crossing 1.5 changes the density: from 1.25, a scale of 1.3 gives 1.625 and switches 3 to 2.
void BarcodeReaderView::handlePinch(platform::GestureState state, double scale) {
    if (state == platform::GestureState::Began)
        zoom0_ = zoom_;
    const double z = zoom0_ * scale;
    const bool wasBelow = zoom_ < 1.5;
    setZoom(z, true);
    if (wasBelow != (z < 1.5)) {
        const int density = z >= 1.5 ? 2 : 3;
        std::lock_guard lock(scanner()->lock());
        scanner()->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigXDensity, density);
        scanner()->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigYDensity, density);
    }
}

void BarcodeReaderView::captureReaderDidTrackSymbols(BarcodeCaptureReader&,
                                                     const std::shared_ptr<BarcodeSymbolSet>& syms) {
    didTrackSymbols(syms);
}

// The box follows one symbol of the frame: a QR code, else the best quality, else the first.
void BarcodeReaderView::didTrackSymbols(const std::shared_ptr<BarcodeSymbolSet>& syms) {
    if (!tracksSymbols_ || !syms)
        return;
    // A QR code is never displaced by a better linear code, whichever comes first.
    std::shared_ptr<BarcodeSymbol> pick;
    // A QR code replaces any pick, even an earlier QR code, so the last one wins; among other
    // codes the first of equal quality stays.
    for (const auto& symbol : syms->symbols()) {
        const bool isQR = symbol->type() == BarcodeSymbol::kTypeQRCode;
        const bool pickIsQR = pick && pick->type() == BarcodeSymbol::kTypeQRCode;
        if (!pick || isQR || (!pickIsQR && symbol->quality() > pick->quality()))
            pick = symbol;
    }
    if (pick)
        updateTracking(pick);
}

void BarcodeReaderView::updateTracking(const std::shared_ptr<BarcodeSymbol>& symbol) {
    Rect r = symbol->bounds();
    // A linear code can be a thin strip, so only a symbol that is small in both directions is
    // passed over.
    if (r.isNull() || (r.width() <= 32 && r.height() <= 32))
        return;
    // Leaves 24 pixels of room on each side. The box then covers three quarters of the change: a
    // goal 200 wide against a box 400 wide gives 250.
    r = r.insetBy(-24, -24);
    const Rect cBounds = tracking_->bounds();
    const platform::Point cPosition = tracking_->position();
    const double cOpacity = tracking_->opacity;
    const platform::Point p{(3 * r.midX() + cPosition.x) / 4, (3 * r.midY() + cPosition.y) / 4};
    const Rect target(0, 0, (3 * r.width() + cBounds.width()) / 4, (3 * r.height() + cBounds.height()) / 4);

    // Moving and showing take the first 0.2 seconds of the group; the fade runs from 0.5 to 1.0.
    auto group = std::make_shared<platform::AnimationGroup>();
    group->duration = 1.0;
    group->fillMode = platform::FillMode::Forwards;
    group->removedOnCompletion = true;
    group->animations = {trackingStep("bounds", cBounds, target, 0, 0.2),
                         trackingStep("position", cPosition, p, 0, 0.2),
                         trackingStep("opacity", cOpacity, 1.0, 0, 0.2),
                         trackingStep("opacity", 1.0, 0.0, 0.5, 0.5)};
    // The layer's own values take the end position, because the group is removed when it finishes
    // and the box would return to its old place. The next smoothing also starts from them.
    tracking_->setBounds(target);
    tracking_->setPosition(p);
    tracking_->addAnimation(group, "tracking");
    showTrackingThenFade();
}

// The screen draws a layer's own values, not its running animations: the box is shown and
// faded through its opacity, in the steps the animation above describes.
void BarcodeReaderView::showTrackingThenFade() {
    // Steps left over from the last symbol would dim the newly shown box.
    cancelTrackingFade();
    tracking_->opacity = 1;
    std::weak_ptr<platform::Layer> box = tracking_;
    // The steps are due after 0.6, 0.7, 0.8, 0.9 and 1.0 seconds and set the opacity to 0.8, 0.6,
    // 0.4, 0.2 and 0. They hold the layer weakly and do nothing once it is gone.
    for (int step = 1; step <= kTrackingFadeSteps; ++step) {
        const double share = static_cast<double>(step) / kTrackingFadeSteps;
        trackingFade_.push_back(platform::AnimationScheduler::main().schedule(
            kTrackingFadeBegins + kTrackingFadeSeconds * share, [box, share] {
                if (auto layer = box.lock())
                    layer->opacity = 1 - share;
            }));
    }
}

void BarcodeReaderView::cancelTrackingFade() {
    for (auto id : trackingFade_)
        platform::AnimationScheduler::main().cancel(id);
    trackingFade_.clear();
}

// The device's orientation, or the interface's when the device lies flat, as a picture
// orientation: the camera films the phone's left side up.
platform::ImageOrientation BarcodeReaderView::pictureOrientation() const {
    int o = static_cast<int>(platform::Device::current().orientation());
    // Values outside 1 to 4, such as lying face up, fall back on the interface. Device and
    // interface number the two landscape positions the opposite way round, so 7 - o exchanges 3
    // and 4.
    if (o < 1 || o > 4) {
        o = static_cast<int>(interfaceOrientation_);
        if (o == 3 || o == 4)
            o = 7 - o;
    }
    switch (o) {
    case 4: return platform::ImageOrientation::Down;
    case 3: return platform::ImageOrientation::Up;
    case 2: return platform::ImageOrientation::Left;
    default: return platform::ImageOrientation::Right;
    }
}

void BarcodeReaderView::captureReaderDidReadNewSymbols(BarcodeCaptureReader&,
                                                       const std::shared_ptr<BarcodeCVImage>& image) {
    auto symbols = image->symbols();
    viewLog().log("BarcodeReaderView: scanned %d symbols", symbols ? symbols->count() : 0);
    if (!readerDelegate_)
        return;
    auto picture = image->UIImageWithOrientation(pictureOrientation());
    readerDelegate_->readerViewDidReadSymbols(*this, symbols, picture);
}

// Reached by a start and by the end of an interruption; while running_ is set, a repeat is not
// passed to the delegate.
void BarcodeReaderView::onVideoStart() {
    viewLog().log("BarcodeReaderView: onVideoStart: running=%d", running_ ? 1 : 0);
    if (running_)
        return;
    running_ = true;
    locked_ = false;
    lockDevice();
    if (readerDelegate_ && readerDelegate_->answersDidStart())
        readerDelegate_->readerViewDidStart(*this);
}

// Tries to take the configuration lock and, on failure, again after 0.5 seconds until it succeeds
// or the video stops. The lock is then held while the video runs, which lets setTorchMode act at
// once.
void BarcodeReaderView::lockDevice() {
    if (!running_ || locked_ || !device_)
        return;
    platform::Error error;
    if (!device_->lockForConfiguration(&error)) {
        viewLog().log("BarcodeReaderView: failed to lock device: %s", error.toString().c_str());
        lockRetry_ = platform::Timer::scheduled(
            platform::seconds(0.5), false, [this](platform::Timer&) { lockDevice(); }, platform::RunLoop::main());
        return;
    }
    locked_ = true;
    configureDevice();
}

// Needs device_ and the configuration lock, so lockDevice calls it right after gaining the lock.
// Modes the device does not support are skipped.
void BarcodeReaderView::configureDevice() {
    if (device_->isFocusModeSupported(platform::CaptureFocusMode::ContinuousAutoFocus))
        (void)device_->setFocusMode(platform::CaptureFocusMode::ContinuousAutoFocus);
    if (device_->isTorchModeSupported(torchMode_))
        (void)device_->setTorchMode(torchMode_);
}

// Gives the lock back if it is held, and otherwise cancels a waiting retry. Clearing both lets the
// next start take the lock afresh.
void BarcodeReaderView::releaseDeviceLock() {
    if (locked_ && device_)
        device_->unlockForConfiguration();
    else if (lockRetry_)
        lockRetry_->invalidate();
    lockRetry_.reset();
    locked_ = false;
}

// A stop that follows an error finds running_ already false and returns, so the delegate is not
// told twice. An ordinary stop is reported without an error.
void BarcodeReaderView::onVideoStop() {
    viewLog().log("BarcodeReaderView: onVideoStop");
    if (!running_)
        return;
    running_ = false;
    releaseDeviceLock();
    if (readerDelegate_ && readerDelegate_->answersDidStop())
        readerDelegate_->readerViewDidStopWithError(*this, std::nullopt);
}

// Clearing started_ lets start() work again after a failure. The delegate is told even if the
// video was not running; without one that answers, the error goes to the log.
void BarcodeReaderView::onVideoError(const std::optional<platform::Error>& error) {
    viewLog().log("BarcodeReaderView: onVideoError: %s", error ? error->toString().c_str() : "(none)");
    if (running_) {
        started_ = false;
        running_ = false;
        releaseDeviceLock();
    }
    if (readerDelegate_ && readerDelegate_->answersDidStop())
        readerDelegate_->readerViewDidStopWithError(*this, error);
    else
        viewLog().log("BarcodeReaderView: ERROR during capture: %s: %s", error ? error->description.c_str() : "",
                      error ? error->domain.c_str() : "");
}

}  // namespace pos
