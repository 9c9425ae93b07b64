#pragma once
// The credit-card repayment form: the chosen bank with the day the money arrives, the number
// of the credit card to repay (read by the reader or typed) and the amount, entered from the
// right as on a cash register. A valid form prepares a new repayment trade and hands it to
// the confirmation screen, which starts it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "trade/services/RepaymentTrade.h"
#include "trade/services/RequestCreditCardNO.h"
#include "ui/trade/BaseTradeTableViewController.h"

namespace platform {
class BarButtonItem;
class Button;
class ImageView;
class Label;
class Toolbar;
}  // namespace platform

namespace pos {

class GetCardNOTableViewCell;
class InputTableViewCell;

class RepaymentViewController : public BaseTradeTableViewController,
                                public RequestCreditCardNO,
                                public platform::TextFieldDelegate {
public:
    static constexpr const char* kBusinessCode = "0000000005";
    static constexpr const char* kTitle = "信用卡还款";
    static constexpr const char* kConfirmSegue = "confirm";
    static constexpr const char* kBadCardText = "卡号不合法,请重新插卡";
    static constexpr const char* kNextTitle = "下一步";
    enum FieldTag { kCardTag = 1000, kAmountTag = 1001 };
    enum Flag { kCardFlag = 0, kAmountFlag = 1 };

    RepaymentViewController();
    ~RepaymentViewController() override;

    void setBankName(std::string name) { bankName_ = std::move(name); }
    const std::string& bankName() const { return bankName_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    std::string className() const override { return "RepaymentViewController"; }

    // ---- the static table ----
    int numberOfSections(platform::TableView&) override { return 3; }
    int numberOfRows(platform::TableView&, int section) override { return section == 1 ? 2 : 1; }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    std::string titleForFooter(platform::TableView&, int section) override;
    double heightForFooter(platform::TableView&, int section) override;

    // ---- fields ----
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    void previousButtonIsClicked();
    void nextButtonIsClicked();
    void hideKeyBoard();

    // ---- card reading ----
    void requestSwiper();
    void didRequestCreditCardNO(const std::string& cardNumber) override;
    void faildRequestCreditCardNO(const std::string& message) override;

    // ---- leaving ----
    void nextButtonTouchUpInside();
    void prepareForSegue(platform::StoryboardSegue& segue, const std::any& sender) override;

    void showMessage(const std::string& text) override;
    void hideMessage() override;

    bool verifyAll() const;
    void activateButton();

    // What the card field shows for a number the reader read: its first 6 and last 4 digits
    // with "*" between; nothing for a number that is not 12 to 19 digits.
    static std::optional<std::string> fieldTextForReadNumber(const std::string& number);

    const std::shared_ptr<RepaymentTrade>& repaymentTrade() const { return repaymentTrade_; }
    const std::optional<std::string>& panByDevice() const { return panByDevice_; }
    const std::optional<std::string>& quota() const { return quota_; }
    const std::vector<int>& verifyArr() const { return verifyArr_; }
    const std::string& arrivalText() const { return arrivalText_; }
    std::shared_ptr<platform::TextField> cardField() const;
    const std::shared_ptr<platform::TextField>& amountTextField() const { return amountTextField_; }
    const std::shared_ptr<platform::Button>& nextButton() const { return nextButton_; }
    const std::shared_ptr<GetCardNOTableViewCell>& cardCell() const { return cardCell_; }
    const std::shared_ptr<platform::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<platform::BarButtonItem>& nextBarButton() const { return nextBarButton_; }
    const std::shared_ptr<platform::Label>& bankNameLabel() const { return bankNameLabel_; }

private:
    void initView();
    void buildCells();
    void buildToolbar();
    // A new trade, set up for the card read and for the confirmation screen.
    void prepareTrade();
    void observeFields();
    void stopObservingFields();
    void didBeginEditing(platform::TextField& field);
    void cardTextChanged();
    [[nodiscard]] bool amountIsValid(const std::string& text) const;
    // The operator's minimum amount in cents; 0 for none.
    uint64_t minimumCents() const;
    void showNextButtonReady(bool ready);
    void moveFocus(int step);
    std::weak_ptr<RepaymentViewController> weakThis();

    std::shared_ptr<RepaymentTrade> repaymentTrade_;
    std::string bankName_;
    std::optional<std::string> panByDevice_;
    std::optional<std::string> quota_;
    std::vector<int> verifyArr_;
    std::string arrivalText_;
    platform::TextField* activeTextField_ = nullptr;

    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::BarButtonItem> previousBarButton_, nextBarButton_;
    std::shared_ptr<platform::TableViewCell> bankCell_, buttonCell_;
    std::shared_ptr<platform::ImageView> bankIconImageView_;
    std::shared_ptr<platform::Label> bankNameLabel_;
    std::shared_ptr<GetCardNOTableViewCell> cardCell_;
    std::shared_ptr<InputTableViewCell> amountCell_;
    std::shared_ptr<platform::TextField> amountTextField_;
    std::shared_ptr<platform::Button> nextButton_;
    std::vector<platform::NotificationCenter::Token> observers_;
};

}  // namespace pos
