#pragma once
// The amount keypad, first tab of the main screen: the operator keys a sale amount in yuan
// (digits come in from the right), and the pay key checks it against the product's minimum
// and starts a card sale under the card business code, one trade at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/trade/BaseTradeViewController.h"

namespace platform {
class Button;
class Control;
class ImageView;
}  // namespace platform

namespace pos {

class PayView : public BaseTradeViewController {
public:
    static constexpr const char* kCardBusinessCode = "0000000001";
    static constexpr const char* kZeroAmount = "0.00";
    static constexpr const char* kNoAmountText = "请输入金额!";
    static constexpr const char* kCurrency = "￥ ";

    // Makes the sale of an amount (yuan with two decimals) under the card business code.
    using SaleMaker = std::function<std::shared_ptr<AbstractTrade>(const std::string& amount)>;
    static SaleMaker defaultSaleMaker();

    PayView();

    const std::string& num() const { return num_; }
    const std::shared_ptr<platform::Label>& sumLabel() const { return sumLabel_; }
    const std::shared_ptr<platform::Button>& payBtn() const { return payBtn_; }
    const std::vector<std::shared_ptr<platform::Button>>& numBtns() const { return numBtns_; }
    void setTabView(std::shared_ptr<platform::View> tabView) { tabView_ = std::move(tabView); }
    void setSaleMaker(SaleMaker maker) { saleMaker_ = std::move(maker); }
    // The sale this screen started and that still runs.
    std::shared_ptr<AbstractTrade> consumeTrade() const { return launch.trade(); }

    // The refusal of an amount below the product's minimum, in cents.
    static std::string belowMinimumText(uint64_t minimumCents);
    // The product's minimum in cents from its quota text: nothing without a quota, for a
    // quota of zero, or for one that is no amount.
    static std::optional<uint64_t> minimumCents(const std::optional<std::string>& quota);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    std::string className() const override { return "PayView"; }
    void showMessage(const std::string& text) override;
    void hideMessage() override;

    void numBtnPressed(platform::Control* sender);
    void payBtnPressed();
    void doPay();

private:
    void initView();
    void showView();
    void addKeys(double top, double pitch, double keyHeight);
    void setNum(std::string num, const char* trailing = "   ");
    // `amount` is the amount the sale was started with, which the keypad shows no more.
    void saleEnded(const TradeResult& result, bool failed, const std::string& amount);

    std::string num_ = kZeroAmount;
    SaleMaker saleMaker_;
    std::shared_ptr<platform::View> tabView_;
    std::shared_ptr<platform::ImageView> bg_;
    std::shared_ptr<platform::View> sumView_;
    std::shared_ptr<platform::Label> sumLabel_;
    std::vector<std::shared_ptr<platform::Button>> numBtns_;
    std::shared_ptr<platform::Button> payBtn_;
};

}  // namespace pos
