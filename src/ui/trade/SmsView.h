#pragma once
// The SMS receipt screen a running trade shows in landscape: an 11-digit mobile number keyed
// on its own pad is sent to the trade ("发送收据"), or no number ("不要收据"); "返回" cancels
// the trade. It answers the trade once; later presses do nothing.
#include <memory>
#include <string>
#include <vector>

#include "ui/widgets/LandscapeScreen.h"
#include "trade/engine/ReceiptSMSCompleteDelegate.h"
#include "trade/engine/TradeProcessDelegate.h"

namespace platform {
class Button;
class Control;
class TextField;
}  // namespace platform

namespace pos {

class SmsView : public LandscapeScreen {
public:
    static constexpr const char* kTitle = "发送短信收据";
    static constexpr const char* kSendTitle = "发送收据";
    static constexpr const char* kDeclineTitle = "不要收据";
    static constexpr const char* kBadNumberText = "请输入正确手机号!";
    static constexpr size_t kNumberLength = 11;
    // Where the bad-number message stands in the panel: above the number field.
    static constexpr double kPromptCentreY = 32;

    const std::shared_ptr<platform::TextField>& mobileNum() const { return mobileNum_; }
    // The panel with the number field and the two answer buttons, left of the keypad.
    const std::shared_ptr<platform::View>& panel() const { return panel_; }
    const std::vector<std::shared_ptr<platform::Button>>& numBtns() const { return numBtns_; }
    void setReceiptSMSCompleteDelegate(std::weak_ptr<ReceiptSMSCompleteDelegate> delegate) {
        receiptSMSCompleteDelegate_ = std::move(delegate);
    }
    void setTradeDelegate(std::weak_ptr<TradeProcessDelegate> delegate) { tradeDelegate_ = std::move(delegate); }
    bool hasAnswered() const { return answered_; }

    std::string className() const override { return "SmsView"; }

    void numBtnPressed(platform::Control& sender);
    void NeedSMSBtnPressed();
    void NoNeedSMSBtnPressed();
    void goBack();
    static bool isMobileStr(const std::string& text);

private:
    void initView() override;
    void addPanel(double top, bool fourInch);
    void addKeypad(double top, bool fourInch);
    void answer(const std::optional<std::string>& telephone);

    std::shared_ptr<platform::View> panel_;
    std::shared_ptr<platform::TextField> mobileNum_;
    std::vector<std::shared_ptr<platform::Button>> numBtns_;
    std::weak_ptr<ReceiptSMSCompleteDelegate> receiptSMSCompleteDelegate_;
    std::weak_ptr<TradeProcessDelegate> tradeDelegate_;
    bool answered_ = false;
};

}  // namespace pos
