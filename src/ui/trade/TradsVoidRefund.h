#pragma once
// Void and refund from the trade records: the two dialogs (manager password; refund amount
// and manager password), the refund amount check in whole cents, the member system's
// manager check, then the void or refund order for the card trade.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "ui/trade/TraceRecord.h"

namespace pos {

class QueuedAlertView;

class TradsVoidRefund : public platform::TextFieldDelegate {
public:
    enum FieldTag { kRefundAmountTag = 1001, kPasswordTag = 1002 };
    static constexpr const char* kManagerName = "99";
    static constexpr const char* kSaleBusinessCode = "0000000001";
    static constexpr const char* kVoidBusyText = "正在撤销中...";
    static constexpr const char* kRefundBusyText = "正在退货中...";
    static constexpr const char* kNetworkFailedText = "网络连接异常";
    static constexpr const char* kBadAmountText = "请输入正确的退货金额";
    static constexpr double kKeyboardLift = 65;

    // What the card trade is given once the manager check has passed.
    struct Order {
        bool refund = false;
        int64_t amountCents = 0;
        std::string amount;          // yuan with two decimals, from the cents
        std::string oldRetriRefNum;  // the sale's reference number
        int oldTrace = 0;            // the sale's trace number
        std::string businessCode = kSaleBusinessCode;
    };
    using TradeStarter = std::function<void(const Order&)>;

    // The dialogs and the busy message of the manager check are the screen's own: they close
    // when the screen closes what it presented.
    explicit TradsVoidRefund(platform::ViewController& screen);
    ~TradsVoidRefund() override;

    void openVoid(const TraceRecord& record);
    void openRefund(const TraceRecord& record);
    // The dialogs' confirm buttons.
    void doQueuedAlertOk();
    void doTHAlertOk();

    // Starts the card trade of an order; the screen installs it.
    void setTradeStarter(TradeStarter starter) { starter_ = std::move(starter); }
    void observeKeyboard(bool observe);

    const std::shared_ptr<QueuedAlertView>& voidDialog() const { return cxDailogView_; }
    const std::shared_ptr<QueuedAlertView>& refundDialog() const { return thDailogView_; }
    const std::shared_ptr<platform::TextField>& voidPassword() const { return passwordAlert_; }
    const std::shared_ptr<platform::TextField>& refundAmount() const { return txtThAmout_; }
    const std::shared_ptr<platform::TextField>& refundPassword() const { return password_; }

    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

private:
    std::shared_ptr<QueuedAlertView> dialog(const char* title, const std::shared_ptr<platform::View>& content,
                                            void (TradsVoidRefund::*confirm)());
    std::shared_ptr<platform::TextField> addRow(platform::View& content, double y, const char* caption, int tag,
                                                bool secret);
    std::shared_ptr<QueuedAlertView> buildVoidDialog();
    std::shared_ptr<QueuedAlertView> buildRefundDialog();
    std::shared_ptr<platform::TextField> field(const platform::Rect& frame, int tag, bool secret);
    Order orderFor(uint64_t cents, bool refund) const;
    void submit(const Order& order, platform::TextField& passwordField, QueuedAlertView& openDialog, const char* busyText);
    void checkManager(const std::string& managerPassword, const std::string& busyText, Order order);
    void takeManagerAnswer(const std::string& status, const std::optional<platform::Json>& answer, const Order& order);
    void startTrade(const Order& order);
    static void endEditing();
    void keyboardWillShow();
    void keyboardWillHide();
    const std::shared_ptr<QueuedAlertView>& currentDialog() const;

    platform::ViewController& screen_;  // owns this flow
    std::shared_ptr<QueuedAlertView> cxDailogView_, thDailogView_;
    std::shared_ptr<platform::TextField> passwordAlert_, txtThAmout_, password_;
    platform::TextField* activeField_ = nullptr;
    bool refunding_ = false;
    std::optional<TraceRecord> record_;
    bool keyboardVisible_ = false;
    platform::Rect oldFrame_;
    std::optional<platform::NotificationCenter::Token> showToken_, hideToken_;
    TradeStarter starter_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pos
