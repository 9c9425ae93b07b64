#pragma once
// The products tab of the main screen: a grid with one button per product the operator's
// quota allows; the card products run the sign-in and the balance query from here, every other
// product opens its own screens from a storyboard.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/trade/BaseTradeViewController.h"

namespace platform {
class Control;
}

namespace pos {

class BalanceTrade;
class CheckInTrade;

class ProductsView : public BaseTradeViewController {
public:
    static constexpr const char* kCardBusinessCode = "0000000001";
    static constexpr const char* kTitle = "产品";
    // Shown by a product whose screens are not part of this build.
    static constexpr const char* kSceneMissingText = "该功能页面暂未提供";
    // Shown in place of the grid when the member system's log-in answer gave no product this
    // operator may offer (no quota, or one that could not be read).
    static constexpr const char* kNoProductsText = "会员系统未返回可办理的业务,请重新登录";
    static constexpr int kSignInTag = 10001;
    static constexpr int kBalanceTag = 10002;
    static constexpr int kRepaymentTag = 10003;
    static constexpr int kSuperTransferTag = 10004;
    static constexpr int kRechargeTag = 10005;
    static constexpr int kRecharge2Tag = 10006;
    static constexpr int kRadAdHospitalTag = 10007;
    static constexpr int kUploadQPbocTag = 10008;
    static constexpr int kMongoTexiTag = 10009;
    static constexpr int kMetroTexiTag = 10010;
    static constexpr double kButtonWidth = 75;
    static constexpr double kButtonHeight = 70;
    static constexpr int kButtonsPerRow = 4;

    // One row of the product table: the button made when the quota holds the business code.
    struct Product {
        const char* businessCode;
        int tag;
        const char* image;  // a file beside the program, or a named image
        const char* logName;
        void (ProductsView::*action)();
    };
    static const std::vector<Product>& products();

    ProductsView();

    void viewDidLoad() override;
    std::string className() const override { return "ProductsView"; }

    void setTabView(std::shared_ptr<platform::View> tabView) { tabView_ = std::move(tabView); }
    const std::shared_ptr<platform::View>& tabView() const { return tabView_; }
    const std::shared_ptr<platform::View>& toolView() const { return toolView_; }
    // The trade this screen started and that still runs, when it is of that kind.
    std::shared_ptr<CheckInTrade> checkInTrade() const;
    std::shared_ptr<BalanceTrade> balanceTrade() const;

    void showMessage(const std::string& text) override;
    void hideMessage() override;

    void btnPressed(platform::Control& sender);
    void signIn();
    void doBalance();
    void doUploadQPboc();
    void doRepayment();
    void doSuperTransfer();
    void doTelephoneRecharge();
    void doTelephoneRecharge2();
    void doRadAdHospitalOrder();
    void doMongoTexi();
    void doMetroTexi();

private:
    void initView();
    [[nodiscard]] bool offers(const Product& product) const;
    void sayNoProducts();
    void addButton(const Product& product, int index);
    // Pushes the scene (the storyboard's initial one when no identifier is given), or says
    // that it is missing.
    void openScene(const std::string& storyboard, const std::optional<std::string>& identifier);
    TradeLaunch::Callbacks callbacks(const char* endLog, bool signIn);

    std::shared_ptr<platform::View> tabView_;
    std::shared_ptr<platform::View> toolView_;
};

}  // namespace pos
