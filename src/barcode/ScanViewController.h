#pragma once
// The scan screen: the camera picture behind a scan window; the first code read goes back
// to the form that opened it through the unwind segue, which reads barCode.
#include <memory>
#include <optional>
#include <string>

#include "barcode/BarcodeReaderView.h"
#include "barcode/ScanBorderView.h"
#include "platform/ui/ViewController.h"

namespace pos {

class ScanViewController : public platform::ViewController, public BarcodeReaderViewDelegate {
public:
    static constexpr const char* kStoryboard = "Other";
    static constexpr const char* kScene = "ScanViewController";
    static constexpr const char* kUnwindSegue = "UNWINDTORAZAZUDOVIEWCONTROLLER";
    // The medical-bill form's unwind action that the segue reaches.
    static constexpr const char* kUnwindAction = "UNWIND_TO_RAZAZUDO_VIEWCONTROLLER";

    // The scene and its unwind segue in the storyboard "Other".
    static void registerScene();
    // The area in fractions of the bounds.
    static platform::Rect getScanCrop(const platform::Rect& area, const platform::Rect& bounds);

    ~ScanViewController() override;
    void loadView() override;
    void viewWillAppear(bool animated) override;

    void readerViewDidReadSymbols(BarcodeReaderView& view, const std::shared_ptr<BarcodeSymbolSet>& symbols,
                                  const std::shared_ptr<platform::Image>& image) override;

    // The text of the last code read; none while scanning, or when the code is not text.
    const std::optional<std::string>& barCode() const { return barCode_; }
    const std::shared_ptr<BarcodeReaderView>& readerView() const { return readerView_; }
    const std::shared_ptr<ScanBorderView>& borderView() const { return borderView_; }
    const std::shared_ptr<platform::View>& leftView() const { return leftView_; }
    const std::shared_ptr<platform::View>& rightView() const { return rightView_; }
    const std::shared_ptr<platform::View>& topView() const { return topView_; }
    const std::shared_ptr<platform::View>& bottomView() const { return bottomView_; }

    std::string className() const override { return kScene; }

private:
    std::shared_ptr<BarcodeReaderView> readerView_;
    std::shared_ptr<ScanBorderView> borderView_;
    std::shared_ptr<platform::View> leftView_, rightView_, topView_, bottomView_;
    std::optional<std::string> barCode_;
};

}  // namespace pos
