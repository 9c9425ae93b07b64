#pragma once
// A full-screen live reader (reader view, bottom bar with Cancel and info, a black shutter
// until the camera runs, and the help page) that speaks the image picker's language: each
// read reaches the reader delegate as a picker result with the picture and the symbols.
// Picker properties that make no sense here read fixed values and refuse others.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "barcode/BarcodeHelpController.h"
#include "barcode/BarcodeReaderDelegate.h"
#include "barcode/BarcodeReaderView.h"
#include "platform/camera/ImagePickerController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace pos {

// A caller asked for something the reader cannot do (a programming error).
class BarcodeReaderUsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class BarcodeReaderViewController : public platform::ViewController,
                                    public BarcodeReaderViewDelegate,
                                    public BarcodeHelpDelegate {
public:
    // The live reader, or the still-picture reader where the platform has no capture session.
    static std::shared_ptr<platform::ViewController> create();
    static std::shared_ptr<BarcodeReaderViewController> createLive();
    ~BarcodeReaderViewController() override;

    static bool isSourceTypeAvailable(int source);
    static bool isCameraDeviceAvailable(int device);
    static bool isFlashAvailableForCameraDevice(int device);
    static std::vector<int> availableCaptureModesForCameraDevice(int device);
    // The preset of a video quality 0..5, none otherwise.
    static std::optional<std::string> presetForQuality(int quality);
    // Torch mode of a flash mode: -1 off, 1 on, 0 auto, anything else off.
    static platform::CaptureTorchMode torchForFlashMode(int flashMode);

    const std::shared_ptr<BarcodeImageScanner>& scanner() const { return scanner_; }
    BarcodeReaderDelegate* readerDelegate() const { return readerDelegate_; }
    void setReaderDelegate(BarcodeReaderDelegate* delegate) { readerDelegate_ = delegate; }
    const std::shared_ptr<BarcodeReaderView>& readerView();

    // Picker properties with fixed values; setting another value throws BarcodeReaderUsageError.
    int sourceType() const { return 1; }
    void setSourceType(int value) { requireFixed(value, 1, "sourceType"); }
    bool allowsEditing() const { return false; }
    void setAllowsEditing(bool value) { requireFixed(value, 0, "allowsEditing"); }
    bool allowsImageEditing() const { return false; }
    void setAllowsImageEditing(bool value) { requireFixed(value, 0, "allowsImageEditing"); }
    bool showsCameraControls() const { return false; }
    void setShowsCameraControls(bool value) { requireFixed(value, 0, "showsCameraControls"); }
    bool takesPicture() const { return false; }
    void setTakesPicture(bool value) { requireFixed(value, 0, "takesPicture"); }
    int cameraMode() const { return 1; }
    void setCameraMode(int value) { requireFixed(value, 1, "cameraMode"); }
    int cameraCaptureMode() const { return 1; }
    void setCameraCaptureMode(int value) { requireFixed(value, 1, "cameraCaptureMode"); }
    bool showsHelpOnFail() const { return false; }
    void setShowsHelpOnFail(bool) {}
    long maxScanDimension() const { return 640; }
    void setMaxScanDimension(long) {}

    int cameraDevice() const { return cameraDevice_; }
    void setCameraDevice(int device);
    int cameraFlashMode() const { return cameraFlashMode_; }
    void setCameraFlashMode(int mode);
    int videoQuality() const { return videoQuality_; }
    void setVideoQuality(int quality);
    unsigned supportedOrientationsMask = 2;
    bool showsBarcodeControls = true;
    bool tracksSymbols() const { return tracksSymbols_; }
    void setTracksSymbols(bool tracks);
    bool enableCache() const { return enableCache_; }
    void setEnableCache(bool enable);
    platform::Rect scanCrop() const { return scanCrop_; }
    void setScanCrop(const platform::Rect& crop);
    // An extra transform of the camera preview, identity at first; the reader view takes it
    // as its preview transform.
    platform::AffineTransform cameraViewTransform() const { return cameraViewTransform_; }
    void setCameraViewTransform(const platform::AffineTransform& transform);
    const std::shared_ptr<platform::View>& cameraOverlayView() const { return cameraOverlayView_; }
    void setCameraOverlayView(std::shared_ptr<platform::View> overlay);
    const std::shared_ptr<platform::View>& shutter() const { return shutter_; }
    const std::shared_ptr<platform::View>& controls() const { return controls_; }
    const std::shared_ptr<BarcodeHelpController>& helpController() const { return helpController_; }

    void takePicture();
    void cancel();
    void info() { showHelpWithReason(BarcodeHelpController::kReasonInfo); }
    void showHelpWithReason(const std::string& reason);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(platform::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(platform::InterfaceOrientation from) override;
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override {
        return (supportedOrientationsMask >> static_cast<unsigned>(o)) & 1u;
    }

    void readerViewDidReadSymbols(BarcodeReaderView& view, const std::shared_ptr<BarcodeSymbolSet>& symbols,
                                  const std::shared_ptr<platform::Image>& image) override;
    bool answersDidStart() const override { return true; }
    void readerViewDidStart(BarcodeReaderView& view) override;
    bool answersHelpControllerDidFinish() const override { return true; }
    void helpControllerDidFinish(BarcodeHelpController& help) override;

    std::string className() const override { return "BarcodeReaderViewController"; }

private:
    BarcodeReaderViewController();
    static void requireFixed(long value, long fixed, const char* property);
    std::shared_ptr<platform::CaptureDevice> cameraFor(int device) const;
    void initVideoQuality();
    void initControls();
    void removeHelp();

    std::shared_ptr<BarcodeImageScanner> scanner_;
    BarcodeReaderDelegate* readerDelegate_ = nullptr;
    std::shared_ptr<BarcodeReaderView> readerView_;
    std::shared_ptr<platform::View> cameraOverlayView_, controls_, shutter_;
    platform::AffineTransform cameraViewTransform_;
    platform::Rect scanCrop_{0, 0, 1, 1};
    int cameraDevice_ = 0, cameraFlashMode_ = 0, videoQuality_ = 3;
    bool tracksSymbols_ = true, enableCache_ = true;
    bool didHideStatusBar_ = false;
    bool rotating_ = false;
    std::shared_ptr<BarcodeHelpController> helpController_;
    std::shared_ptr<platform::Timer> startTimer_;
};

}  // namespace pos
