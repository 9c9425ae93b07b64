/*
 * Runs a camera scan that ends with the text of one bar code or with none. Appearing starts the
 * reader; the first read or Cancel stops it and leaves through the unwind segue, or by dismissal
 * if that fails. The help page pauses reading, and removing it starts the reader again if the
 * screen is still shown. The leaving_ flag, cleared at each appearance, keeps late reads, a second
 * Cancel and the help page from acting once the screen is on its way out.
 */
#include "barcode/ScanViewController.h"

#include "barcode/BarcodeLog.h"
#include "barcode/BarcodeSymbol.h"
#include "barcode/BarcodeSymbolSet.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Toolbar.h"

namespace pos {

namespace {

using platform::Rect;

constexpr double kScreenWidth = 320, kScreenHeight = 480;
constexpr double kScanBarHeight = 54;
const Rect kScanWindow(40, 120, 240, 160);

// The orange scan line, fading out towards its ends.
std::shared_ptr<platform::Image> drawScanLine() {
    platform::GraphicsContext::beginImageContext({240, 6}, false, 2);
    auto context = platform::GraphicsContext::current();
    if (context) {
        for (int i = 0; i < 24; ++i) {
            // Alpha peaks in the middle: blocks 11 and 12 get 1 - 0.5/12, about 0.96, while blocks
            // 0 and 23 get 1 - 11.5/12, about 0.04. The 24 blocks of 10 fill the width of 240.
            const double alpha = 1 - std::abs(i - 11.5) / 12.0;
            context->setFillColor(platform::Color::rgb255(253, 109, 10, alpha));
            context->fillRect(Rect(i * 10, 2, 10, 2));
        }
    }
    auto image = platform::GraphicsContext::imageFromCurrentImageContext();
    platform::GraphicsContext::endImageContext();
    return image;
}

std::shared_ptr<platform::View> dimmingPanel(const Rect& frame) {
    auto panel = std::make_shared<platform::View>(frame);
    panel->setBackgroundColor(platform::Color::rgb(0, 0, 0, 0.5));
    return panel;
}

}  // namespace

// The unwind segue registered here is the one leave() performs, so the identifiers must stay the
// same in both places.
void ScanViewController::registerScene() {
    platform::Storyboard::registerScene(kStoryboard, kScene, [] { return std::make_shared<ScanViewController>(); });
    platform::Storyboard::registerUnwindSegue(kStoryboard, kScene, kUnwindSegue, kUnwindAction);
}

// Turns an area into fractions of the bounds: (40, 120, 240, 160) in 320 by 480 becomes about
// (0.125, 0.25, 0.75, 0.333). The origin of the bounds is not subtracted, and their width and
// height must not be zero.
Rect ScanViewController::getScanCrop(const Rect& area, const Rect& bounds) {
    return Rect(area.origin.x / bounds.size.width, area.origin.y / bounds.size.height,
                area.size.width / bounds.size.width, area.size.height / bounds.size.height);
}

// Clears the delegate links to this object, so that neither child can call back into a destroyed
// screen if something else keeps it alive. The reader view is null when the view was never loaded.
ScanViewController::~ScanViewController() {
    if (readerView_)
        readerView_->setReaderDelegate(nullptr);
    if (helpController_)
        helpController_->setDelegate(nullptr);
}

// The scene: the camera picture over the whole screen, dimmed around the scan window.
void ScanViewController::loadView() {
    auto root = std::make_shared<platform::View>(Rect(0, 0, kScreenWidth, kScreenHeight));
    root->setBackgroundColor(platform::Color::blackColor());
    root->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    readerView_ = BarcodeReaderView::create();
    readerView_->setFrame(root->bounds());
    root->addSubview(readerView_);
    const Rect& w = kScanWindow;
    // The four panels tile the screen around the window without overlapping, so no part is dimmed
    // twice: top 0 to 120, bottom 280 to 480, and between them left 0 to 40 and right 280 to 320.
    topView_ = dimmingPanel(Rect(0, 0, kScreenWidth, w.minY()));
    bottomView_ = dimmingPanel(Rect(0, w.maxY(), kScreenWidth, kScreenHeight - w.maxY()));
    leftView_ = dimmingPanel(Rect(0, w.minY(), w.minX(), w.height()));
    rightView_ = dimmingPanel(Rect(w.maxX(), w.minY(), kScreenWidth - w.maxX(), w.height()));
    bottomView_->setAutoresizingMask(platform::FlexibleHeight);
    for (const auto& panel : {topView_, bottomView_, leftView_, rightView_})
        root->addSubview(panel);
    borderView_ = std::make_shared<ScanBorderView>(w);
    auto line = std::make_shared<platform::ImageView>(drawScanLine());
    line->setFrame(Rect(0, 0, w.width() - 5, 3));
    borderView_->setAnimationView(line);
    root->addSubview(borderView_);
    promptLabel_ = std::make_shared<platform::Label>(Rect(20, w.maxY() + 16, kScreenWidth - 40, 40));
    promptLabel_->setText(kPromptText);
    promptLabel_->setTextColor(platform::Color::whiteColor());
    promptLabel_->setFont(platform::Font::systemFont(15));
    promptLabel_->setTextAlignment(platform::TextAlignment::Center);
    promptLabel_->setNumberOfLines(2);
    root->addSubview(promptLabel_);
    // Added last, so the bar lies over the bottom panel, which reaches down to the screen's edge.
    buildControls(*root);
    setView(root);
}

// The bar along the bottom: Cancel at the left, the info button at the right.
void ScanViewController::buildControls(platform::View& root) {
    const Rect b = root.bounds();
    controls_ = std::make_shared<platform::View>(Rect(0, b.height() - kScanBarHeight, b.width(), kScanBarHeight));
    controls_->setBackgroundColor(platform::Color::blackColor());
    controls_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleTopMargin);
    auto toolbar = std::make_shared<platform::Toolbar>(Rect(0, 0, b.width(), kScanBarHeight));
    toolbar->barStyle = platform::BarStyle::Black;
    toolbar->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    // The button closures hold the screen weakly, because the screen owns the bar and a strong
    // pointer would form a cycle.
    const auto screen = weakScreen<ScanViewController>();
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
    root.addSubview(controls_);
}

void ScanViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    readerView_->start();
    readerView_->setTorchMode(platform::CaptureTorchMode::Off);
    readerView_->setAllowsPinchZoom(true);
    readerView_->setReaderDelegate(this);
    // A screen shown again starts afresh; with leaving_ still set, every read and Cancel would be
    // ignored.
    barCode_.reset();
    leaving_ = false;
}

void ScanViewController::readerViewDidReadSymbols(BarcodeReaderView& view,
                                                  const std::shared_ptr<BarcodeSymbolSet>& symbols,
                                                  const std::shared_ptr<platform::Image>&) {
    // A read delivered after leaving began would overwrite the result and perform the segue a
    // second time.
    if (leaving_)
        return;
    auto first = symbols ? symbols->first() : nullptr;
    // The text stays empty for a missing or empty set and for data that is not valid UTF-8; the
    // screen leaves all the same.
    barCode_ = first ? first->data() : std::nullopt;
    BarcodeLog::debug().log("BarCode:%s", barCode_ ? platform::Logger::excerpt(*barCode_).c_str() : "(none)");
    view.stop();
    leave();
}

void ScanViewController::cancel() {
    if (leaving_)
        return;
    readerView_->stop();
    barCode_.reset();
    leave();
}

void ScanViewController::leave() {
    // Set before the segue, so that calls arriving during the transition are turned away.
    leaving_ = true;
    auto board = storyboard();
    // The sender is stored as a ScanViewController pointer, and std::any gives it back only when
    // asked for exactly that type.
    if (board && board->performSegue(*this, kUnwindSegue, std::any(this)))
        return;
    dismissViewController(true);
}

void ScanViewController::info() {
    // One help page at a time: a second tap would replace the pointer while the first page is
    // still on screen.
    if (helpController_ || leaving_)
        return;
    readerView_->stop();
    helpController_ = std::make_shared<BarcodeHelpController>(BarcodeHelpController::kReasonInfo);
    helpController_->setDelegate(this);
    helpController_->fadeInOver(*view());
}

// Done on the help page: the page fades out and scanning goes on.
void ScanViewController::helpControllerDidFinish(BarcodeHelpController& help) {
    if (&help != helpController_.get())
        return;
    // The screen may be gone before the fade of 0.2 seconds ends; the weak pointer then makes the
    // completion do nothing.
    std::weak_ptr<ViewController> weak = shared();
    help.fadeOut(0.2, [weak] {
        if (auto self = std::static_pointer_cast<ScanViewController>(weak.lock()))
            self->removeHelp();
    });
}

void ScanViewController::removeHelp() {
    // Two taps on Done can start two fades, and the second completion finds the page already
    // removed.
    if (!helpController_)
        return;
    helpController_->leave();
    helpController_.reset();
    // The camera must not start again for a screen that is leaving or whose reader view is in no
    // window.
    if (!leaving_ && readerView_->window())
        readerView_->start();
}

}  // namespace pos
