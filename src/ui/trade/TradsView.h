#pragma once
// The trade records tab: today's totals of sales, voids and refunds in a header box, and the
// operator's trades of the last three days, page by page from the member system; a tapped
// row expands to the actions its rules allow; pulling the list down reloads the first page.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/ui/TableView.h"
#include "ui/trade/BaseTradeViewController.h"
#include "ui/trade/RecordActionRules.h"
#include "ui/trade/TraceRecord.h"
#include "ui/trade/TradsAnswer.h"
#include "ui/trade/TradsVoidRefund.h"

namespace platform {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace platform

namespace pos {

class TradsView : public BaseTradeViewController,
                  public platform::TableViewDataSource,
                  public platform::TableViewDelegate {
public:
    enum class TradeAction { Reprint = 0, Query = 1, Refund = 2, Void = 3 };
    static constexpr int kPageSize = TradsAnswer::kPageSize;
    // The header's request: its answer carries the day's count and totals whatever the page
    // size, so it asks for the smallest page.
    static constexpr int kHeaderPageSize = 1;
    static constexpr double kPullDistance = 50;
    static constexpr const char* kMoreCellIdentifier = "MoreCell";
    static constexpr const char* kReprintFailedText = "打印失败";
    static constexpr const char* kReprintedText = "已打印，请在刷卡器上取小票";
    // Said in place of the figures when the member system's answer fails or cannot be read,
    // with the way to ask again.
    static constexpr const char* kHeaderFailedText = "查询会员系统失败";
    static constexpr const char* kHeaderRetryText = "点击右侧按钮刷新";
    static constexpr const char* kListFailedText = "查询会员系统失败,下拉刷新";

    static std::shared_ptr<TradsView> create();
    TradsView();
    ~TradsView() override;

    // Reload header and list when next shown; the main screen sets it on switching here.
    bool isNeedRefresh = false;
    void setTabView(std::shared_ptr<platform::View> tabView) { tabView_ = std::move(tabView); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void showView();
    // Asks for today's totals with the busy overlay up until they arrive.
    // Reloads today's totals; `then` runs once the answer (or the failure) is in.
    void loadingHeaderInfo(std::function<void()> then = nullptr);
    // The first page (a new three-day window ending today) or the next one.
    void loadData(bool more);
    void refresh() { loadData(false); }
    void startLoading();
    void stopLoading();

    void showMessage(const std::string& text) override;
    void hideMessage() override;

    // ---- list ----
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    double heightForRow(platform::TableView&, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView&, platform::IndexPath indexPath) override;
    void willDisplayCell(platform::TableView&, platform::TableViewCell& cell, platform::IndexPath indexPath) override;
    void scrollViewWillBeginDragging(platform::ScrollView&) override;
    void scrollViewDidScroll(platform::ScrollView&) override;
    void scrollViewDidEndDragging(platform::ScrollView&, bool willDecelerate) override;

    // ---- row actions ----
    void cancelBtnPressed(platform::View& button);
    void rejectBtnPressed(platform::View& button);
    void queryBtnPressed(platform::View& button);
    void reprintBtnPressed(platform::View& button);

    const std::vector<TraceRecord>& datas() const { return listing_.records; }
    int page() const { return listing_.page; }
    bool hasNextPage() const { return listing_.hasNextPage; }
    bool isLoading() const { return isLoading_; }
    bool isRequesting() const { return requesting_; }
    bool pageFailed() const { return pageFailed_; }
    const std::shared_ptr<platform::TableView>& table() const { return theTable_; }
    const std::shared_ptr<platform::View>& titleView() const { return titleView_; }
    std::optional<TraceRecord> selectTrace() const { return selectTrace_; }
    std::optional<TradeAction> tradeAction() const { return tradeAction_; }
    TradsVoidRefund& voidRefund() { return *voidRefund_; }
    // Starts the void or refund of a checked order, hosted by this screen; its end shows the
    // result screen.
    void startOrder(const TradsVoidRefund::Order& order);
    // The void or refund this screen started and that still runs.
    std::shared_ptr<AbstractTrade> runningTrade() const { return launch.trade(); }
    // The last reprint started here, kept until the next one replaces it.
    const std::shared_ptr<AbstractTrade>& reprinterTrade() const { return reprinterTrade_; }

    std::string className() const override { return "TradsView"; }

private:
    struct Window {
        std::string start, end;  // "yyyyMMddHHmmss"
    };
    void initView();
    void buildTitleView();
    void buildTable(double height);
    void initRefreshView();
    void showHeaderFailed();
    void showHeader(const platform::Json& answer);
    void sendPage(int page, bool more);
    void takePage(int requested, bool more, const std::string& status, const std::optional<platform::Json>& answer);
    void updateMoreCell();
    std::shared_ptr<platform::TableViewCell> moreCell();
    // The record of the row that holds the button; nothing for a button outside the list.
    std::optional<size_t> rowOfButton(platform::View& button) const;
    bool selectRecordOf(platform::View& button, TradeAction action);

    std::weak_ptr<TradsView> weakThis();

    std::shared_ptr<platform::View> tabView_, titleView_, refreshView_;
    std::shared_ptr<platform::TableView> theTable_;
    std::shared_ptr<platform::TableViewCell> moreCell_;
    std::shared_ptr<platform::Label> refreshLabel_;
    std::shared_ptr<platform::ImageView> refreshArrow_;
    std::shared_ptr<platform::ActivityIndicatorView> refreshSpinner_;
    std::unique_ptr<TradsVoidRefund> voidRefund_;

    TradsAnswer::Listing listing_;
    Window window_;
    bool isDragging_ = false;
    bool isLoading_ = false;
    // One page request at a time; a first-page load asked for meanwhile runs after it.
    bool requesting_ = false;
    bool pageFailed_ = false;  // the last page asked was not answered
    bool reloadPending_ = false;
    std::optional<TraceRecord> selectTrace_;
    std::optional<TradeAction> tradeAction_;
    std::shared_ptr<AbstractTrade> reprinterTrade_;
};

}  // namespace pos
