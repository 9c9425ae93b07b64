#pragma once
// The medical-laboratory bill form: patient, hospital, order code (typed, or read by the scan
// screen) with its kind, agent and amount; confirm prepares a new payment for the
// confirmation screen. This form answers the payment's printer prompts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "trade/services/RazazUdoTrade.h"
#include "ui/trade/BaseTradeTableViewController.h"
#include "ui/widgets/VerifyStateUITextField.h"

namespace platform {
class BarButtonItem;
class Toolbar;
class Button;
class Label;
}  // namespace platform

namespace pos {

class SheetStringPicker;

class RazazUdoViewController : public BaseTradeTableViewController, public platform::TextFieldDelegate {
public:
    static constexpr const char* kStoryboard = "Other";
    static constexpr const char* kSceneIdentifier = "RazazUdo";
    static constexpr const char* kConfirmScene = "RazazUdoConfirm";
    static constexpr const char* kConfirmSegue = "confirm";
    // From this form to the scan screen, which comes back through its unwind segue.
    static constexpr const char* kScanSegue = "scan";
    static constexpr const char* kBusinessCode = "3400000011";
    static constexpr const char* kTitle = "拉扎检验";
    static constexpr const char* kPickerTitle = "选择条码类型";
    static constexpr const char* kScanTitle = "扫描";
    static constexpr const char* kScanUnavailableText = "该功能暂未开放";
    static constexpr const char* kConfirmTitle = "确认";
    static constexpr const char* kPreviousTitle = "前一项";
    static constexpr const char* kNextTitle = "后一项";
    static constexpr const char* kDoneTitle = "完成";
    enum Tag { kConsumerTag = 2021, kHospitalTag, kCodeTag, kClientTag, kAmountTag };
    static constexpr int kConfirmButtonTag = 2100;
    static constexpr int kScanButtonTag = 2101;

    static void registerScenes();
    static std::vector<std::string> barCodeTypeArray() { return {"标准条码", "发票"}; }
    // The one check of an order code, typed or scanned: letters and digits only, at least one.
    static bool isValidCode(const std::string& code);

    RazazUdoViewController();
    ~RazazUdoViewController() override;

    void viewDidLoad() override;
    int numberOfSections(platform::TableView&) override { return 3; }
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView&, platform::IndexPath indexPath) override;

    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField&) override;
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;

    int indexForCurrentEditTextField(const platform::TextField& field) const;
    void nextButtonIsClicked();
    void previousButtonIsClicked();
    void doneButtonIsClicked();
    bool verifyAll() const;
    void activateButton();
    // Opens the kind picker, the first kind chosen in it.
    void showBarCodeTypePicker();
    // The scan button: the scan screen, or the word that there is none when its scene is missing.
    void scanButtonIsClicked();
    // A code the scan screen read: shown and checked as a typed code is; nothing leaves the field.
    void takeScannedCode(const std::optional<std::string>& code);
    bool canPerformUnwindSegueAction(const std::string& action, platform::ViewController& from,
                                     const std::any& sender) override;
    // The scan screen's way back: its code goes through takeScannedCode; the segue dismisses it.
    void unwindSegueAction(const std::string& action, platform::StoryboardSegue& segue) override;
    // Prepares a new payment and goes on to its confirmation.
    void doPay();
    void prepareForSegue(platform::StoryboardSegue& segue, const std::any& sender) override;
    void showMessage(const std::string& text) override;
    void hideMessage() override;

    const std::vector<std::shared_ptr<VerifyStateUITextField>>& allTextFields() const { return allTextFields_; }
    std::shared_ptr<VerifyStateUITextField> field(Tag tag) const { return allTextFields_.at(tag - kConsumerTag); }
    const std::shared_ptr<platform::Label>& barCodeTypeLabel() const { return barCodeTypeLabel_; }
    const std::shared_ptr<SheetStringPicker>& barCodeTypePicker() const { return barCodeTypePicker_; }
    const std::shared_ptr<platform::Button>& confirmButton() const { return confirmButton_; }
    const std::shared_ptr<platform::Button>& scanButton() const { return scanButton_; }
    const std::shared_ptr<platform::BarButtonItem>& previousBarButton() const { return previousBarButton_; }
    const std::shared_ptr<platform::BarButtonItem>& nextBarButton() const { return nextBarButton_; }
    const std::shared_ptr<RazazUdoTrade>& razazUDOTrade() const { return razazUDOTrade_; }
    int64_t activateIndex() const { return activateIndex_; }
    std::string className() const override { return "RazazUdoViewController"; }

private:
    void buildToolbar();
    void buildFields();
    void buildButtons();
    void textChanged(VerifyStateUITextField& field);
    bool changeAmount(VerifyStateUITextField& field, const std::string& replacement);
    bool amountIsValid(const std::string& yuan) const;
    void mark(VerifyStateUITextField& field, bool valid);
    std::shared_ptr<VerifyStateUITextField> fieldAt(int64_t index) const;

    std::vector<std::shared_ptr<VerifyStateUITextField>> allTextFields_;
    std::vector<platform::NotificationCenter::Token> observers_;
    int64_t activateIndex_ = 0;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::BarButtonItem> previousBarButton_, nextBarButton_;
    std::shared_ptr<platform::Label> barCodeTypeLabel_;
    std::shared_ptr<SheetStringPicker> barCodeTypePicker_;
    std::optional<uint64_t> minimumCents_;
    std::shared_ptr<platform::Button> confirmButton_;
    std::shared_ptr<platform::Button> scanButton_;
    std::shared_ptr<RazazUdoTrade> razazUDOTrade_;
};

}  // namespace pos
