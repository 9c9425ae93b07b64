#include "ui/trade/TradsView.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "core/Algorithm.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "trade/engine/PrintInfoTrade.h"
#include "trade/engine/RevokeTrade.h"
#include "trade/engine/VOIDTrade.h"
#include "ui/trade/TradeScreenLog.h"
#include "ui/trade/TradsQueryReprint.h"
#include "ui/trade/TradsRecordCell.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

using platform::Color;
using platform::Font;
using platform::Rect;

namespace {

enum HeaderTag { kCountLabel = 10001, kSaleLabel, kVoidLabel, kRefundLabel };
enum RefreshTag { kRefreshLabel = 10001, kRefreshArrow, kRefreshSpinner };
constexpr int kMoreLabel = 10000;

const Color kGreyText = Color::white(102 / 255.0);
const Color kBorderGrey = Color::white(190 / 255.0);
const Color kBackground = Color::white(245 / 255.0);

std::string dayText(const CalendarDay& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.year, day.month, day.day);
    return text;
}

std::shared_ptr<platform::Label> headerLabel(const Rect& frame, const std::string& text, double size, Color color) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setText(text);
    label->setFont(Font::systemFont(size));
    label->setTextColor(color);
    label->setBackgroundColor(Color::clearColor());
    label->shadowColor = Color::rgb(0, 0, 0, 0.01);
    label->shadowOffset = {1, 1};
    return label;
}

// A count as the member system sends it, text or number; 0 when it is neither.
int countOf(const platform::Json& model, const char* key) {
    auto found = model.find(key);
    if (found == model.end()) return 0;
    if (found->is_number_integer()) return found->get<int>();
    if (!found->is_string()) return 0;
    TraceRecord digits;
    digits.transNo = found->get<std::string>();
    return digits.traceNumber();
}

// A total in yuan, read once into whole cents and written back with two decimals.
std::string yuanOf(const platform::Json& model, const char* key) {
    auto found = model.find(key);
    TraceRecord total;
    if (found != model.end() && found->is_string()) total.amount = found->get<std::string>();
    else if (found != model.end() && found->is_number()) total.amount = platform::dumpJson(*found);
    return total.amountYuan();
}

std::string totalLine(const char* name, const platform::Json& model, const char* countKey, const char* amountKey) {
    return std::string(name) + " : " + std::to_string(countOf(model, countKey)) + " 笔,共 " + yuanOf(model, amountKey) + " 元";
}

}  // namespace

std::shared_ptr<TradsView> TradsView::create() { return std::make_shared<TradsView>(); }

TradsView::TradsView() = default;
TradsView::~TradsView() = default;

std::weak_ptr<TradsView> TradsView::weakThis() { return std::static_pointer_cast<TradsView>(shared()); }

void TradsView::viewDidLoad() {
    BaseTradeViewController::viewDidLoad();
    initView();
}

void TradsView::initView() {
    const bool fourInch = ScreenSize::isFourInch();
    auto background = std::make_shared<platform::View>(Rect(0, 0, 320, fourInch ? 568 : 480));
    background->setBackgroundColor(kBackground);
    view()->addSubview(background);
    buildTitleView();
    buildTable(fourInch ? 368 : 280);
    voidRefund_ = std::make_unique<TradsVoidRefund>();
    voidRefund_->setTradeStarter([weak = weakThis()](const TradsVoidRefund::Order& order) {
        if (auto self = weak.lock()) self->startOrder(order);
    });
    view()->addSubview(theTable_);
    BaseTradeViewController::initView();
    initRefreshView();
}

void TradsView::buildTitleView() {
    titleView_ = std::make_shared<platform::View>(Rect(12, 30, 296, 100));
    titleView_->setBackgroundColor(Color::whiteColor());
    titleView_->layer()->borderWidth = 2;
    titleView_->layer()->borderColor = kBorderGrey;
    titleView_->layer()->cornerRadius = 2;
    titleView_->addSubview(headerLabel(Rect(10, 5, 50, 20), "今天：", 16, kGreyText));
    auto count = headerLabel(Rect(60, 5, 20, 20), "0", 16, Color::rgb255(0, 113, 190));
    count->setTag(kCountLabel);
    titleView_->addSubview(count);
    titleView_->addSubview(headerLabel(Rect(80, 5, 20, 20), "笔", 16, kGreyText));
    auto separator = std::make_shared<platform::View>(Rect(10, 28, 216, 1));
    separator->setBackgroundColor(kBorderGrey);
    titleView_->addSubview(separator);
    const std::pair<int, const char*> lines[] = {
        {kSaleLabel, "消费 : 0 笔,共 0.00 元"}, {kVoidLabel, "消费撤销 : 0 笔,共 0.00 元"}, {kRefundLabel, "退货 : 0 笔,共 0.00 元"}};
    double y = 33;
    for (const auto& [tag, text] : lines) {
        auto line = headerLabel(Rect(10, y, 276, 20), text, 14, kGreyText);
        line->setTag(tag);
        titleView_->addSubview(line);
        y += 20;
    }
    auto reload = platform::Button::withType(platform::ButtonType::Custom);
    reload->setFrame(Rect(236, 26, 45, 45));
    reload->setImage(platform::Image::named("trads_title_icon.png"));
    reload->addTarget(this, [this](platform::Control&) { showView(); }, platform::TouchUpInside);
    titleView_->addSubview(reload);
    view()->addSubview(titleView_);
}

void TradsView::buildTable(double height) {
    theTable_ = std::make_shared<platform::TableView>(Rect(0, 135, 320, height));
    theTable_->setBackgroundColor(kBackground);
    theTable_->separatorStyle = platform::TableViewCellSeparatorStyle::None;
    theTable_->dataSource = this;
    theTable_->setDelegate(this);
}

void TradsView::initRefreshView() {
    refreshView_ = std::make_shared<platform::View>(Rect(0, -kPullDistance, 320, kPullDistance));
    refreshView_->setBackgroundColor(Color::clearColor());
    refreshLabel_ = std::make_shared<platform::Label>(Rect(0, 0, 320, kPullDistance));
    refreshLabel_->setFont(Font::boldSystemFont(12));
    refreshLabel_->setTextAlignment(platform::TextAlignment::Center);
    refreshLabel_->setBackgroundColor(Color::clearColor());
    refreshLabel_->setText("下拉刷新");
    refreshLabel_->setTag(kRefreshLabel);
    refreshArrow_ = std::make_shared<platform::ImageView>(platform::Image::named("arrow.png"));
    refreshArrow_->setFrame(Rect(11, 3, 27, 44));
    refreshArrow_->setTag(kRefreshArrow);
    refreshSpinner_ = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
    refreshSpinner_->setFrame(Rect(15, 15, 20, 20));
    refreshSpinner_->setTag(kRefreshSpinner);
    refreshView_->addSubview(refreshLabel_);
    refreshView_->addSubview(refreshArrow_);
    refreshView_->addSubview(refreshSpinner_);
    theTable_->addSubview(refreshView_);
}

void TradsView::viewWillAppear(bool animated) {
    BaseTradeViewController::viewWillAppear(animated);
    voidRefund_->observeKeyboard(true);
}

void TradsView::viewWillDisappear(bool animated) {
    voidRefund_->observeKeyboard(false);
    BaseTradeViewController::viewWillDisappear(animated);
}

void TradsView::viewDidAppear(bool animated) {
    BaseTradeViewController::viewDidAppear(animated);
    if (isNeedRefresh) showView();
}

// The list is asked once the header's answer is in, so that it holds every trade the header
// counts.
void TradsView::showView() {
    loadingHeaderInfo([weak = weakThis()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->isLoading_) {
            // The page under way was asked before this appearance (its answer may be in, its
            // handling posted): the list is asked again once it is done, never dropped.
            self->reloadPending_ = true;
            return;
        }
        self->startLoading();
    });
}

void TradsView::showMessage(const std::string& text) {
    platform::DispatchQueue::main()->async([weak = weakThis()] {
        auto self = weak.lock();
        if (self && self->tabView_) self->tabView_->setHidden(true);
    });
    BaseTradeViewController::showMessage(text);
}

void TradsView::hideMessage() {
    platform::DispatchQueue::main()->async([weak = weakThis()] {
        auto self = weak.lock();
        if (self && self->tabView_) self->tabView_->setHidden(false);
    });
    BaseTradeViewController::hideMessage();
}

// ---- header ----

void TradsView::loadingHeaderInfo(std::function<void()> then) {
    auto overlay = ProgressOverlay::showHUDAddedTo(view(), true);
    const std::string today = dayText(Algorithm::todayCalendar());
    MemberSystemManager::sharedInstance()->getTrads(
        1, kHeaderPageSize, today + "000000", today + "235959",
        [weak = weakThis(), overlay, then = std::move(then)](const std::string& status,
                                                              const std::optional<platform::Json>& answer) {
            overlay->hide(true);
            auto self = weak.lock();
            if (self && status == "1" && answer && answer->is_object()) self->showHeader(*answer);
            if (then) then();
        });
}

void TradsView::showHeader(const platform::Json& answer) {
    count_ = countOf(answer, "count");
    auto modelFound = answer.find("model");
    const platform::Json model = modelFound != answer.end() && modelFound->is_object() ? *modelFound : platform::Json::object();
    auto set = [this](int tag, const std::string& text) {
        if (auto label = std::dynamic_pointer_cast<platform::Label>(titleView_->viewWithTag(tag))) label->setText(text);
    };
    set(kCountLabel, std::to_string(count_));
    set(kSaleLabel, totalLine("消费", model, "xfcount", "xfamount"));
    set(kVoidLabel, totalLine("消费撤销", model, "cxcount", "cxamount"));
    set(kRefundLabel, totalLine("退货", model, "thcount", "thamount"));
}

// ---- pages ----

void TradsView::loadData(bool more) {
    if (more && !hasNextPage_) return;
    if (requesting_) {
        if (!more) reloadPending_ = true;
        return;
    }
    if (!more) {
        // A new window at every first page: today and the two days before it.
        window_.start = dayText(Algorithm::beforeTodayCalendar(2)) + "000000";
        window_.end = dayText(Algorithm::todayCalendar()) + "235959";
    }
    sendPage(more ? page_ + 1 : 1, more);
}

void TradsView::sendPage(int page, bool more) {
    requesting_ = true;
    MemberSystemManager::sharedInstance()->getTrads(
        page, kPageSize, window_.start, window_.end,
        [weak = weakThis(), page, more](const std::string& status, const std::optional<platform::Json>& answer) {
            if (auto self = weak.lock()) self->takePage(page, more, status, answer);
        });
}

void TradsView::takePage(int requested, bool more, const std::string& status, const std::optional<platform::Json>& answer) {
    requesting_ = false;
    if (status == "1" && answer && answer->is_object()) {
        count_ = countOf(*answer, "count");
        auto found = answer->find("rows");
        const bool hasRows = found != answer->end() && found->is_array() && !found->empty();
        if (!more) {
            datas_.clear();
            page_ = 1;
            hasNextPage_ = count_ > kPageSize;
        } else if (hasRows) {
            page_ = requested;
            hasNextPage_ = true;
        } else {
            hasNextPage_ = false;
        }
        if (hasRows) appendRows(*found, more);
    }
    platform::DispatchQueue::main()->async([weak = weakThis()] {
        auto self = weak.lock();
        if (!self) return;
        self->stopLoading();
        self->isNeedRefresh = false;
        self->theTable_->reloadData();
        self->updateMoreCell();
        if (self->reloadPending_) {
            self->reloadPending_ = false;
            self->loadData(false);
        }
    });
}

// A trade booked while the list is paged through moves the older rows one place down, so a
// next page can begin with rows already shown: those are not listed twice.
void TradsView::appendRows(const platform::Json& rows, bool more) {
    auto key = [](const TraceRecord& record) {
        return record.transDate + '|' + record.transTime + '|' + record.transNo + '|' + record.sysTraceNum + '|' +
               record.transType;
    };
    std::set<std::string> shown;
    if (more)
        for (const auto& record : datas_) shown.insert(key(record));
    for (const auto& row : rows) {
        TraceRecord record = TraceRecord::fromRow(row);
        if (more && !shown.insert(key(record)).second) continue;
        datas_.push_back(std::move(record));
    }
}

// ---- list ----

int TradsView::numberOfRows(platform::TableView&, int) { return static_cast<int>(datas_.size()) + 1; }

double TradsView::heightForRow(platform::TableView&, platform::IndexPath indexPath) {
    if (indexPath.row >= static_cast<int>(datas_.size())) return 44;
    return TradsRecordCell::heightFor(datas_[static_cast<size_t>(indexPath.row)], RecordActionRules::current());
}

std::shared_ptr<platform::TableViewCell> TradsView::moreCell() {
    if (moreCell_) return moreCell_;
    moreCell_ = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kMoreCellIdentifier);
    moreCell_->setBackgroundColor(Color::clearColor());
    moreCell_->selectionStyle = platform::TableViewCellSelectionStyle::None;
    auto label = std::make_shared<platform::Label>(Rect(0, 0, 320, 44));
    label->setTag(kMoreLabel);
    label->setFont(Font::systemFont(14));
    label->setTextColor(Color::blackColor());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setBackgroundColor(Color::clearColor());
    moreCell_->contentView()->addSubview(label);
    return moreCell_;
}

void TradsView::updateMoreCell() {
    auto label = std::dynamic_pointer_cast<platform::Label>(moreCell()->contentView()->viewWithTag(kMoreLabel));
    if (isLoading_) label->setText("");
    else if (!hasNextPage_) label->setText("共 " + std::to_string(datas_.size()) + " 条");
}

std::shared_ptr<platform::TableViewCell> TradsView::cellForRow(platform::TableView& table, platform::IndexPath indexPath) {
    if (indexPath.row >= static_cast<int>(datas_.size())) {
        updateMoreCell();
        return moreCell();
    }
    auto cell = std::dynamic_pointer_cast<TradsRecordCell>(table.dequeueReusableCell(TradsRecordCell::kReuseIdentifier));
    if (!cell) {
        cell = TradsRecordCell::create();
        auto wire = [this, &cell](int tag, void (TradsView::*action)(platform::View&)) {
            auto button = std::dynamic_pointer_cast<platform::Control>(cell->contentView()->viewWithTag(tag));
            button->addTarget(this, [this, action](platform::Control& sender) { (this->*action)(sender); },
                              platform::TouchUpInside);
        };
        wire(TradsRecordCell::kVoidButton, &TradsView::cancelBtnPressed);
        wire(TradsRecordCell::kRefundButton, &TradsView::rejectBtnPressed);
        wire(TradsRecordCell::kQueryButton, &TradsView::queryBtnPressed);
        wire(TradsRecordCell::kReprintButton, &TradsView::reprintBtnPressed);
    }
    cell->setFrame(Rect(0, 0, table.bounds().width(), heightForRow(table, indexPath)));
    cell->bind(datas_[static_cast<size_t>(indexPath.row)], RecordActionRules::current());
    return cell;
}

void TradsView::willDisplayCell(platform::TableView&, platform::TableViewCell&, platform::IndexPath indexPath) {
    if (!datas_.empty() && indexPath.row == static_cast<int>(datas_.size()) - 1) loadData(true);
}

void TradsView::didSelectRow(platform::TableView& table, platform::IndexPath indexPath) {
    if (indexPath.row >= static_cast<int>(datas_.size())) return;
    for (auto& record : datas_) record.isSeclect = false;
    datas_[static_cast<size_t>(indexPath.row)].isSeclect = true;
    table.deselectRow(indexPath, true);
    table.reloadData();
}

// ---- pull-down header ----

void TradsView::scrollViewWillBeginDragging(platform::ScrollView&) {
    if (!isLoading_) isDragging_ = true;
}

void TradsView::scrollViewDidScroll(platform::ScrollView& scroll) {
    const double y = scroll.contentOffset().y;
    if (isLoading_) {
        scroll.contentInset.top = y > 0 ? 0 : std::min(-y, kPullDistance);
    } else if (isDragging_ && y < 0) {
        const bool past = y < -kPullDistance;
        refreshLabel_->setText(past ? "松开刷新" : "下拉刷新");
        refreshArrow_->setTransform(platform::AffineTransform::rotation(past ? M_PI : 0));
    }
}

void TradsView::scrollViewDidEndDragging(platform::ScrollView& scroll, bool) {
    if (isLoading_) return;
    isDragging_ = false;
    if (scroll.contentOffset().y <= -kPullDistance) startLoading();
}

void TradsView::startLoading() {
    if (isLoading_) return;
    isLoading_ = true;
    theTable_->contentInset.top = kPullDistance;
    refreshLabel_->setText("正在刷新");
    refreshArrow_->setHidden(true);
    refreshSpinner_->startAnimating();
    updateMoreCell();
    refresh();
    theTable_->setContentOffset({0, -kPullDistance});
}

void TradsView::stopLoading() {
    isLoading_ = false;
    theTable_->contentInset.top = 0;
    refreshArrow_->setTransform(platform::AffineTransform::identity());
    refreshLabel_->setText("下拉刷新");
    refreshArrow_->setHidden(false);
    refreshSpinner_->stopAnimating();
    if (theTable_->contentOffset().y < 0) theTable_->setContentOffset({0, 0});
}

// ---- row actions ----

std::optional<size_t> TradsView::rowOfButton(platform::View& button) const {
    for (platform::View* view = button.superview(); view; view = view->superview()) {
        auto cell = dynamic_cast<platform::TableViewCell*>(view);
        if (!cell) continue;
        auto indexPath = theTable_->indexPathForCell(cell);
        if (!indexPath || indexPath->row < 0 || indexPath->row >= static_cast<int>(datas_.size())) return std::nullopt;
        return static_cast<size_t>(indexPath->row);
    }
    return std::nullopt;
}

bool TradsView::selectRecordOf(platform::View& button, TradeAction action) {
    auto row = rowOfButton(button);
    if (!row) return false;
    selectTrace_ = datas_[*row];
    tradeAction_ = action;
    return true;
}

void TradsView::cancelBtnPressed(platform::View& button) {
    if (selectRecordOf(button, TradeAction::Void)) voidRefund_->openVoid(*selectTrace_);
}

void TradsView::rejectBtnPressed(platform::View& button) {
    if (selectRecordOf(button, TradeAction::Refund)) voidRefund_->openRefund(*selectTrace_);
}

void TradsView::startOrder(const TradsVoidRefund::Order& order) {
    std::shared_ptr<VOIDTrade> trade = order.refund ? std::static_pointer_cast<VOIDTrade>(RevokeTrade::make()) : VOIDTrade::make();
    trade->amount = order.amount;
    trade->oldRetriRefNum = order.oldRetriRefNum;
    trade->oldTrace = order.oldTrace;
    trade->businessCode = order.businessCode;
    answerPromptsOf(*trade);
    auto weak = weakThis();
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->showMessage(text);
    };
    auto ended = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->goResultView(result);
    };
    callbacks.success = ended;
    callbacks.failed = ended;
    if (!launch.start(trade, std::move(callbacks))) TradeScreenLog::log().log("void or refund not started: a trade runs");
}

void TradsView::queryBtnPressed(platform::View& button) {
    if (!selectRecordOf(button, TradeAction::Query)) return;
    auto query = TradsQueryReprint::queryFor(*selectTrace_);
    if (const auto* alert = std::get_if<std::string>(&query)) {
        ModalAlertView::showAlertWithTitle(*alert);
        return;
    }
    auto trade = std::get<std::shared_ptr<BaseQueryTrade>>(query);
    trade->networkDelegate = std::static_pointer_cast<NetworkDelegate>(weakThis().lock());
    auto weak = weakThis();
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->showMessage(text);
    };
    auto ended = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->goResultView(result);
    };
    callbacks.success = ended;
    callbacks.failed = ended;
    if (!launch.start(trade, std::move(callbacks))) ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
}

// A reprint ends without a result screen: success only takes the overlay away, a failure
// also says why.
void TradsView::reprintBtnPressed(platform::View& button) {
    if (!selectRecordOf(button, TradeAction::Reprint)) return;
    auto trade = PrintInfoTrade::make();
    trade->reprinterInfo = TradsQueryReprint::printInfoFor(*selectTrace_);
    trade->priterDelegate = std::static_pointer_cast<PrinterDelegate>(weakThis().lock());
    auto weak = weakThis();
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->showMessage(text);
    };
    callbacks.success = [weak](const TradeResult&) {
        if (auto self = weak.lock()) self->hideMessage();
    };
    callbacks.failed = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->hideMessage();
        ModalAlertView::showAlertWithTitle(result.resultDescription.value_or(kReprintFailedText));
    };
    if (!launch.start(trade, std::move(callbacks))) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    reprinterTrade_ = trade;
}

}  // namespace pos
