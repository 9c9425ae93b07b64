#pragma once
// The first screen of the card-to-card transfer: the payee's card (read by the reader or typed)
// and name. It makes the transfer trade the whole road fills and hands it to the payer form;
// it also leads to the corporate-account transfer and to the recent transfers. Both values
// live in the screen's own model, so what is handed over never depends on a visible cell.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "trade/services/RequestTransferInCardNO.h"
#include "ui/trade/BaseTradeTableViewController.h"
#include "ui/trade/transfer/GetCardNOWay.h"

namespace platform {
class BarButtonItem;
class Button;
class Toolbar;
}  // namespace platform

namespace pos {

class PrivateTransferTrade;

class TransferInViewController : public BaseTradeTableViewController,
                                 public platform::TextFieldDelegate,
                                 public RequestTransferInCardNO {
public:
    static constexpr const char* kStoryboard = "SuperTransfer";
    static constexpr const char* kScene = "TransferInViewController";
    static constexpr const char* kPayerSegue = "PriTransferReceiver2PriTransferPayer";
    static constexpr const char* kPublicSegue = "PriTransfer2PubTransfer";
    static constexpr const char* kRecordsSegue = "PriTransfer2TransferRecords";
    static constexpr const char* kTitle = "收款人信息";
    static constexpr const char* kPublicTitle = "对公转账";
    static constexpr const char* kNextButtonTitle = "下一步";
    static constexpr const char* kQueryButtonTitle = "转账查询";
    static constexpr const char* kDescription =
        "请先刷收款人银行卡或输入收款人卡号，再填写收款人姓名；下一步填写付款人信息并刷付款人银行卡。";
    static constexpr int kCardTag = 1000;
    static constexpr int kNameTag = 1001;

    TransferInViewController();
    ~TransferInViewController() override;

    const std::shared_ptr<PrivateTransferTrade>& privateTransferTrade() const { return trade_; }
    const GetCardNOWay& getCardNOWay() const { return getCardNOWay_; }
    const std::string& payeeName() const { return payeeName_; }
    bool verifyAll() const;
    void activateButton();
    const std::shared_ptr<platform::Button>& nextButton() const { return nextButton_; }
    // The field of a row on screen, or null while the row has no cell.
    std::shared_ptr<platform::TextField> visibleField(int tag);

    // The card row's button: the reader reads the payee card.
    void requestCard();
    void previousButtonIsClicked();
    void nextButtonIsClicked();

    void viewDidLoad() override;
    // The bar a trade's overlay or the result screen hid shows again.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void showMessage(const std::string& text) override;
    void hideMessage() override;
    void prepareForSegue(platform::StoryboardSegue& segue, const std::any& sender) override;
    std::string className() const override { return "TransferInViewController"; }

    int numberOfSections(platform::TableView&) override { return 4; }
    int numberOfRows(platform::TableView&, int section) override { return section == 0 ? 2 : 1; }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath path) override;
    double heightForRow(platform::TableView&, platform::IndexPath path) override;

    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

    void didRequestTransferInCardNO(const std::string& cardNumber) override;
    void faildRequestTransferInCardNO(const std::string& message) override;

private:
    std::weak_ptr<TransferInViewController> weak();
    void buildToolbar();
    void observe(const std::shared_ptr<platform::TextField>& field);
    void textDidChange(platform::TextField& field);
    void moveFocus(int tag);
    void showCard();
    std::shared_ptr<platform::TableViewCell> buttonCell(platform::TableView& table, int section);

    std::shared_ptr<PrivateTransferTrade> trade_;
    GetCardNOWay getCardNOWay_;
    bool cardValid_ = false;
    std::string cardShown_;
    std::string payeeName_;
    bool nameValid_ = false;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::BarButtonItem> previousBarButton_;
    std::shared_ptr<platform::BarButtonItem> nextBarButton_;
    std::weak_ptr<platform::TextField> activeTextField_;
    std::shared_ptr<platform::Button> nextButton_;
    std::shared_ptr<platform::Button> queryButton_;
    std::vector<std::pair<std::shared_ptr<platform::TextField>, platform::NotificationCenter::Token>> observers_;
};

}  // namespace pos
