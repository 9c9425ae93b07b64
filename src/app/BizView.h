#pragma once
// The business-summary tab: the member system's figures for the merchant (totals and counts
// of sales, voids and refunds, the credit and debit card limits) in a scrolling form, a
// refresh button, and the button that opens the side menu lying behind this screen.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "ui/trade/BaseTradeViewController.h"

namespace platform {
class BarButtonItem;
class Button;
class Label;
class ScrollView;
}  // namespace platform

namespace pos {

class SideMenuViewController;

class BizView : public BaseTradeViewController {
public:
    static constexpr const char* kTitle = "营业概况";
    static constexpr const char* kWaitText = "请稍等";
    // Shown over the form when the member system's answer fails or cannot be read.
    static constexpr const char* kFailedText = "查询会员系统失败,请点击\"刷新\"重试";
    static constexpr double kContentWidth = 320;
    static constexpr double kContentHeight = 700;

    // How a reply value is shown: a total in yuan, or the value as given around a unit.
    enum class Shown { Plain, Total, Counted };
    struct Field {
        const char* key;
        const char* caption;
        Shown shown;
        const char* before;  // around a plain value
        const char* after;
    };
    // The form's rows in order; each key names the label and the reply's value.
    static const std::vector<Field>& fields();

    // "￥1234567.89元": the absolute value of a yuan amount with two decimals, taken from its
    // decimal text (or a JSON number's text) without passing through floating point; a value
    // that holds no number shows as ￥0.00元.
    static std::string totalText(const platform::Json* value);
    // A reply value as given: text unchanged, a number or flag in its JSON form, none empty.
    static std::string plainText(const platform::Json* value);

    BizView();

    void viewDidLoad() override;
    // While this tab shows, the screens opened from it (by the side menu) go back to it, and
    // their back button says so; leaving for another tab gives the title back to that tab.
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    std::string className() const override { return "BizView"; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskPortrait; }

    // The side-menu container holding this screen; not retained (the container holds us).
    void setMenuViewController(const std::shared_ptr<SideMenuViewController>& menu) { menuViewController_ = menu; }
    std::shared_ptr<SideMenuViewController> menuViewController() const { return menuViewController_.lock(); }

    const std::shared_ptr<platform::ScrollView>& contentScollView() const { return contentScollView_; }
    // The value label of a reply key (null for a key the form does not show).
    std::shared_ptr<platform::Label> label(const std::string& key) const;
    const std::shared_ptr<platform::Button>& refreshButton() const { return refreshButton_; }
    const std::shared_ptr<platform::Button>& menuButton() const { return menuButton_; }

    void refresh();
    void refreshBtn();
    void openSldeMenu();
    // Fills the form from the member system's answer; anything but status "1" with an "obj"
    // object leaves it as it was and says the failure over it (until an answer is shown).
    const std::shared_ptr<platform::Label>& failureLabel() const { return failureLabel_; }
    void showSummary(const std::string& status, const std::optional<platform::Json>& reply);

private:
    void buildHeader();
    void buildForm();
    void buildFailureLabel();
    std::shared_ptr<platform::Button> headerButton(const std::string& title, double x);
    // The controller this tab is shown in on the navigation stack (the main screen), if any.
    platform::ViewController* stackedAncestor() const;

    std::weak_ptr<SideMenuViewController> menuViewController_;
    std::shared_ptr<platform::ScrollView> contentScollView_;
    std::map<std::string, std::shared_ptr<platform::Label>> labels_;
    std::shared_ptr<platform::Label> failureLabel_;
    std::shared_ptr<platform::Button> refreshButton_;
    std::shared_ptr<platform::Button> menuButton_;
    std::shared_ptr<platform::BarButtonItem> backItem_;
};

}  // namespace pos
