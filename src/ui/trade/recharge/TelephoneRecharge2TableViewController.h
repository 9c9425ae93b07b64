#pragma once
// The phone top-up form of the second provider: its own minimum amount, and a phone number
// counts only once the host has named one of the three carriers for it (the phone check),
// checked when editing of the number ends.
#include <memory>
#include <string>

#include "trade/services/TelephoneRecharge2Trade.h"
#include "ui/trade/recharge/CheckTelephoneInfo.h"
#include "ui/trade/recharge/TelephoneRechargeTableViewController.h"

namespace pos {

class ProgressOverlay;

class TelephoneRecharge2TableViewController : public TelephoneRechargeTableViewController {
public:
    static constexpr const char* kSceneIdentifier = "TelephoneRecharge2";
    static constexpr const char* kBusinessCode = "0000000011";
    static constexpr const char* kCheckingText = "校验手机号";
    static constexpr const char* kCheckFailedText = "校验手机号失败";
    static constexpr const char* kApprovedCode = "00";

    // Whether the host's answer lets the number be topped up: "00" and a known carrier.
    static bool isToppable(const TradeResult& result);

    void viewDidLoad() override;
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    void nextButtonIsClicked() override;
    std::shared_ptr<platform::View> viewForFooter(platform::TableView&, int section) override;
    double heightForFooter(platform::TableView&, int section) override;
    void willConnectNetwork(int32_t tradeType) override;

    void showVerifyPhoneMessage(const std::string& text);
    void hideVerifyPhoneMessage();

    std::shared_ptr<AbstractTrade> telephoneVerifyTrade() const { return verifyLaunch_.trade(); }
    const CheckTelephoneInfo& lastCheckInfo() const { return lastCheckInfo_; }
    const std::shared_ptr<platform::Label>& footerLabel() const { return footerLabel_; }
    const std::shared_ptr<ProgressOverlay>& HUD() const { return HUD_; }
    std::string className() const override { return "TelephoneRecharge2TableViewController"; }

protected:
    const char* businessCode() const override { return kBusinessCode; }
    std::shared_ptr<TelephoneRechargeTrade> makeTrade() const override { return TelephoneRecharge2Trade::make(); }

private:
    void checkWithHost(const std::string& telephone);
    void checked(const std::string& telephone, bool valid, const std::string& footer, bool failed);

    TradeLaunch verifyLaunch_;
    CheckTelephoneInfo lastCheckInfo_;
    std::shared_ptr<ProgressOverlay> HUD_;
    std::shared_ptr<platform::Label> footerLabel_;
};

}  // namespace pos
