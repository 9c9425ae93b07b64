#pragma once
// What the two payer forms of a transfer share: the payer's identity number (typed or picked
// from earlier payers), the payer card (read by the reader only), name, mobile number, the
// remark where the form has one, and the amount in cash-register entry, each checked as it is
// typed. Every value lives in the form's own model, updated on each edit; the table's cells
// only show it, so rows scrolled off screen lose nothing. The next button is enabled exactly
// when every field is valid, and the hand-over to the confirmation reads the model.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "trade/services/RequestTransferOutCardNO.h"
#include "ui/trade/BaseTradeTableViewController.h"
#include "ui/trade/transfer/GetHistoryPersonIDDelegate.h"
#include "ui/trade/transfer/GetPersonIDWay.h"

namespace platform {
class BarButtonItem;
class Button;
class Toolbar;
}  // namespace platform

namespace pos {

class PrivateTransferTrade;

class TransferPayerForm : public BaseTradeTableViewController,
                          public platform::TextFieldDelegate,
                          public RequestTransferOutCardNO,
                          public GetHistoryPersonIDDelegate {
public:
    enum class Field { PersonID, Card, Name, Phone, Remark, Amount };
    // One row of section 0: the field it holds, the field's tag and the cell's identifier.
    struct Row {
        Field field;
        int tag;
        const char* reuseIdentifier;
    };
    struct Entry {
        std::string shown;  // the field's text (masked for a read card or a picked payer)
        bool valid = false;
    };

    static constexpr const char* kBusinessCode = "0000000008";
    static constexpr const char* kPreviousTitle = "前一项";
    static constexpr const char* kNextTitle = "后一项";
    static constexpr const char* kDoneTitle = "完成";
    static constexpr const char* kCardPlaceholder = "点击右边按钮刷卡";
    static constexpr const char* kNextButtonTitle = "下一步";
    static constexpr const char* kHistoryTitle = "历史付款人";
    static constexpr const char* kInvalidLog = "输入项有不合法输入项";
    static constexpr size_t kPersonIDLength = 18;
    static constexpr size_t kPhoneLength = 11;

    ~TransferPayerForm() override;

    // The minimum amount of the transfer product in cents, when the operator has a non-zero one.
    static std::optional<uint64_t> quotaCents();
    static std::string amountPlaceholder(uint64_t minimumCents);

    const Entry& entry(Field field) const { return entries_.at(field); }
    const GetPersonIDWay& getPersonIDWay() const { return getPersonIDWay_; }
    // The payer card as the reader gave it.
    const std::string& plainPAN() const { return plainPAN_; }
    bool verifyAll() const;
    void activateButton();
    const std::shared_ptr<platform::Button>& nextButton() const { return nextButton_; }
    const std::shared_ptr<platform::Toolbar>& toolbar() const { return toolbar_; }
    // The field of a row on screen, or null while the row has no cell.
    std::shared_ptr<platform::TextField> visibleField(Field field);
    int tagOf(Field field) const;
    // The text-change observers the form holds: one per observed field.
    size_t textObserverCount() const { return observers_.size(); }

    // The card row's button: the reader reads the payer card.
    void requestCard();
    void previousButtonIsClicked();
    void nextButtonIsClicked();
    void doneButtonIsClicked();

    void viewDidLoad() override;
    // The bar a trade's overlay or the result screen hid shows again.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void showMessage(const std::string& text) override;
    void hideMessage() override;
    void prepareForSegue(platform::StoryboardSegue& segue, const std::any& sender) override;

    int numberOfSections(platform::TableView&) override { return 2; }
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath path) override;
    double heightForRow(platform::TableView&, platform::IndexPath) override { return 48; }

    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;

    void didRequestTransferOutCardNO(const std::string& cardNumber) override;
    void faildRequestTransferOutCardNO(const std::string& message) override;
    void didGetHistoryPersonID(const PersonIDName& payer) override;

protected:
    TransferPayerForm(std::vector<Row> rows, std::string confirmSegue, std::string historySegue);

    // The transfer the form fills.
    virtual std::shared_ptr<PrivateTransferTrade> transferTrade() const = 0;
    // Gives the confirmation screen the trade and what it shows.
    virtual void handOver(platform::ViewController& destination) = 0;
    // Sets the payer's values of the model on the trade.
    void fillTrade(PrivateTransferTrade& trade) const;
    // Makes this form the trade's card-read listener and progress display; the payer's road
    // of that trade is left when the form goes.
    void attachTrade();

private:
    const Row* rowOf(Field field) const;
    const Row* rowWithTag(int tag) const;
    void buildToolbar();
    void setToolbarTitles(const std::string& previous, const std::string& next);
    void observeTextChanges(const std::shared_ptr<platform::TextField>& field);
    void textDidChange(platform::TextField& field);
    void show(Field field);
    void showAll();
    void moveFocus(int tag);
    bool typePersonID(platform::TextField& field, platform::TextRange range, const std::string& candidate);
    bool typePhone(platform::TextField& field, platform::TextRange range, const std::string& candidate);
    bool typeAmount(platform::TextField& field, const std::string& replacement);
    void setEntry(Field field, std::string shown, bool valid);
    void openHistory();
    void goNext();

    std::vector<Row> rows_;
    std::string confirmSegue_;
    std::string historySegue_;
    std::map<Field, Entry> entries_;
    GetPersonIDWay getPersonIDWay_;
    std::string plainPAN_;
    std::optional<uint64_t> quotaCents_;
    std::shared_ptr<platform::Toolbar> toolbar_;
    std::shared_ptr<platform::BarButtonItem> previousBarButton_;
    std::shared_ptr<platform::BarButtonItem> nextBarButton_;
    std::weak_ptr<platform::TextField> activeTextField_;
    std::shared_ptr<platform::Button> nextButton_;
    // The trade attached, kept to the form's end: the subclass's own pointer is gone by then.
    std::shared_ptr<PrivateTransferTrade> readingTrade_;
    // One observer per field, for as long as the form lives.
    std::vector<std::pair<std::shared_ptr<platform::TextField>, platform::NotificationCenter::Token>> observers_;
};

}  // namespace pos
