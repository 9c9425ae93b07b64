#pragma once
// Reads bar codes from still pictures: the platform's image picker with a scan overlay over
// the camera (Cancel, "Scan!" and an info button, and a box that follows a code), or a photo
// chosen from the library. Each picture is scanned once at a bounded size, only the best
// symbols are kept, and they reach the reader delegate in the picker's result dictionary.
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "barcode/BarcodeHelpController.h"
#include "barcode/BarcodeImageScanner.h"
#include "barcode/BarcodeReaderDelegate.h"
#include "barcode/BarcodeSymbol.h"
#include "platform/camera/ImagePickerController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolbar.h"

namespace pos {

class BarcodeReaderController : public platform::ImagePickerController,
                                public platform::ImagePickerControllerDelegate,
                                public BarcodeHelpDelegate {
public:
    enum CameraMode { Default = 0, Sampling = 1, Sequence = 2 };

    // Where a picture of w x h pixels is cropped and to what size it is scaled, with the
    // scan densities that size asks for (0: keep the last ones).
    struct ScanGeometry {
        platform::Rect crop;
        platform::Size size;
        int xDensity = 0, yDensity = 0;
    };
    static ScanGeometry scanGeometry(int width, int height, const platform::Rect& scanCrop, long maxScanDimension,
                                     double scale, bool densitiesFollowSize);
    // Indices of the symbols kept, given their (type, quality) in scanner order: the highest
    // quality of at least 10, QR codes outranking everything, ties all kept.
    static std::vector<size_t> bestSymbols(const std::vector<std::pair<int, int>>& typeAndQuality);

    static std::shared_ptr<BarcodeReaderController> create();
    ~BarcodeReaderController() override;

    const std::shared_ptr<BarcodeImageScanner>& scanner() const { return scanner_; }
    BarcodeReaderDelegate* readerDelegate() const { return readerDelegate_; }
    // The picker's delegate setter keeps the client as reader delegate; the picker itself
    // reports to this controller.
    void setDelegate(platform::ImagePickerControllerDelegate* delegate) override;
    void setReaderDelegate(BarcodeReaderDelegate* delegate) { readerDelegate_ = delegate; }

    bool showsBarcodeControls() const { return showsBarcodeControls_; }
    void setShowsBarcodeControls(bool shows);
    bool showsHelpOnFail = true;
    bool takesPicture = false;
    bool enableCache = true;
    bool tracksSymbols = true;
    int cameraMode() const { return cameraMode_; }
    void setCameraMode(int mode);
    platform::Rect scanCrop{0, 0, 1, 1};
    long maxScanDimension = 640;
    bool hasOverlay() const { return hasOverlay_; }
    bool isSampling() const { return sampling_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void scan();
    void reenable();
    void cancelReading();
    void info() { showHelpWithReason(BarcodeHelpController::kReasonInfo); }
    // The symbols kept from the picture; none when nothing good enough was read.
    std::optional<std::vector<std::shared_ptr<BarcodeSymbol>>> scanImage(const platform::Image& picture);
    int scanImage(const platform::Image& picture, double scale);
    std::shared_ptr<BarcodeSymbol> extractBestResult(bool filter);
    void updateBox(const std::shared_ptr<BarcodeSymbol>& symbol, platform::Size imageSize);
    void showHelpWithReason(const std::string& reason);
    const std::shared_ptr<BarcodeHelpController>& help() const { return help_; }
    const std::shared_ptr<platform::Layer>& boxLayer() const { return boxLayer_; }
    const std::shared_ptr<platform::BarButtonItem>& scanButton() const { return scanBtn_; }

    // The picker reporting to this controller.
    void imagePickerDidFinishPickingMedia(platform::ViewController&, const platform::MediaInfo& info) override;
    void imagePickerDidCancel(platform::ViewController&) override;
    // BarcodeHelpDelegate
    bool answersHelpControllerDidFinish() const override { return true; }
    void helpControllerDidFinish(BarcodeHelpController& help) override;

    std::string className() const override { return "BarcodeReaderController"; }

private:
    BarcodeReaderController();
    void initOverlay();
    void initScanning();
    void scanSequence(const std::shared_ptr<platform::Image>& picture);
    void dumpFPS();
    void after(double seconds, std::function<void(BarcodeReaderController&)> step);
    void pictureFailed();
    void deliver(const platform::MediaInfo& info, std::vector<std::shared_ptr<BarcodeSymbol>> symbols);

    std::shared_ptr<BarcodeImageScanner> scanner_;
    std::shared_ptr<BarcodeHelpController> help_;
    std::shared_ptr<platform::View> overlay_, boxView_;
    std::shared_ptr<platform::Layer> boxLayer_;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::BarButtonItem> cancelBtn_, scanBtn_;
    std::shared_ptr<platform::BarButtonItem> space_[3];
    std::shared_ptr<platform::Button> infoBtn_;
    BarcodeReaderDelegate* readerDelegate_ = nullptr;
    bool showsBarcodeControls_ = true;
    int cameraMode_ = Default;
    bool hasOverlay_ = true;
    bool sampling_ = false;
    platform::TimePoint tFrame_;
    double dtFrame_ = 0;
    std::vector<std::shared_ptr<platform::Timer>> timers_;
};

}  // namespace pos
