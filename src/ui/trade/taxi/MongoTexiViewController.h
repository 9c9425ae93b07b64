#pragma once
// The taxi fare screen of the fixed-rate product: the operator keys the fare in cents from
// the right, the screen shows what the passenger pays after the operator's cash-back offer
// and the pay key starts a taxi trade for it (no signature, no receipt), hosted here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "trade/services/TexiTrade.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/trade/taxi/TexiFare.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

namespace pos {

class MongoTexiViewController : public BaseTradeViewController, public platform::TextFieldDelegate {
public:
    static constexpr const char* kStoryboard = "Other";
    static constexpr const char* kScene = "MongoTexiViewController";
    // Both screens read their offer from this product's quota.
    static constexpr const char* kOfferBusinessCode = "5000000012";
    static constexpr const char* kBadAmountText = "请输入正确金额";
    static constexpr const char* kPayTitle = "支付";
    static constexpr const char* kAdditionalAmount = "2.00";
    static constexpr size_t kMaxFieldLength = 9;

    // Registers this screen and the metered one in storyboard "Other".
    static void registerScenes();

    MongoTexiViewController();
    ~MongoTexiViewController() override;

    void viewDidLoad() override;
    std::string className() const override { return "MongoTexiViewController"; }

    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    void textDidChange();
    void onPay() { doPay(); }
    void doPay();
    void hideMessage() override;

    // The product this screen's trade carries.
    virtual std::string businessCode() const { return "1500000012"; }
    virtual int32_t tradeType() const { return TexiTrade::kTradeTypeFixed; }
    virtual std::string screenTitle() const { return "出租车"; }

    const std::optional<TexiFare::Offer>& offer() const { return offer_; }
    int64_t fareCents() const;
    const std::string& inputString() const { return inputString_; }
    std::shared_ptr<TexiTrade> consumeTrade() const { return std::dynamic_pointer_cast<TexiTrade>(launch.trade()); }
    const std::shared_ptr<platform::Label>& tipLabel() const { return tipLabel_; }
    const std::shared_ptr<platform::Label>& payMoneyLabel() const { return payMoneyLabel_; }
    const std::shared_ptr<platform::TextField>& inputTextField() const { return inputTextField_; }
    const std::shared_ptr<platform::Button>& payButton() const { return payButton_; }

protected:
    void initData();
    void showOffer();

private:
    void buildViews();
    void setTradeCode(TexiTrade& trade) const;
    TradeLaunch::Callbacks callbacks();

    std::optional<TexiFare::Offer> offer_;
    std::string inputString_;
    std::shared_ptr<platform::Label> tipLabel_, payMoneyLabel_;
    std::shared_ptr<platform::TextField> inputTextField_;
    std::shared_ptr<platform::Button> payButton_;
    std::optional<platform::NotificationCenter::Token> changeToken_;
};

}  // namespace pos
