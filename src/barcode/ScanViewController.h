#pragma once
// The scan screen: the camera picture behind a scan window with a line that says what to do,
// and a bottom bar with Cancel and the help page. The first code read goes back to the form
// that opened it through the unwind segue, which reads barCode; Cancel goes back the same way
// without a code, so the form keeps what it holds.
#include <memory>
#include <optional>
#include <string>

#include "barcode/BarcodeHelpController.h"
#include "barcode/BarcodeReaderView.h"
#include "barcode/ScanBorderView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace pos {

class ScanViewController : public platform::ViewController,
                           public BarcodeReaderViewDelegate,
                           public BarcodeHelpDelegate {
public:
    static constexpr const char* kStoryboard = "Other";
    static constexpr const char* kScene = "ScanViewController";
    static constexpr const char* kUnwindSegue = "UNWINDTORAZAZUDOVIEWCONTROLLER";
    // The medical-bill form's unwind action that the segue reaches.
    static constexpr const char* kUnwindAction = "UNWIND_TO_RAZAZUDO_VIEWCONTROLLER";
    static constexpr const char* kPromptText = "将条码放在取景框中央，即可自动扫描";

    // The scene and its unwind segue in the storyboard "Other".
    static void registerScene();
    // The area in fractions of the bounds.
    static platform::Rect getScanCrop(const platform::Rect& area, const platform::Rect& bounds);

    ~ScanViewController() override;
    void loadView() override;
    void viewWillAppear(bool animated) override;

    void readerViewDidReadSymbols(BarcodeReaderView& view, const std::shared_ptr<BarcodeSymbolSet>& symbols,
                                  const std::shared_ptr<platform::Image>& image) override;

    // The Cancel item: the camera stops and the screen goes back to the form without a code.
    void cancel();
    // The info button: the help page over the screen; nothing is read while it is shown.
    void info();
    bool answersHelpControllerDidFinish() const override { return true; }
    void helpControllerDidFinish(BarcodeHelpController& help) override;

    // The text of the last code read; none while scanning, or when the code is not text.
    const std::optional<std::string>& barCode() const { return barCode_; }
    const std::shared_ptr<BarcodeReaderView>& readerView() const { return readerView_; }
    const std::shared_ptr<ScanBorderView>& borderView() const { return borderView_; }
    const std::shared_ptr<platform::View>& leftView() const { return leftView_; }
    const std::shared_ptr<platform::View>& rightView() const { return rightView_; }
    const std::shared_ptr<platform::View>& topView() const { return topView_; }
    const std::shared_ptr<platform::View>& bottomView() const { return bottomView_; }
    const std::shared_ptr<platform::Label>& promptLabel() const { return promptLabel_; }
    // The bottom bar: Cancel, then the info button at the far end.
    const std::shared_ptr<platform::View>& controls() const { return controls_; }
    const std::shared_ptr<BarcodeHelpController>& helpController() const { return helpController_; }

    std::string className() const override { return kScene; }

private:
    void buildControls(platform::View& root);
    // Back to the form through the unwind segue (or, opened by anything else, dismissed).
    void leave();
    void removeHelp();

    std::shared_ptr<BarcodeReaderView> readerView_;
    std::shared_ptr<ScanBorderView> borderView_;
    std::shared_ptr<platform::View> leftView_, rightView_, topView_, bottomView_;
    std::shared_ptr<platform::Label> promptLabel_;
    std::shared_ptr<platform::View> controls_;
    std::shared_ptr<BarcodeHelpController> helpController_;
    std::optional<std::string> barCode_;
    // Set once a read or Cancel sends the screen back: nothing after it sends it back again.
    bool leaving_ = false;
};

}  // namespace pos
