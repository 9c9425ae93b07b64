/*
 * Runs the platform's image picker as a bar code reader: the picker reports to the controller
 * itself, and the client is held apart as reader delegate. viewDidLoad builds the overlay, and
 * initScanning, run when the view appears and after help over the camera closes, fits it to the
 * controls and camera mode in force. A finished picture is scanned and ranked, then goes to
 * deliver or pictureFailed; in Sequence mode it goes to scanSequence, which also asks for the next
 * one. sampling_ keeps that loop alive, and delayed steps go through after().
 */
#include "barcode/BarcodeReaderController.h"

#include <algorithm>
#include <climits>

#include "barcode/BarcodeImage.h"
#include "barcode/BarcodeLog.h"
#include "barcode/BarcodeSymbolSet.h"
#include "platform/ui/Transaction.h"

namespace pos {

namespace {

using platform::Rect;
using platform::Size;

constexpr double kStillBarHeight = 54;

// Up to 720 pixels the density is 1; above that the result is cut to a whole number and starts at
// 2. For 960 pixels, (960 / 240 + 1) / 2 = 2.5 gives 2.
int densityFor(double pixels) { return pixels <= 720 ? 1 : static_cast<int>((pixels / 240 + 1) / 2); }

}  // namespace

// Turns scanCrop, given as fractions of the picture, into pixels and shrinks the result in
// proportion until its longer side fits maxScanDimension. A full 1200 x 1600 picture with a limit
// of 640 gives 480 x 640, and a scale of 0.5 then gives 240 x 320. Scale 0 means no further
// scaling.
BarcodeReaderController::ScanGeometry BarcodeReaderController::scanGeometry(int width, int height,
                                                                            const Rect& scanCrop,
                                                                            long maxScanDimension, double scale,
                                                                            bool densitiesFollowSize) {
    ScanGeometry g;
    const double w = width, h = height;
    // The crop's axes follow the picture: a portrait picture exchanges them.
    g.crop = w >= h ? Rect(scanCrop.origin.x * w, scanCrop.origin.y * h, scanCrop.size.width * w, scanCrop.size.height * h)
                    : Rect(scanCrop.origin.y * w, scanCrop.origin.x * h, scanCrop.size.height * w, scanCrop.size.width * h);
    const double cw = g.crop.size.width, ch = g.crop.size.height, m = static_cast<double>(maxScanDimension);
    if (cw >= ch && cw > m)
        g.size = {m, ch * m / cw};
    else if (ch > m)
        g.size = {cw * m / ch, m};
    else
        g.size = {cw, ch};
    if (scale != 0)
        g.size = {g.size.width * scale, g.size.height * scale};
    // Taken from the final size, after scale, so a pass at half size can get smaller densities
    // than the first one.
    if (densitiesFollowSize) {
        g.xDensity = densityFor(g.size.width);
        g.yDensity = densityFor(g.size.height);
    }
    return g;
}

// Works in one pass with a rising threshold. For linear codes of quality 5, 12, 30 and 30, the
// first falls below 10, 12 is kept, 30 clears it and the second 30 joins, giving indices 2 and 3.
// Empty input gives an empty list.
std::vector<size_t> BarcodeReaderController::bestSymbols(const std::vector<std::pair<int, int>>& typeAndQuality) {
    std::vector<size_t> kept;
    int best = 10;
    for (size_t i = 0; i < typeAndQuality.size(); ++i) {
        const auto [type, quality] = typeAndQuality[i];
        // INT_MAX lifts a QR code over ordinary qualities whatever its own, and makes several QR
        // codes tie, so they all stay.
        const int q = type == BarcodeSymbol::kTypeQRCode ? INT_MAX : quality;
        if (q < best) {
            BarcodeLog::debug().log("BarcodeReaderController:     type=%d quality=%d < %d\n", type, q, best);
            continue;
        }
        if (q > best) {
            best = q;
            kept.clear();
        }
        BarcodeLog::debug().log("BarcodeReaderController:     type=%d quality=%d\n", type, q);
        kept.push_back(i);
    }
    return kept;
}

std::shared_ptr<BarcodeReaderController> BarcodeReaderController::create() {
    return std::shared_ptr<BarcodeReaderController>(new BarcodeReaderController());
}

BarcodeReaderController::BarcodeReaderController() : scanner_(std::make_shared<BarcodeImageScanner>()) {
    showsBarcodeControls_ = hasOverlay_;
    scanner_->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigXDensity, 2);
    scanner_->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigYDensity, 2);
    if (isSourceTypeAvailable(platform::ImagePickerSourceType::Camera))
        setSourceType(platform::ImagePickerSourceType::Camera);
    // The base setter is named outright because this class's own setDelegate stores the client
    // instead of reaching the picker.
    ImagePickerController::setDelegate(this);
}

BarcodeReaderController::~BarcodeReaderController() {
    for (auto& timer : timers_)
        timer->invalidate();
    if (help_)
        help_->setDelegate(nullptr);
}

// A delegate that is not a BarcodeReaderDelegate casts to null, which also clears the reader
// delegate held before.
void BarcodeReaderController::setDelegate(platform::ImagePickerControllerDelegate* delegate) {
    readerDelegate_ = dynamic_cast<BarcodeReaderDelegate*>(delegate);
}

void BarcodeReaderController::setCameraMode(int mode) {
    if (mode == Sampling)
        throw std::invalid_argument("BarcodeReaderController cannot set cameraMode=Sampling when USE_PRIVATE_APIS=0");
    cameraMode_ = mode;
}

void BarcodeReaderController::setShowsBarcodeControls(bool shows) {
    if (shows && !hasOverlay_)
        throw std::invalid_argument("BarcodeReaderController cannot set showsBarcodeControls=YES for OS<3.1");
    showsBarcodeControls_ = shows;
}

// Schedules a one-shot step on the main run loop. The closure holds the controller weakly, so a
// waiting timer does not keep it alive and a late step is skipped.
void BarcodeReaderController::after(double seconds, std::function<void(BarcodeReaderController&)> step) {
    std::weak_ptr<ViewController> weak = shared();
    timers_.push_back(platform::Timer::scheduled(
        platform::seconds(seconds), false,
        [weak, step = std::move(step)](platform::Timer&) {
            if (auto self = std::static_pointer_cast<BarcodeReaderController>(weak.lock()))
                step(*self);
        },
        platform::RunLoop::main()));
    // Timers that are no longer valid are dropped here; Sequence mode adds new ones with each
    // picture, and the list would keep growing.
    std::erase_if(timers_, [](const auto& timer) { return !timer->isValid(); });
}

void BarcodeReaderController::viewDidLoad() {
    ImagePickerController::viewDidLoad();
    ImagePickerController::setDelegate(this);
    if (hasOverlay_)
        initOverlay();
}

// Builds the views without attaching them to the picker, which is left to initScanning. The button
// actions lock a weak screen, because the controller owns the buttons and a strong pointer would
// close an ownership cycle.
void BarcodeReaderController::initOverlay() {
    const Rect b = view()->bounds();
    const double W = b.size.width, H = b.size.height;
    overlay_ = std::make_shared<platform::View>(b);
    overlay_->setBackgroundColor(platform::Color::clearColor());
    boxView_ = std::make_shared<platform::View>(Rect(b.origin.x, b.origin.y, W, H - kStillBarHeight));
    boxLayer_ = std::make_shared<platform::Layer>();
    boxLayer_->setFrame(boxView_->bounds());
    boxLayer_->borderWidth = 1;
    boxLayer_->borderColor = platform::Color::greenColor();
    boxView_->layer()->addSublayer(boxLayer_);
    toolbar_ = std::make_shared<platform::Toolbar>(Rect(b.origin.x, H - kStillBarHeight, W, kStillBarHeight));
    toolbar_->barStyle = platform::BarStyle::Black;
    const auto screen = weakScreen<BarcodeReaderController>();
    cancelBtn_ = platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::Cancel,
                                                         [screen](platform::BarButtonItem&) {
                                                             if (auto self = screen.lock()) self->cancelReading();
                                                         });
    cancelBtn_->width = W / 4 - 16;
    scanBtn_ = platform::BarButtonItem::withTitle("Scan!", platform::BarButtonItemStyle::Done,
                                                  [screen](platform::BarButtonItem&) {
                                                      if (auto self = screen.lock()) self->scan();
                                                  });
    scanBtn_->width = W / 2 - 16;
    space_[0] = platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace);
    space_[1] = platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace);
    space_[2] = platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FixedSpace);
    // As wide as Cancel, to balance it and keep the scan button in the middle. On a 320 point
    // screen both are 64 wide.
    space_[2]->width = W / 4 - 16;
    infoBtn_ = platform::Button::withType(platform::ButtonType::InfoLight);
    infoBtn_->setFrame(Rect(W - kStillBarHeight, H - kStillBarHeight, kStillBarHeight, kStillBarHeight));
    infoBtn_->addTarget(
        this, [screen](platform::Control&) {
            if (auto self = screen.lock()) self->info();
        },
        platform::TouchUpInside);
}

void BarcodeReaderController::viewWillAppear(bool animated) {
    initScanning();
    ImagePickerController::viewWillAppear(animated);
}

// Clearing sampling_ ends the loop: steps already scheduled may still fire, but scanSequence and
// dumpFPS return when they find it false.
void BarcodeReaderController::viewWillDisappear(bool animated) {
    sampling_ = false;
    scanner_->setEnableCache(false);
    ImagePickerController::viewWillDisappear(animated);
}

// Does nothing for the photo library or before the overlay is built. It can run several times over
// the same views, so it checks for a superview before adding the toolbar and info button.
void BarcodeReaderController::initScanning() {
    if (!hasOverlay_ || sourceType() != platform::ImagePickerSourceType::Camera || !overlay_)
        return;
    if (showsBarcodeControls_ || !cameraOverlayView())
        setCameraOverlayView(overlay_);
    if (!showsBarcodeControls_) {
        toolbar_->removeFromSuperview();
        infoBtn_->removeFromSuperview();
        if (cameraOverlayView() == overlay_)
            setShowsCameraControls(true);
    } else {
        if (!toolbar_->superview())
            overlay_->addSubview(toolbar_);
        if (!infoBtn_->superview())
            overlay_->addSubview(infoBtn_);
        setShowsCameraControls(false);
    }
    view()->setUserInteractionEnabled(true);
    sampling_ = cameraMode_ == Sampling || cameraMode_ == Sequence;
    if (!sampling_) {
        scanBtn_->enabled = false;
        toolbar_->setItems({cancelBtn_, space_[0], scanBtn_, space_[1], space_[2]});
        after(0.5, [](BarcodeReaderController& self) { self.reenable(); });
        boxView_->removeFromSuperview();
        return;
    }
    toolbar_->setItems({cancelBtn_, space_[0]});
    tFrame_ = platform::Clock::now();
    dtFrame_ = 0;
    boxLayer_->opacity = 0;
    if (auto ov = cameraOverlayView())
        ov->insertSubview(boxView_, 0);
    scanner_->setEnableCache(enableCache);
    // Starts the picture loop; the pictures after this one are requested by scanSequence.
    after(2.0, [](BarcodeReaderController& self) { self.takePicture(); });
    after(4.0, [](BarcodeReaderController& self) { self.dumpFPS(); });
}

// Blocks the button and touches against a second request; the picker's callback schedules reenable
// to lift both.
void BarcodeReaderController::scan() {
    scanBtn_->enabled = false;
    view()->setUserInteractionEnabled(false);
    takePicture();
}

void BarcodeReaderController::reenable() {
    if (scanBtn_)
        scanBtn_->enabled = true;
    view()->setUserInteractionEnabled(true);
}

void BarcodeReaderController::cancelReading() {
    after(0.1, [](BarcodeReaderController& self) { self.imagePickerDidCancel(self); });
}

// Repeats every two seconds while sampling_ holds. An average interval of 0.5 seconds is logged as
// fps=2, and no interval yet as 0.
void BarcodeReaderController::dumpFPS() {
    if (!sampling_)
        return;
    after(2.0, [](BarcodeReaderController& self) { self.dumpFPS(); });
    BarcodeLog::debug().log("BarcodeReaderController: fps=%g", dtFrame_ > 0 ? 1 / dtFrame_ : 0.0);
}

int BarcodeReaderController::scanImage(const platform::Image& picture, double scale) {
    const auto now = platform::Clock::now();
    const double dt = platform::toSeconds(now - tFrame_);
    // Running average with half the weight on the newest interval: 0.5 held and 0.3 measured give
    // 0.4.
    dtFrame_ = dtFrame_ == 0 ? dt : (dtFrame_ + dt) / 2;
    tFrame_ = now;
    const bool follows = sourceType() != platform::ImagePickerSourceType::Camera || cameraMode_ == Default;
    const auto g = scanGeometry(picture.pixelWidth(), picture.pixelHeight(), scanCrop, maxScanDimension, scale, follows);
    if (follows) {
        scanner_->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigXDensity, g.xDensity);
        scanner_->setSymbology(BarcodeImageScanner::kAllSymbologies, BarcodeImageScanner::kConfigYDensity, g.yDensity);
    }
    auto image = BarcodeImage::fromPicture(picture, g.crop, g.size);
    return image ? scanner_->scanImage(*image) : 0;
}

// Makes up to two passes. With the default crop and limit, a 1600 x 1200 picture is scanned at 640
// x 480 and, if that finds nothing, at 320 x 240; the second pass needs both sides to have at
// least 640 pixels.
std::optional<std::vector<std::shared_ptr<BarcodeSymbol>>> BarcodeReaderController::scanImage(
    const platform::Image& picture) {
    const auto started = platform::Clock::now();
    int n = scanImage(picture, 0);
    if (n == 0 && picture.pixelWidth() >= 640 && picture.pixelHeight() >= 640)
        n = scanImage(picture, 0.5);
    std::vector<std::shared_ptr<BarcodeSymbol>> kept;
    if (n != 0) {
        auto results = scanner_->results();
        auto symbols = results ? results->symbols() : std::vector<std::shared_ptr<BarcodeSymbol>>{};
        std::vector<std::pair<int, int>> ranks;
        for (const auto& symbol : symbols)
            ranks.emplace_back(symbol->type(), symbol->quality());
        for (size_t i : bestSymbols(ranks))
            kept.push_back(symbols[i]);
    }
    BarcodeLog::debug().log("BarcodeReaderController: read %d filtered symbols in %gs total\n",
                            static_cast<int>(kept.size()), platform::toSeconds(platform::Clock::now() - started));
    if (kept.empty())
        return std::nullopt;
    return kept;
}

// Takes the highest quality without preferring QR codes; the first of equals wins. The result is
// null when there are no results or no symbols.
std::shared_ptr<BarcodeSymbol> BarcodeReaderController::extractBestResult(bool filter) {
    auto results = scanner_->results();
    if (!results)
        return nullptr;
    results->setFilterSymbols(filter);
    std::shared_ptr<BarcodeSymbol> best;
    for (const auto& symbol : results->symbols())
        if (!best || symbol->quality() > best->quality())
            best = symbol;
    return best;
}

// Moves the box to the symbol, or fades it one step per picture without one: opacity 1 goes to
// 0.5, 0.25, 0.125, 0.0625 and then 0. A symbol of 16 or less in width or height leaves the box
// unchanged.
void BarcodeReaderController::updateBox(const std::shared_ptr<BarcodeSymbol>& symbol, Size imageSize) {
    platform::Transaction::begin();
    platform::Transaction::setAnimationDuration(0.3);
    const double o = boxLayer_->opacity;
    if (symbol) {
        Rect r = symbol->bounds();
        if (!r.isNull() && r.width() > 16 && r.height() > 16) {
            r.origin.x += scanCrop.origin.y * imageSize.width;
            r.origin.y += scanCrop.origin.x * imageSize.height;
            r = r.insetBy(-16, -16);
            // A box still well visible glides, the new frame counting three quarters and the old
            // one a quarter: x 100 against 60 gives 90. After two misses opacity is 0.25, and the
            // box jumps straight to the new place.
            if (o > 0.25) {
                const Rect f = boxLayer_->frame();
                r = Rect((3 * r.origin.x + f.origin.x) / 4, (3 * r.origin.y + f.origin.y) / 4,
                         (3 * r.size.width + f.size.width) / 4, (3 * r.size.height + f.size.height) / 4);
            }
            boxLayer_->setFrame(r);
            boxLayer_->opacity = 1;
        }
    } else if (o > 0.1) {
        boxLayer_->opacity = o / 2;
    } else if (o != 0) {
        boxLayer_->opacity = 0;
    }
    platform::Transaction::commit();
}

// One turn of the Sequence loop. The next picture is requested whether or not a code was read,
// since nothing else would keep the loop going.
void BarcodeReaderController::scanSequence(const std::shared_ptr<platform::Image>& picture) {
    if (!sampling_)
        return;
    const int n = scanImage(*picture, 0);
    auto symbol = n != 0 ? extractBestResult(false) : nullptr;
    // Only a symbol whose count is 0 is reported; others still move the box.
    if (symbol && symbol->count() == 0 && readerDelegate_ && readerDelegate_->answersDidFinishPicking()) {
        std::vector<std::shared_ptr<BarcodeSymbol>> one{symbol};
        readerDelegate_->imagePickerDidFinishPickingMedia(
            *this, {{OriginalImageKey, picture}, {kBarcodeReaderControllerResults, one}});
    }
    const Size size = picture->size();
    after(0.001, [](BarcodeReaderController& self) { self.takePicture(); });
    if (tracksSymbols && boxLayer_)
        updateBox(symbol, size);
}

// A missing picture entry, or one of another type, leaves picture null; outside Sequence mode that
// is handled like a picture without a code.
void BarcodeReaderController::imagePickerDidFinishPickingMedia(platform::ViewController&,
                                                               const platform::MediaInfo& info) {
    std::shared_ptr<platform::Image> picture;
    if (auto it = info.find(OriginalImageKey); it != info.end())
        if (auto* p = std::any_cast<std::shared_ptr<platform::Image>>(&it->second))
            picture = *p;
    const bool camera = sourceType() == platform::ImagePickerSourceType::Camera;
    if (camera && cameraMode_ == Sequence) {
        if (sampling_ && picture)
            after(0.001, [picture](BarcodeReaderController& self) { self.scanSequence(picture); });
        return;
    }
    auto results = picture ? scanImage(*picture) : std::nullopt;
    after(0.25, [](BarcodeReaderController& self) { self.reenable(); });
    if (!results)
        pictureFailed();
    else
        deliver(info, std::move(*results));
}

// A retry is possible in the library, or at the camera when the platform's own controls are
// hidden. Without a retry or a client that answers, the screen is dismissed.
void BarcodeReaderController::pictureFailed() {
    const bool camera = sourceType() == platform::ImagePickerSourceType::Camera;
    const bool retry = !camera || (hasOverlay_ && !showsCameraControls());
    if (showsHelpOnFail && retry)
        showHelpWithReason(BarcodeHelpController::kReasonFail);
    if (readerDelegate_ && readerDelegate_->answersDidFailToRead())
        readerDelegate_->readerControllerDidFailToRead(*this, retry);
    else if (!retry)
        dismissViewController(true);
}

// Adds the symbols to a copy, as info is const. They are stored as the same vector type
// scanSequence uses, so a client can cast both alike. A client that answers has to dismiss the
// screen itself.
void BarcodeReaderController::deliver(const platform::MediaInfo& info,
                                      std::vector<std::shared_ptr<BarcodeSymbol>> symbols) {
    platform::MediaInfo withResults = info;
    withResults[kBarcodeReaderControllerResults] = std::move(symbols);
    if (readerDelegate_ && readerDelegate_->answersDidFinishPicking())
        readerDelegate_->imagePickerDidFinishPickingMedia(*this, withResults);
    else
        dismissViewController(true);
}

void BarcodeReaderController::imagePickerDidCancel(platform::ViewController&) {
    if (readerDelegate_ && readerDelegate_->answersDidCancel())
        readerDelegate_->imagePickerDidCancel(*this);
    else
        dismissViewController(true);
}

void BarcodeReaderController::showHelpWithReason(const std::string& reason) {
    // The last help may still sit in the overlay, since finishing there only fades it out, so its
    // view and delegate are detached first.
    if (help_) {
        help_->view()->removeFromSuperview();
        help_->setDelegate(nullptr);
        help_.reset();
    }
    help_ = std::make_shared<BarcodeHelpController>(reason);
    help_->setDelegate(this);
    if (sourceType() == platform::ImagePickerSourceType::Camera && cameraOverlayView()) {
        sampling_ = false;
        scanner_->setEnableCache(false);
        auto overlay = cameraOverlayView();
        auto helpView = help_->view();
        helpView->setAlpha(0);
        helpView->setFrame(overlay->bounds());
        overlay->addSubview(helpView);
        platform::View::beginAnimations("BarcodeHelp");
        helpView->setAlpha(1);
        platform::View::commitAnimations();
    } else {
        presentViewController(help_, true);
    }
}

// Help laid into the overlay has a superview and is faded out; initScanning then resumes the
// sampling that showing the help had stopped.
void BarcodeReaderController::helpControllerDidFinish(BarcodeHelpController& help) {
    if (sourceType() == platform::ImagePickerSourceType::Camera && help.view()->superview()) {
        platform::View::beginAnimations("BarcodeHelp");
        help.view()->setAlpha(0);
        platform::View::commitAnimations();
        initScanning();
    } else {
        help.dismissViewController(true);
    }
}

}  // namespace pos
