/*
 * Runs a camera preview and the scanning behind it as one view. The capture reader calls back here
 * through BarcodeCaptureDelegate, and the outcome goes on to a BarcodeReaderViewDelegate held by
 * bare pointer. Settings live in two places: zoom, crop, torch and tracking are fields of the
 * view, but the scanner, the cache switch and the pinch switch are kept by the capture reader and
 * the pinch recognizer and are reached through them. An owner gets a view from create(), sets its
 * delegate and options, then calls start() and later stop().
 */
#pragma once
// A view with the live camera picture that reports bar codes read from it to a delegate:
// it owns the capture session, camera and capture reader, lays the preview out for the
// interface orientation and zoom, narrows the scan to what is visible, zooms on a pinch
// (switching the scan density at zoom 1.5), boxes the best code in view and can show the rate.
#include <memory>
#include <optional>
#include <vector>

#include "barcode/BarcodeCaptureReader.h"
#include "barcode/BarcodeReaderViewDelegate.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/CaptureDeviceInput.h"
#include "platform/camera/CaptureSession.h"
#include "platform/camera/CaptureVideoPreviewLayer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Orientation.h"
#include "platform/ui/View.h"

namespace pos {

class BarcodeReaderView : public platform::View, public BarcodeCaptureDelegate {
public:
    // With a new scanner whose densities are both 3.
    static std::shared_ptr<BarcodeReaderView> create();
    // The caller may go on holding the scanner, as BarcodeReaderViewController does after setting
    // its densities and before it makes the view.
    static std::shared_ptr<BarcodeReaderView> create(std::shared_ptr<BarcodeImageScanner> scanner);
    ~BarcodeReaderView() override;

    // BarcodeReaderViewController calls this from a short timer set as its screen is about to
    // appear, and stop() once the screen has gone, so the pair brackets one appearance.
    void start();
    void stop();
    bool isStarted() const { return started_; }
    bool isRunning() const { return running_; }
    // Goes straight to the capture reader without a null check, so that object must exist before a
    // caller can get hold of the view; the same holds for scanner() and the cache switch.
    void flushCache() { captureReader_->flushCache(); }

    BarcodeReaderViewDelegate* readerDelegate() const { return readerDelegate_; }
    // The delegate is not owned. Whoever sets it must pass nullptr here before the delegate dies,
    // as BarcodeReaderViewController does in its destructor.
    void setReaderDelegate(BarcodeReaderViewDelegate* delegate) { readerDelegate_ = delegate; }
    const std::shared_ptr<BarcodeImageScanner>& scanner() const { return captureReader_->scanner(); }
    const std::shared_ptr<BarcodeCaptureReader>& captureReader() const { return captureReader_; }
    const std::shared_ptr<platform::CaptureSession>& session() const { return session_; }
    const std::shared_ptr<platform::CaptureDevice>& device() const { return device_; }
    void setDevice(const std::shared_ptr<platform::CaptureDevice>& device);

    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    void setZoom(double zoom, bool animated);
    double maxZoom() const { return maxZoom_; }
    // Stores the limit and nothing more: with zoom() at its initial 1.25, setMaxZoom(1) still
    // leaves zoom() at 1.25 until the zoom is next set.
    void setMaxZoom(double maxZoom) { maxZoom_ = maxZoom; }
    // Gives the crop as the caller asked for it. The area narrowed to the visible part has its own
    // field, read by effectiveCrop(), so the request is still there when the zoom or layout
    // changes.
    platform::Rect scanCrop() const { return scanCrop_; }
    void setScanCrop(const platform::Rect& crop);
    platform::Rect effectiveCrop() const { return effectiveCrop_; }
    platform::AffineTransform previewTransform() const { return previewTransform_; }
    void setPreviewTransform(const platform::AffineTransform& transform);
    bool tracksSymbols() const { return tracksSymbols_; }
    void setTracksSymbols(bool tracks);
    platform::Color trackingColor() const { return trackingColor_; }
    // The field behind this is a plain Color, so an empty argument cannot be stored as such and
    // trackingColor() has a colour to return in every case.
    void setTrackingColor(const std::optional<platform::Color>& color);
    bool showsFPS() const { return showsFPS_; }
    void setShowsFPS(bool shows);
    // The recognizer's enabled flag is the only record of this setting, so pinch_ must be in place
    // before either accessor is called.
    bool allowsPinchZoom() const { return pinch_->isEnabled(); }
    void setAllowsPinchZoom(bool allows) { pinch_->setEnabled(allows); }
    platform::CaptureTorchMode torchMode() const { return torchMode_; }
    void setTorchMode(platform::CaptureTorchMode mode);
    bool enableCache() const { return captureReader_->enableCache(); }
    void setEnableCache(bool enable) { captureReader_->setEnableCache(enable); }
    platform::InterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }
    // A duration of 0 is what the view controller passes when the preview must take the
    // orientation without a rotation animation to follow.
    void willRotateToInterfaceOrientation(platform::InterfaceOrientation orientation, double duration);

    platform::Size imageSize() const { return imageSize_; }
    void setImageSize(platform::Size size);
    double imageScale() const { return imageScale_; }
    // These accessors give out the live layers and views: a change made through them changes what
    // is shown, and a caller that keeps the pointer keeps the object alive even after this view is
    // gone.
    const std::shared_ptr<platform::CaptureVideoPreviewLayer>& preview() const { return preview_; }
    const std::shared_ptr<platform::Layer>& overlay() const { return overlay_; }
    const std::shared_ptr<platform::Layer>& cropLayer() const { return cropLayer_; }
    const std::shared_ptr<platform::Layer>& tracking() const { return tracking_; }
    const std::shared_ptr<platform::Label>& fpsLabel() const { return fpsLabel_; }
    const std::shared_ptr<platform::View>& fpsView() const { return fpsView_; }

    // On a rotation the owner hands over the orientation first and then calls setNeedsLayout(), so
    // the layout works with the new orientation.
    void layoutSubviews() override;
    // A view taken out of its window stops the camera; its owner starts it again.
    void didMoveToWindow() override;
    void resetTracking();
    // The pinch step (the recognizer's action); public so that a person's pinch can be replayed.
    void handlePinch(platform::GestureState state, double scale);
    // Moves the tracking box towards the symbol's bounds (camera pixels).
    void updateTracking(const std::shared_ptr<BarcodeSymbol>& symbol);

    // BarcodeCaptureDelegate
    bool answersDidTrackSymbols() const override { return true; }
    // The true answer from answersDidTrackSymbols() is what tells the capture reader that this
    // optional callback is wanted.
    void captureReaderDidTrackSymbols(BarcodeCaptureReader&, const std::shared_ptr<BarcodeSymbolSet>& syms) override;
    void captureReaderDidReadNewSymbols(BarcodeCaptureReader&, const std::shared_ptr<BarcodeCVImage>& image) override;

    std::string className() const override { return "BarcodeReaderView"; }

protected:
    // Protected, so outside code has to come through create() and receives the view in a
    // shared_ptr, while a subclass can still build on it.
    explicit BarcodeReaderView(std::shared_ptr<BarcodeImageScanner> scanner);
    void initSubviews();

private:
    void observeSession();
    void onVideoStart();
    void onVideoStop();
    void onVideoError(const std::optional<platform::Error>& error);
    void releaseDeviceLock();
    void lockDevice();
    void configureDevice();
    void updateCrop();
    void didTrackSymbols(const std::shared_ptr<BarcodeSymbolSet>& syms);
    platform::ImageOrientation pictureOrientation() const;
    void layoutPreviewAndOverlay(platform::Size viewSize, platform::Size S, double s);
    void showTrackingThenFade();
    void cancelTrackingFade();

    BarcodeReaderViewDelegate* readerDelegate_ = nullptr;
    std::shared_ptr<BarcodeCaptureReader> captureReader_;
    std::shared_ptr<platform::CaptureSession> session_;
    std::shared_ptr<platform::CaptureDevice> device_;
    std::shared_ptr<platform::CaptureDeviceInput> input_;
    // Both crops are fractions of the picture, not pixels: origin 0,0 with size 1,1 is the whole
    // of it, and {0.25, 0.25, 0.5, 0.5} would be the middle half in each direction.
    platform::Rect scanCrop_{0, 0, 1, 1}, effectiveCrop_{0, 0, 1, 1};
    platform::AffineTransform previewTransform_;
    // The initial 1.25 lies below the limit of 2.0 and also below the density switch at 1.5, so a
    // new view begins on the lower side of that switch.
    double zoom_ = 1.25, zoom0_ = 1.25, maxZoom_ = 2.0;
    platform::Color trackingColor_ = platform::Color::greenColor();
    bool tracksSymbols_ = true, showsFPS_ = false;
    platform::CaptureTorchMode torchMode_ = platform::CaptureTorchMode::Auto;
    platform::InterfaceOrientation interfaceOrientation_ = platform::InterfaceOrientation::Portrait;
    double animationDuration_ = 0;
    std::shared_ptr<platform::CaptureVideoPreviewLayer> preview_;
    std::shared_ptr<platform::Layer> overlay_, tracking_, cropLayer_;
    // The steps of the tracking box's fade still to come (on the main loop's animation clock).
    std::vector<platform::AnimationScheduler::Id> trackingFade_;
    std::shared_ptr<platform::View> fpsView_;
    std::shared_ptr<platform::Label> fpsLabel_;
    std::shared_ptr<platform::PinchGestureRecognizer> pinch_;
    double imageScale_ = 1;
    platform::Size imageSize_;
    bool started_ = false, running_ = false, locked_ = false;
    std::shared_ptr<platform::Timer> lockRetry_;
    std::vector<platform::NotificationCenter::Token> sessionTokens_;
    int sizeObserver_ = 0;
};

}  // namespace pos
