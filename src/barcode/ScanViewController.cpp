#include "barcode/ScanViewController.h"

#include "barcode/BarcodeLog.h"
#include "barcode/BarcodeSymbol.h"
#include "barcode/BarcodeSymbolSet.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Storyboard.h"

namespace pos {

namespace {

using platform::Rect;

constexpr double kScreenWidth = 320, kScreenHeight = 480;
const Rect kScanWindow(40, 120, 240, 160);

// The orange scan line, fading out towards its ends.
std::shared_ptr<platform::Image> drawScanLine() {
    platform::GraphicsContext::beginImageContext({240, 6}, false, 2);
    auto context = platform::GraphicsContext::current();
    if (context) {
        for (int i = 0; i < 24; ++i) {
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

void ScanViewController::registerScene() {
    platform::Storyboard::registerScene(kStoryboard, kScene, [] { return std::make_shared<ScanViewController>(); });
    platform::Storyboard::registerUnwindSegue(kStoryboard, kScene, kUnwindSegue, kUnwindAction);
}

Rect ScanViewController::getScanCrop(const Rect& area, const Rect& bounds) {
    return Rect(area.origin.x / bounds.size.width, area.origin.y / bounds.size.height,
                area.size.width / bounds.size.width, area.size.height / bounds.size.height);
}

ScanViewController::~ScanViewController() {
    if (readerView_)
        readerView_->setReaderDelegate(nullptr);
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
    topView_ = dimmingPanel(Rect(0, 0, kScreenWidth, w.minY()));
    bottomView_ = dimmingPanel(Rect(0, w.maxY(), kScreenWidth, kScreenHeight - w.maxY()));
    leftView_ = dimmingPanel(Rect(0, w.minY(), w.minX(), w.height()));
    rightView_ = dimmingPanel(Rect(w.maxX(), w.minY(), kScreenWidth - w.maxX(), w.height()));
    for (const auto& panel : {topView_, bottomView_, leftView_, rightView_})
        root->addSubview(panel);
    borderView_ = std::make_shared<ScanBorderView>(w);
    auto line = std::make_shared<platform::ImageView>(drawScanLine());
    line->setFrame(Rect(0, 0, w.width() - 5, 3));
    borderView_->setAnimationView(line);
    root->addSubview(borderView_);
    setView(root);
}

void ScanViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    readerView_->start();
    readerView_->setTorchMode(platform::CaptureTorchMode::Off);
    readerView_->setAllowsPinchZoom(true);
    readerView_->setReaderDelegate(this);
    barCode_.reset();
}

void ScanViewController::readerViewDidReadSymbols(BarcodeReaderView& view,
                                                  const std::shared_ptr<BarcodeSymbolSet>& symbols,
                                                  const std::shared_ptr<platform::Image>&) {
    auto first = symbols ? symbols->first() : nullptr;
    barCode_ = first ? first->data() : std::nullopt;
    BarcodeLog::debug().log("BarCode:%s", barCode_ ? barCode_->c_str() : "(none)");
    view.stop();
    performSegue(kUnwindSegue, std::any(this));
}

}  // namespace pos
