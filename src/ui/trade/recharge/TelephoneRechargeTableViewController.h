/*
 * Declares the form's controller and the points where a variant can differ: businessCode() picks
 * the quota and marks the trade, and makeTrade() supplies the trade object. The controller serves
 * the table, the picker panel and the phone field at once, and what their callbacks learn meets in
 * verifyArr_. The controls are created in viewDidLoad, so the accessors for them return null
 * pointers until then.
 */
#pragma once
// The phone top-up form of the first provider: a phone number and one of four fixed amounts
// chosen on a picker panel; its confirm button prepares a new top-up for the confirmation.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "trade/services/TelephoneRechargeTrade.h"
#include "ui/trade/BaseTradeTableViewController.h"
#include "ui/trade/recharge/TelephoneRechargeInfo.h"
#include "ui/widgets/Pickers/ToolBarPickerView.h"

namespace platform {
// Held by shared_ptr alone, so the declarations are enough here; the .cpp includes the full types.
class Button;
class Label;
}  // namespace platform

namespace pos {

class TelephoneRechargeTableViewController : public BaseTradeTableViewController,
                                             public ToolBarPickerViewDelegate,
                                             public platform::TextFieldDelegate {
public:
    static constexpr const char* kStoryboard = "TelephoneRecharge";
    static constexpr const char* kSceneIdentifier = "TelephoneRecharge";
    static constexpr const char* kConfirmScene = "TelephoneRechargeConfirm";
    static constexpr const char* kConfirmSegue = "confirm";
    static constexpr const char* kBusinessCode = "0000000006";
    static constexpr const char* kTitle = "话费充值";
    static constexpr const char* kAmountPlaceholder = "请选择";
    static constexpr const char* kConfirmTitle = "确认";
    static constexpr const char* kBusyText = "正在交易，请稍后再试";
    // The tags identify the views to viewWithTag. textFieldShouldReturn looks for the field's tag
    // plus one, so a view given 1001 would take the focus next.
    static constexpr int kPhoneFieldTag = 1000;
    static constexpr int kConfirmButtonTag = 1100;
    static constexpr size_t kPhoneLength = 11;
    // Indexes into verifyArr_; a third flag needs a longer array too.
    enum Flag { kPhoneFlag = 0, kAmountFlag = 1 };

    // Both top-up forms and their confirmation, by storyboard name and scene identifier.
    static void registerScenes();
    // The picker's row number indexes this list, and didDoneSelect strips the final "元" to get the
    // amount. Each entry must therefore end with it.
    static std::vector<std::string> amountTitles() { return {"50元", "100元", "300元", "500元"}; }
    // "金额大于等于100.00元": the section header when the operator has a minimum.
    static std::string minimumHeader(uint64_t minimumCents);

    TelephoneRechargeTableViewController();
    ~TelephoneRechargeTableViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // The override does nothing, so the base's work on disappearing is skipped here.
    void viewWillDisappear(bool) override {}

    // One row in each section: the phone, the amount, the confirm button, in the order cellForRow
    // expects.
    int numberOfSections(platform::TableView&) override { return 3; }
    int numberOfRows(platform::TableView&, int) override { return 1; }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    std::string titleForHeader(platform::TableView&, int section) override;
    double heightForHeader(platform::TableView&, int section) override;
    void didSelectRow(platform::TableView&, platform::IndexPath indexPath) override;

    void didDoneSelect(int64_t row) override;
    void didCancelSelect() override;

    bool textFieldShouldBeginEditing(platform::TextField&) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;

    // The keyboard bar's "完成".
    virtual void nextButtonIsClicked();
    bool verifyAll() const;
    void activateButton();
    // Prepares a new top-up and goes on to its confirmation.
    void confirmBtnClick();
    void prepareForSegue(platform::StoryboardSegue& segue, const std::any& sender) override;
    void showMessage(const std::string& text) override;
    void hideMessage() override;

    const std::shared_ptr<platform::TextField>& telephoneTF() const { return telephoneTF_; }
    const std::shared_ptr<platform::Label>& amountLabel() const { return amountLabel_; }
    const std::shared_ptr<platform::Button>& confirmButton() const { return confirmButton_; }
    const std::shared_ptr<ToolBarPickerView>& pickerView() const { return pickerView_; }
    const std::shared_ptr<TelephoneRechargeTrade>& telephoneRechargeTrade() const { return telephoneRechargeTrade_; }
    const TelephoneRechargeInfo& telephoneRechargeInfo() const { return telephoneRechargeInfo_; }
    bool flag(Flag which) const { return verifyArr_[which]; }
    const std::optional<uint64_t>& minimumCents() const { return minimumCents_; }
    std::string className() const override { return "TelephoneRechargeTableViewController"; }

protected:
    virtual const char* businessCode() const { return kBusinessCode; }
    // Called once for each confirmation that passes the idle test, so an override must return a
    // new trade each time.
    virtual std::shared_ptr<TelephoneRechargeTrade> makeTrade() const { return TelephoneRechargeTrade::make(); }
    // Paints the phone number black when it has the right shape, red otherwise.
    void paintPhone(bool wellFormed);
    std::weak_ptr<TelephoneRechargeTableViewController> weakSelf();

    // Indexed by Flag. Both start false, and verifyAll needs both true before the button works.
    std::array<bool, 2> verifyArr_{false, false};
    std::shared_ptr<platform::TextField> telephoneTF_;

private:
    void buildPickerPanel();
    void buildPhoneField();
    void buildConfirmButton();

    std::shared_ptr<ToolBarPickerView> pickerView_;
    std::shared_ptr<platform::Label> amountLabel_;
    std::shared_ptr<platform::Button> confirmButton_;
    // The amount is filled by didDoneSelect, the telephone not until confirmBtnClick, so the
    // telephone here can lag behind the field.
    TelephoneRechargeInfo telephoneRechargeInfo_;
    // The last trade prepared; null before the first confirmation, and replaced by the next one.
    std::shared_ptr<TelephoneRechargeTrade> telephoneRechargeTrade_;
    // In cents; empty when no minimum applies.
    std::optional<uint64_t> minimumCents_;
};

}  // namespace pos
