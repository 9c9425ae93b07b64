/*
 * Shows today's totals above a paged list of recent trades, and starts a void, refund, query or
 * reprint from a row. An appearance that needs fresh data, or the reload button, asks for the
 * totals first and then the list; drawing the last record asks for the next page. requesting_
 * covers a list request until its answer, isLoading_ the pull-down header's loading state, and
 * reloadPending_ a first page asked for while another was under way. Row buttons copy their
 * record, so later list changes do not reach the action. Answers and trade callbacks hold the
 * screen weakly.
 */
#include "ui/trade/TradsView.h"

#include <cmath>
#include <cstdio>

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

// These numbers overlap with RefreshTag and TradsRecordCell::Tag, so a tag has to be looked up
// from the view that holds it, as showHeader() does from titleView_, and not from the whole
// screen.
enum HeaderTag { kCountLabel = 10001, kSaleLabel, kVoidLabel, kRefundLabel };
enum RefreshTag { kRefreshLabel = 10001, kRefreshArrow, kRefreshSpinner };
constexpr int kMoreLabel = 10000;

const Color kGreyText = Color::white(102 / 255.0);
const Color kBorderGrey = Color::white(190 / 255.0);
const Color kBackground = Color::white(245 / 255.0);

// Zero padding keeps the text at eight digits: 2014, 5 and 6 give 20140506. Callers append a
// six-digit time to it, which needs that fixed width.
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

}  // namespace

std::shared_ptr<TradsView> TradsView::create() { return std::make_shared<TradsView>(); }

TradsView::TradsView() = default;
TradsView::~TradsView() = default;

// Network answers, main queue posts and trade callbacks capture this and lock it when they run,
// since the screen may be gone by then.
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
    // Either height leaves 65 points free below the table, which starts at 135: 568 - 135 - 368
    // and 480 - 135 - 280.
    buildTable(fourInch ? 368 : 280);
    // Has to exist before the screen appears, because viewWillAppear() and viewWillDisappear() use
    // it without a null test.
    voidRefund_ = std::make_unique<TradsVoidRefund>(*this);
    // The screen owns voidRefund_, so a strong pointer to the screen kept in this function would
    // form a cycle and neither would be freed.
    voidRefund_->setTradeStarter([weak = weakThis()](const TradsVoidRefund::Order& order) {
        if (auto self = weak.lock()) self->startOrder(order);
    });
    view()->addSubview(theTable_);
    // Called once the table is in place, so that views added by the base class lie over it.
    BaseTradeViewController::initView();
    // Needs theTable_, since the pull-down header becomes a subview of the table and scrolls with
    // it.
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
    // The three lines start at 33, 53 and 73, so the last ends at 93, inside the box height of
    // 100. They show zero totals until the first answer comes.
    for (const auto& [tag, text] : lines) {
        auto line = headerLabel(Rect(10, y, 276, 20), text, 14, kGreyText);
        line->setTag(tag);
        titleView_->addSubview(line);
        y += 20;
    }
    auto reload = platform::Button::withType(platform::ButtonType::Custom);
    reload->setFrame(Rect(236, 26, 45, 45));
    reload->setImage(platform::Image::named("trads_title_icon.png"));
    // Goes through showView() rather than straight to the list, so the totals are asked for again
    // as well.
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
    // The negative top places this view above the first row, out of sight until the list is pulled
    // down or startLoading() gives the table a top inset.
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
    // Paired with the call in viewWillDisappear(), so the keyboard is observed just while this
    // screen is showing.
    voidRefund_->observeKeyboard(true);
}

void TradsView::viewWillDisappear(bool animated) {
    voidRefund_->observeKeyboard(false);
    BaseTradeViewController::viewWillDisappear(animated);
}

void TradsView::viewDidAppear(bool animated) {
    BaseTradeViewController::viewDidAppear(animated);
    // takePage() clears the flag after any answer, failed or not, so coming back to the screen
    // keeps the list as it was unless the flag has been set again.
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
    // Progress texts can come from a thread other than the main one, and views may be changed only
    // on the main one, hence the post. hideMessage() shows tabView_ again in the same way.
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
    // The header covers a single day, both ends included: 20140506000000 to 20140506235959. The
    // list uses its own, longer window, so its record count need not match the header's.
    const std::string today = dayText(Algorithm::todayCalendar());
    // The answer's rows are not used here; TradsAnswer::header() reads just the count and the
    // model totals.
    MemberSystemManager::sharedInstance()->getTrads(
        1, kHeaderPageSize, today + "000000", today + "235959",
        [weak = weakThis(), overlay, then = std::move(then)](const std::string& status,
                                                              const std::optional<platform::Json>& answer) {
            // Hidden before the screen is looked up, so the overlay goes even if the screen no
            // longer exists.
            overlay->hide(true);
            auto self = weak.lock();
            // Success needs status "1" and a JSON object. Anything else, including a missing
            // answer, shows the failure texts.
            if (self && status == "1" && answer && answer->is_object()) self->showHeader(*answer);
            else if (self) self->showHeaderFailed();
            // Runs after a failure too, so the list is still loaded when the totals could not be
            // had. It also runs when the screen is gone, which is why showView() locks its own
            // weak pointer.
            if (then) then();
        });
}

void TradsView::showHeader(const platform::Json& answer) {
    const TradsAnswer::Header header = TradsAnswer::header(answer);
    auto set = [this](int tag, const std::string& text) {
        // The cast gives null when the tag is not found or is not a label, and the text is then
        // skipped.
        if (auto label = std::dynamic_pointer_cast<platform::Label>(titleView_->viewWithTag(tag))) label->setText(text);
    };
    set(kCountLabel, std::to_string(header.count));
    set(kSaleLabel, header.sale);
    set(kVoidLabel, header.voided);
    set(kRefundLabel, header.refund);
}

// The figures of an earlier answer would pass for today's: the failure is said instead.
void TradsView::showHeaderFailed() {
    auto set = [this](int tag, const std::string& text) {
        if (auto label = std::dynamic_pointer_cast<platform::Label>(titleView_->viewWithTag(tag))) label->setText(text);
    };
    set(kCountLabel, "-");
    set(kSaleLabel, kHeaderFailedText);
    set(kVoidLabel, kHeaderRetryText);
    set(kRefundLabel, "");
}

// ---- pages ----

void TradsView::loadData(bool more) {
    // willDisplayCell() calls this whenever the last record is drawn, so without this test each
    // scroll to the end of a complete list would send a request.
    if (more && !listing_.hasNextPage) return;
    // One request runs at a time, because the answers are merged in order into the one listing_. A
    // next page asked for meanwhile is dropped, as drawing the last record asks again; a first
    // page is remembered and sent by takePage().
    if (requesting_) {
        if (!more) reloadPending_ = true;
        return;
    }
    if (!more) {
        // A new window at every first page: today and the two days before it.
        window_.start = dayText(Algorithm::beforeTodayCalendar(2)) + "000000";
        window_.end = dayText(Algorithm::todayCalendar()) + "235959";
    }
    // listing_.page moves on only when a page's rows are taken in. If page 3 fails it stays at 2,
    // and the next try asks for page 3 again.
    sendPage(more ? listing_.page + 1 : 1, more);
}

void TradsView::sendPage(int page, bool more) {
    // Set before the call, so that an answer arriving at once clears the flag instead of being
    // overwritten by it.
    requesting_ = true;
    MemberSystemManager::sharedInstance()->getTrads(
        page, kPageSize, window_.start, window_.end,
        [weak = weakThis(), page, more](const std::string& status, const std::optional<platform::Json>& answer) {
            if (auto self = weak.lock()) self->takePage(page, more, status, answer);
        });
}

void TradsView::takePage(int requested, bool more, const std::string& status, const std::optional<platform::Json>& answer) {
    requesting_ = false;
    // Judged anew for each answer. A failed page leaves listing_ untouched: the rows already shown
    // stay, and the row below them tells of the failure.
    pageFailed_ = !(status == "1" && answer && answer->is_object());
    if (!pageFailed_) TradsAnswer::takePage(listing_, requested, more, *answer);
    // Until this block runs, requesting_ is already false while isLoading_ may still be true.
    // showView() tests isLoading_ to cover that gap.
    platform::DispatchQueue::main()->async([weak = weakThis()] {
        auto self = weak.lock();
        if (!self) return;
        // Has to come before updateMoreCell(), which leaves the row's text empty while isLoading_
        // is set.
        self->stopLoading();
        self->isNeedRefresh = false;
        self->theTable_->reloadData();
        self->updateMoreCell();
        if (self->reloadPending_) {
            // Cleared before the call because loadData() may set it again: the table reload can
            // draw the last record and so send a next page, and the first page then has to wait
            // once more. Clearing it afterwards would lose that request.
            self->reloadPending_ = false;
            self->loadData(false);
        }
    });
}

// ---- list ----

int TradsView::numberOfRows(platform::TableView&, int) { return static_cast<int>(listing_.records.size()) + 1; }

double TradsView::heightForRow(platform::TableView&, platform::IndexPath indexPath) {
    // Any row past the records is the extra one that numberOfRows() adds. With no records it is
    // row 0, so the table still has a place for its count or failure text.
    if (indexPath.row >= static_cast<int>(listing_.records.size())) return 44;
    return TradsRecordCell::heightFor(listing_.records[static_cast<size_t>(indexPath.row)], RecordActionRules::current());
}

std::shared_ptr<platform::TableViewCell> TradsView::moreCell() {
    // One cell is made and kept, outside the table's reuse, so updateMoreCell() can change its
    // text whether or not the row is on screen.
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
    // Goes through moreCell(), which makes the cell when needed, so this may be called before the
    // table has asked for the row.
    auto label = std::dynamic_pointer_cast<platform::Label>(moreCell()->contentView()->viewWithTag(kMoreLabel));
    // The row says what the list's state is now, never what an earlier page left there.
    if (pageFailed_ && !isLoading_) label->setText(kListFailedText);
    else if (!isLoading_ && !listing_.hasNextPage) label->setText("共 " + std::to_string(listing_.records.size()) + " 条");
    else label->setText("");  // loading, or more may follow: no count yet
}

std::shared_ptr<platform::TableViewCell> TradsView::cellForRow(platform::TableView& table, platform::IndexPath indexPath) {
    if (indexPath.row >= static_cast<int>(listing_.records.size())) {
        updateMoreCell();
        return moreCell();
    }
    auto cell = std::dynamic_pointer_cast<TradsRecordCell>(table.dequeueReusableCell(TradsRecordCell::kReuseIdentifier));
    // Actions are added only to a new cell; a reused one still has them, and adding them again
    // would run each action more than once per press. They need no row number, as the row is
    // looked up when the button is pressed.
    if (!cell) {
        cell = TradsRecordCell::create();
        auto wire = [this, &cell](int tag, void (TradsView::*action)(platform::View&)) {
            auto button = std::dynamic_pointer_cast<platform::Control>(cell->contentView()->viewWithTag(tag));
            // The stored handler copies the action. The reference to cell is used only while
            // wiring, so it does not outlive this call.
            button->addTarget(this, [this, action](platform::Control& sender) { (this->*action)(sender); },
                              platform::TouchUpInside);
        };
        wire(TradsRecordCell::kVoidButton, &TradsView::cancelBtnPressed);
        wire(TradsRecordCell::kRefundButton, &TradsView::rejectBtnPressed);
        wire(TradsRecordCell::kQueryButton, &TradsView::queryBtnPressed);
        wire(TradsRecordCell::kReprintButton, &TradsView::reprintBtnPressed);
    }
    // Comes before bind(), which lays the row out from the cell's frame width.
    cell->setFrame(Rect(0, 0, table.bounds().width(), heightForRow(table, indexPath)));
    cell->bind(listing_.records[static_cast<size_t>(indexPath.row)], RecordActionRules::current());
    return cell;
}

void TradsView::willDisplayCell(platform::TableView&, platform::TableViewCell&, platform::IndexPath indexPath) {
    // The last record triggers the next page, not the extra row below it: with 10 records that is
    // row 9. loadData() turns the call down when there is no next page or a request is running.
    if (!listing_.records.empty() && indexPath.row == static_cast<int>(listing_.records.size()) - 1) loadData(true);
}

void TradsView::didSelectRow(platform::TableView& table, platform::IndexPath indexPath) {
    if (indexPath.row >= static_cast<int>(listing_.records.size())) return;
    // Clearing all marks first keeps at most one row expanded. Tapping the expanded row marks it
    // again, so it stays open.
    for (auto& record : listing_.records) record.isSeclect = false;
    listing_.records[static_cast<size_t>(indexPath.row)].isSeclect = true;
    table.deselectRow(indexPath, true);
    // The row heights and visible buttons depend on the mark just changed, so the table has to ask
    // for them again.
    table.reloadData();
}

// ---- pull-down header ----

void TradsView::scrollViewWillBeginDragging(platform::ScrollView&) {
    // A drag begun while loading is not tracked, so it does not change the header's text or arrow.
    if (!isLoading_) isDragging_ = true;
}

void TradsView::scrollViewDidScroll(platform::ScrollView& scroll) {
    const double y = scroll.contentOffset().y;
    if (isLoading_) {
        // While loading, the inset follows the scroll position so that the header can be scrolled
        // away: an offset of -30 gives an inset of 30, larger pulls stop at kPullDistance, and a
        // positive offset gives 0.
        scroll.contentInset.top = y > 0 ? 0 : std::min(-y, kPullDistance);
    } else if (isDragging_ && y < 0) {
        const bool past = y < -kPullDistance;
        refreshLabel_->setText(past ? "松开刷新" : "下拉刷新");
        // Half a turn points the arrow the other way once the pull is long enough; pulling back
        // sets it to 0 again before release.
        refreshArrow_->setTransform(platform::AffineTransform::rotation(past ? M_PI : 0));
    }
}

void TradsView::scrollViewDidEndDragging(platform::ScrollView& scroll, bool) {
    if (isLoading_) return;
    isDragging_ = false;
    // The offset is negative while the list is pulled down, so a long enough pull is at or below
    // -kPullDistance. A shorter one starts nothing.
    if (scroll.contentOffset().y <= -kPullDistance) startLoading();
}

void TradsView::startLoading() {
    // Both showView() and the end of a drag come here, and a second start during a load does
    // nothing.
    if (isLoading_) return;
    // Set before updateMoreCell(), which then blanks the last row instead of leaving an earlier
    // count or failure text there.
    isLoading_ = true;
    // The inset holds the pull-down header in view while the load runs; stopLoading() takes it
    // back.
    theTable_->contentInset.top = kPullDistance;
    refreshLabel_->setText("正在刷新");
    refreshArrow_->setHidden(true);
    refreshSpinner_->startAnimating();
    updateMoreCell();
    refresh();
    theTable_->setContentOffset({0, -kPullDistance});
}

void TradsView::stopLoading() {
    // This also runs after a next page, for which startLoading() was not called, so each step only
    // restores the resting state and may be repeated.
    isLoading_ = false;
    theTable_->contentInset.top = 0;
    refreshArrow_->setTransform(platform::AffineTransform::identity());
    refreshLabel_->setText("下拉刷新");
    refreshArrow_->setHidden(false);
    refreshSpinner_->stopAnimating();
    // Only a list still pulled down past its top is moved back. One scrolled further down keeps
    // its place.
    if (theTable_->contentOffset().y < 0) theTable_->setContentOffset({0, 0});
}

// ---- row actions ----

std::optional<size_t> TradsView::rowOfButton(platform::View& button) const {
    // Climbs from the button to the nearest table cell, so it does not depend on how many views
    // lie between them.
    for (platform::View* view = button.superview(); view; view = view->superview()) {
        auto cell = dynamic_cast<platform::TableViewCell*>(view);
        if (!cell) continue;
        auto indexPath = theTable_->indexPathForCell(cell);
        // The table may no longer hold the cell, or the list may have become shorter since it was
        // drawn. The press then has no row and is ignored.
        if (!indexPath || indexPath->row < 0 || indexPath->row >= static_cast<int>(listing_.records.size())) return std::nullopt;
        return static_cast<size_t>(indexPath->row);
    }
    return std::nullopt;
}

bool TradsView::selectRecordOf(platform::View& button, TradeAction action) {
    auto row = rowOfButton(button);
    if (!row) return false;
    // A copy, not a reference: a reload can clear listing_ while the void or refund is still being
    // filled in.
    selectTrace_ = listing_.records[*row];
    tradeAction_ = action;
    return true;
}

void TradsView::cancelBtnPressed(platform::View& button) {
    // This only opens the void. The trade itself starts later, when voidRefund_ hands a finished
    // order to startOrder().
    if (selectRecordOf(button, TradeAction::Void)) voidRefund_->openVoid(*selectTrace_);
}

void TradsView::rejectBtnPressed(platform::View& button) {
    if (selectRecordOf(button, TradeAction::Refund)) voidRefund_->openRefund(*selectTrace_);
}

void TradsView::startOrder(const TradsVoidRefund::Order& order) {
    // The cast gives both branches one type. A refund is handled as a VOIDTrade from here on,
    // since it is filled with the same four fields.
    std::shared_ptr<VOIDTrade> trade = order.refund ? std::static_pointer_cast<VOIDTrade>(RevokeTrade::make()) : VOIDTrade::make();
    trade->amount = order.amount;
    trade->oldRetriRefNum = order.oldRetriRefNum;
    trade->oldTrace = order.oldTrace;
    trade->businessCode = order.businessCode;
    // Set before the launch, so that the trade's first prompt already finds this screen.
    answerPromptsOf(*trade);
    auto weak = weakThis();
    TradeLaunch::Callbacks callbacks;
    callbacks.progress = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->showMessage(text);
    };
    // Success and failure share one handler, as the result screen shows either.
    auto ended = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->goResultView(result);
    };
    callbacks.success = ended;
    callbacks.failed = ended;
    // The launch is refused while another trade runs, so a second order does not start beside it.
    if (!launch.start(trade, std::move(callbacks))) TradeScreenLog::log().log("void or refund not started: a trade runs");
}

void TradsView::queryBtnPressed(platform::View& button) {
    if (!selectRecordOf(button, TradeAction::Query)) return;
    auto query = TradsQueryReprint::queryFor(*selectTrace_);
    // A text means the record cannot be queried: it is shown and no trade is launched. Past this
    // test the variant holds a trade, so the std::get below cannot throw.
    if (const auto* alert = std::get_if<std::string>(&query)) {
        ModalAlertView::showAlertWithTitle(*alert);
        return;
    }
    auto trade = std::get<std::shared_ptr<BaseQueryTrade>>(query);
    // A query gets just this delegate here, not the full set that answerPromptsOf() gives a void
    // or refund.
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

// A reprint ends without a result screen: the overlay goes, and a short prompt says the slip
// has come out of the reader (the phone shows no other sign of it) or why it has not.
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
        // Only the overlay needs the screen. The prompt stands outside the test, so the user hears
        // of the printed slip even after leaving it.
        if (auto self = weak.lock()) self->hideMessage();
        ProgressOverlayCustom::prompt(kReprintedText);
    };
    callbacks.failed = [weak](const TradeResult& result) {
        if (auto self = weak.lock()) self->hideMessage();
        // The trade's own description is preferred; the fixed text is used when the result carries
        // none.
        ModalAlertView::showAlertWithTitle(result.resultDescription.value_or(kReprintFailedText));
    };
    if (!launch.start(trade, std::move(callbacks))) {
        ProgressOverlayCustom::prompt(TradeLaunch::kBusyText);
        return;
    }
    // Reached only after an accepted launch, so a refused press does not replace the reprint kept
    // from before.
    reprinterTrade_ = trade;
}

}  // namespace pos
