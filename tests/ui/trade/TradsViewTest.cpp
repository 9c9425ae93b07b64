// test-shards: 3
// The trade records tab against the emulated member system: today's totals in the header,
// rows with their expanded actions, paging to the end of the list, one page request at a
// time, a fresh three-day window at every first page, and the pull-down reload.
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/Clock.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/ui/trade/support/TradsFixture.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/TradsRecordCell.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ProgressOverlay.h"
#include "ui/widgets/StrikeThroughLabel.h"

using pos::TradsRecordCell;
using pos::TradsView;
using platform::Json;

namespace {

class TradsViewTest : public test::TradsFixture {
protected:
    std::shared_ptr<TradsRecordCell> cellAt(int row) {
        screen->table()->scrollToRow({0, row}, platform::TableViewScrollPosition::Top, false);
        screen->table()->layoutIfNeeded();
        return std::dynamic_pointer_cast<TradsRecordCell>(screen->table()->cellForRow({0, row}));
    }
    bool shown(TradsRecordCell& cell, int tag) {
        auto view = cell.contentView()->viewWithTag(tag);
        return view && !view->isHidden();
    }
    std::string moreText() {
        settle();
        int moreRow = static_cast<int>(screen->datas().size());
        screen->table()->scrollToRow({0, moreRow}, platform::TableViewScrollPosition::Bottom, false);
        screen->table()->layoutIfNeeded();
        auto more = screen->table()->cellForRow({0, static_cast<int>(screen->datas().size())});
        return more ? labelText(*more, 10000) : "(not on screen)";
    }
};

}  // namespace

TEST_F(TradsViewTest, HeaderShowsTodaysTotalsInExactCentsAndTheOverlayHidesWhenTheyArrive) {
    show();
    auto title = screen->titleView();
    ASSERT_TRUE(waitFor([&] { return labelText(*title, 10002) != "消费 : 0 笔,共 0.00 元"; }));
    // 999999.99 + 12.00 + 20.50 + 6.00: a single-precision float would show 1000038.50.
    EXPECT_EQ(labelText(*title, 10002), "消费 : 4 笔,共 1000038.49 元");
    EXPECT_EQ(labelText(*title, 10003), "消费撤销 : 1 笔,共 20.50 元");
    EXPECT_EQ(labelText(*title, 10004), "退货 : 1 笔,共 5.00 元");
    EXPECT_EQ(labelText(*title, 10001), "10");
    EXPECT_TRUE(waitFor([&] {
        auto hud = pos::ProgressOverlay::HUDForView(screen->view());
        return !hud || !hud->isShowing();
    }));
    EXPECT_TRUE(waitFor([&] { return screen->datas().size() == 10 && !screen->isNeedRefresh; }));
    EXPECT_TRUE(platform::UIDriver::renderToPNG("trads_list.png", window));
}

TEST_F(TradsViewTest, RowsShowTheirRecordAndExpandToTheActionsTheRulesAllow) {
    showLoaded();
    const auto& datas = screen->datas();
    ASSERT_EQ(datas[0].transNo, "000024");

    auto sale = cellAt(0);
    ASSERT_TRUE(sale);
    EXPECT_EQ(labelText(*sale, TradsRecordCell::kAmount), "￥ 12.00");
    EXPECT_EQ(labelText(*sale, TradsRecordCell::kYear), dayBefore(0, "yyyy"));
    EXPECT_EQ(labelText(*sale, TradsRecordCell::kMonthDay), dayBefore(0, "MM-dd"));
    EXPECT_EQ(labelText(*sale, TradsRecordCell::kType), "消费");
    EXPECT_FALSE(shown(*sale, TradsRecordCell::kVoidButton));
    EXPECT_FALSE(shown(*sale, TradsRecordCell::kTrace));
    EXPECT_EQ(screen->table()->rectForRow({0, 0}).height(), 60);
    // The timeline's dot sits on the line 10 points below mid-height, clear of the date.
    auto dot = sale->contentView()->viewWithTag(TradsRecordCell::kDot);
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->frame(), platform::Rect(20, 40, 6, 6));
    // The date stands beside the icon, left of the panel, each text whole in its line: nothing
    // draws over it.
    const auto frameOf = [&](int tag) { return sale->contentView()->viewWithTag(tag)->frame(); };
    for (int tag : {TradsRecordCell::kYear, TradsRecordCell::kMonthDay}) {
        SCOPED_TRACE(tag);
        const platform::Rect date = frameOf(tag);
        EXPECT_FALSE(dot->frame().intersects(date));
        EXPECT_FALSE(frameOf(TradsRecordCell::kIcon).intersects(date));
        EXPECT_FALSE(frameOf(TradsRecordCell::kLine).intersects(date));
        EXPECT_FALSE(frameOf(TradsRecordCell::kPanel).intersects(date));
        EXPECT_GE(date.minX(), frameOf(TradsRecordCell::kIcon).maxX());
        const auto label = std::dynamic_pointer_cast<platform::Label>(sale->contentView()->viewWithTag(tag));
        const platform::Size text = platform::TextLayout::sizeOfLine(label->text(), label->font());
        EXPECT_LE(text.width, date.width()) << label->text();
        EXPECT_LE(text.height, date.height()) << label->text();
    }
    EXPECT_FALSE(frameOf(TradsRecordCell::kYear).intersects(frameOf(TradsRecordCell::kMonthDay)));
    for (int tag : {TradsRecordCell::kAmount, TradsRecordCell::kCard, TradsRecordCell::kTime, TradsRecordCell::kType})
        EXPECT_TRUE(frameOf(TradsRecordCell::kPanel).contains(frameOf(tag))) << tag;

    screen->table()->userSelectRow({0, 0});
    sale = cellAt(0);
    EXPECT_TRUE(datas[0].isSeclect);
    EXPECT_EQ(screen->table()->rectForRow({0, 0}).height(), 105);
    EXPECT_EQ(labelText(*sale, TradsRecordCell::kTrace), "流水号:24");
    for (int tag : {TradsRecordCell::kVoidButton, TradsRecordCell::kRefundButton, TradsRecordCell::kReprintButton}) {
        EXPECT_TRUE(shown(*sale, tag)) << tag;
    }
    EXPECT_FALSE(shown(*sale, TradsRecordCell::kQueryButton));

    // Selecting another row collapses the first: one expanded row at most.
    screen->table()->userSelectRow({0, 3});
    EXPECT_FALSE(datas[0].isSeclect);
    EXPECT_TRUE(datas[3].isSeclect);
    EXPECT_EQ(std::count_if(datas.begin(), datas.end(), [](const auto& r) { return r.isSeclect; }), 1);

    // A voided sale (state "20") and a failed one (state "10") are struck through.
    struct Case {
        int row;
        bool struck;
        const char* type;
    };
    for (const Case& c : {Case{0, false, "消费"}, Case{3, true, "消费"}, Case{5, true, "消费失败/已冲正"},
                          Case{8, false, "话费充值/待冲正"}}) {
        auto cell = cellAt(c.row);
        auto amount = std::dynamic_pointer_cast<pos::StrikeThroughLabel>(cell->contentView()->viewWithTag(TradsRecordCell::kAmount));
        ASSERT_TRUE(amount);
        EXPECT_EQ(amount->strikeThroughEnabled(), c.struck) << c.row;
        EXPECT_EQ(labelText(*cell, TradsRecordCell::kType), c.type) << c.row;
    }
    // A repayment has its service-target line and is taller.
    auto repayment = cellAt(7);
    EXPECT_EQ(labelText(*repayment, TradsRecordCell::kServiceTarget), "信用卡卡号:622588******1111");
    EXPECT_EQ(screen->table()->rectForRow({0, 7}).height(), 75);
    screen->table()->userSelectRow({0, 7});
    EXPECT_TRUE(shown(*cellAt(7), TradsRecordCell::kQueryButton));
    EXPECT_TRUE(platform::UIDriver::renderToPNG("trads_expanded.png", window));
}

TEST_F(TradsViewTest, ARowWithShortOrMissingFieldsIsShownAsFarAsItGoes) {
    ASSERT_TRUE(server->addRecord(kOperator, Json{{"transNo", "000040"}, {"transDate", "20"}}));
    showLoaded();
    ASSERT_EQ(screen->datas()[0].transNo, "000040");
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(labelText(*cell, TradsRecordCell::kYear), "20");
    EXPECT_EQ(labelText(*cell, TradsRecordCell::kMonthDay), "");
    EXPECT_EQ(labelText(*cell, TradsRecordCell::kAmount), "￥ 0.00");
    EXPECT_EQ(labelText(*cell, TradsRecordCell::kType), "");
    screen->table()->userSelectRow({0, 0});
    EXPECT_EQ(screen->table()->rectForRow({0, 0}).height(), 75);  // expanded, no action allowed

    // A row of the second page, where the fixture's rows continue after the short one.
    scrollToLastRecord();
    ASSERT_TRUE(waitFor([&] { return screen->datas().size() >= 20; }));
    auto older = std::find_if(screen->datas().begin(), screen->datas().end(), [](const auto& r) { return r.transNo == "000007"; });
    ASSERT_NE(older, screen->datas().end());
    EXPECT_EQ(older->transType, "消费");
    EXPECT_EQ(older->amount, "9.90");
}

TEST_F(TradsViewTest, ScrollingToTheLastRowLoadsPagesUntilAnEmptyOne) {
    showLoaded();
    EXPECT_TRUE(screen->hasNextPage());  // 22 trades, 10 a page
    scrollToLastRecord();
    ASSERT_TRUE(waitFor([&] { return screen->datas().size() == 20; }));
    EXPECT_EQ(screen->page(), 2);
    EXPECT_EQ(moreText(), "");  // more may follow: no count yet
    scrollToLastRecord();
    ASSERT_TRUE(waitFor([&] { return screen->datas().size() == 22; }));
    EXPECT_EQ(screen->page(), 3);
    EXPECT_TRUE(screen->hasNextPage());
    scrollToLastRecord();
    ASSERT_TRUE(waitFor([&] { return !screen->hasNextPage(); }));
    settle();
    EXPECT_EQ(screen->datas().size(), 22u);
    EXPECT_EQ(screen->page(), 3);
    EXPECT_EQ(moreText(), "共 22 条");

    // Each page was asked for once, in order; nothing more once the list has ended.
    scrollToLastRecord();
    settle();
    std::vector<int> pages;
    for (const auto& parms : pageRequests()) pages.push_back(parms["start"].get<int>());
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TradsViewTest, ShortListEndsOnTheFirstPage) {
    // Only today's ten rows remain in the window once the older ones move out of it.
    for (const char* trace : {"000014", "000013", "000012", "000011", "000010", "000009", "000008", "000007", "000006",
                              "000005", "000004", "000003"}) {
        ASSERT_TRUE(server->changeRecord(kOperator, trace, Json{{"daysAgo", 5}}));
    }
    showLoaded();
    EXPECT_FALSE(screen->hasNextPage());
    scrollToLastRecord();
    settle();
    EXPECT_EQ(moreText(), "共 10 条");
    EXPECT_EQ(pageRequests().size(), 1u);
}

TEST_F(TradsViewTest, OnePageRequestAtATime) {
    showLoaded();
    server->clearReceived();
    server->setScript(sim::MemberServer::Script::Delay, 2);
    screen->loadData(true);
    screen->loadData(true);
    screen->loadData(false);  // a reload asked for meanwhile waits for the page under way
    EXPECT_TRUE(screen->isRequesting());
    ASSERT_TRUE(waitFor([&] { return pageRequests().size() == 2 && !screen->isRequesting(); }));
    settle();
    auto pages = pageRequests();
    EXPECT_EQ(pages[0]["start"], 2);
    EXPECT_EQ(pages[1]["start"], 1);
    EXPECT_EQ(screen->datas().size(), 10u);
}

TEST_F(TradsViewTest, EveryFirstPageTakesAFreshWindowFromCalendarDays) {
    showLoaded();
    ASSERT_TRUE(waitForOverlaysGone());  // the pull below is a touch
    auto first = pageRequests().back();
    EXPECT_EQ(first["startdate"], dayBefore(2) + "000000");
    EXPECT_EQ(first["enddate"], dayBefore(0) + "235959");

    // Today becomes 1 March 2027: two days back crosses into February.
    platform::DateComponents march;
    march.year = 2027;
    march.month = 3;
    march.day = 1;
    march.hour = 12;
    double shift = platform::Date::fromComponents(march)->timeIntervalSince1970() - platform::Date::now().timeIntervalSince1970();
    platform::Clock::setWallOffset(std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(shift)));
    server->clearReceived();
    platform::UIDriver::pullTable(screen->table(), 80);
    ASSERT_TRUE(waitFor([&] { return !pageRequests().empty() && !screen->isLoading(); }));
    auto reload = pageRequests().back();
    EXPECT_EQ(reload["start"], 1);
    EXPECT_EQ(reload["startdate"], "20270227000000");
    EXPECT_EQ(reload["enddate"], "20270301235959");
}

TEST_F(TradsViewTest, PullingDownPastFiftyPointsReloadsTheFirstPage) {
    showLoaded();
    ASSERT_TRUE(waitForOverlaysGone());  // the pulls below are touches
    scrollToLastRecord();
    ASSERT_TRUE(waitFor([&] { return screen->datas().size() == 20; }));
    screen->table()->setContentOffset({0, 0});
    server->clearReceived();

    platform::UIDriver::pullTable(screen->table(), 30);  // not far enough
    settle();
    EXPECT_TRUE(pageRequests().empty());

    ASSERT_TRUE(server->addSale(kOperator, {"000050", "261212000050", "3.00"}));
    platform::UIDriver::pullTable(screen->table(), 80);
    ASSERT_TRUE(waitFor([&] { return screen->datas().size() == 10 && !screen->isLoading(); }));
    EXPECT_EQ(screen->datas()[0].transNo, "000050");
    EXPECT_EQ(screen->page(), 1);
    EXPECT_EQ(screen->table()->contentInset.top, 0);
    auto refreshLabel = std::dynamic_pointer_cast<platform::Label>(platform::UIDriver::find(
        [](platform::View& v) { return v.tag() == 10001 && v.className() == "Label"; }, screen->table().get()));
    ASSERT_TRUE(refreshLabel);
    EXPECT_EQ(refreshLabel->text(), "下拉刷新");
}

// The header's reload button reloads the list as well, asked after the header's answer: a
// trade the header counts is in the list. The header asks for the smallest page, as its
// answer carries the day's count and totals whatever the size.
TEST_F(TradsViewTest, TheHeaderButtonReloadsTheHeaderAndTheList) {
    showLoaded();
    ASSERT_TRUE(waitForOverlaysGone());
    ASSERT_TRUE(waitFor([&] { return labelText(*screen->titleView(), 10001) == "10"; }));
    server->clearReceived();
    ASSERT_TRUE(server->addSale(kOperator, {"000050", "261212000050", "3.00"}));
    auto button = platform::UIDriver::find([](platform::View& v) { return v.className() == "Button"; },
                                           screen->titleView().get());
    ASSERT_TRUE(button);
    ASSERT_TRUE(platform::UIDriver::tap(button));
    ASSERT_TRUE(waitFor([&] { return !screen->datas().empty() && screen->datas()[0].transNo == "000050"; }));
    EXPECT_EQ(labelText(*screen->titleView(), 10001), "11");
    ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }));
    const std::string today = platform::Date::now().format("yyyyMMdd") + "000000";
    size_t headerRequests = 0;
    for (const auto& r : server->received()) {
        if (r.path != "/tally/tallyQuery.service" || !r.parms || (*r.parms)["startdate"] != today) continue;
        ++headerRequests;
        EXPECT_EQ((*r.parms)["limit"], TradsView::kHeaderPageSize);
    }
    EXPECT_EQ(headerRequests, 1u);
}

// A trade booked while the list is paged through pushes the older rows down a place: the next
// pages list each of them once.
TEST_F(TradsViewTest, ATradeBookedBetweenPagesRepeatsNoRow) {
    showLoaded();
    ASSERT_TRUE(server->addSale(kOperator, {"000050", "261212000050", "3.00"}));
    while (screen->hasNextPage()) {
        const size_t before = pageRequests().size();
        scrollToLastRecord();
        ASSERT_TRUE(waitFor([&] { return pageRequests().size() > before && !screen->isRequesting(); }));
        settle();
    }
    std::set<std::string> traces;
    for (const auto& record : screen->datas()) EXPECT_TRUE(traces.insert(record.transNo).second) << record.transNo;
    EXPECT_EQ(screen->datas().size(), 22u);  // the list as it was when its first page came
}

// Leaving the tab and coming back while its first page is still out: the header is answered
// at once, the page (made before a trade was booked) only afterwards. The list is asked again
// once that page is in, so it holds the trade the header counts.
TEST_F(TradsViewTest, ShowingTheTabAgainWhileAPageLoadsReloadsTheListAfterIt) {
    server->setScript(sim::MemberServer::Script::HoldPages);
    show();
    ASSERT_TRUE(waitFor([&] { return server->heldPages() == 1; }));
    ASSERT_TRUE(screen->isLoading());
    ASSERT_TRUE(server->addSale(kOperator, {"000050", "261212000050", "3.00"}));

    screen->beginAppearanceTransition(false, false);
    screen->endAppearanceTransition();
    screen->isNeedRefresh = true;
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    ASSERT_TRUE(waitFor([&] { return labelText(*screen->titleView(), 10001) == "11"; }));
    EXPECT_EQ(pageRequests().size(), 1u);

    server->setScript(sim::MemberServer::Script::Normal);  // lets the held page go
    ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }));
    EXPECT_TRUE(screen->isRequesting()) << "the list is asked again as the first page is taken";
    ASSERT_TRUE(waitFor([&] { return !screen->isRequesting(); }));
    settle();
    EXPECT_EQ(pageRequests().size(), 2u);
    ASSERT_EQ(screen->datas().size(), 10u);
    EXPECT_EQ(screen->datas()[0].transNo, "000050");
}

TEST_F(TradsViewTest, FailedListRequestLeavesTheListAndReturnsTheHeaderToRest) {
    showLoaded();
    server->setScript(sim::MemberServer::Script::Status500);
    screen->startLoading();
    ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }));
    EXPECT_EQ(screen->datas().size(), 10u);
    EXPECT_TRUE(screen->hasNextPage());
}

// A next page asked straight from the list (no pull, so no "loading" in between) that comes
// after a failed one takes the failure's words off the last row.
TEST_F(TradsViewTest, ANextPageAfterAFailedOneTakesTheFailureOffTheLastRow) {
    showLoaded();
    ASSERT_TRUE(waitFor([&] { return !screen->isRequesting() && !screen->isLoading(); }));
    server->setScript(sim::MemberServer::Script::Status500);
    scrollToLastRecord();
    ASSERT_TRUE(waitFor([&] { return !screen->isRequesting() && screen->pageFailed(); }));
    EXPECT_EQ(moreText(), TradsView::kListFailedText);

    server->setScript(sim::MemberServer::Script::Normal);
    ASSERT_TRUE(waitFor([&] { return !screen->isRequesting(); }));
    scrollToLastRecord();
    ASSERT_TRUE(waitFor([&] { return screen->datas().size() == 20 && !screen->pageFailed(); }));
    EXPECT_EQ(moreText(), "") << "more may follow: no count yet";
}

TEST_F(TradsViewTest, AMemberSystemThatFailsIsSaidInPlaceOfTheFiguresAndTheButtonAsksAgain) {
    for (auto script : {sim::MemberServer::Script::Status500, sim::MemberServer::Script::EmptyBody,
                        sim::MemberServer::Script::BareNumber}) {
        SCOPED_TRACE(static_cast<int>(script));
        showLoaded();
        ASSERT_TRUE(waitFor([&] { return labelText(*screen->titleView(), 10001) == "10"; }));
        ASSERT_TRUE(waitFor([&] { return !screen->isRequesting() && !screen->isLoading(); }));
        ASSERT_TRUE(waitForOverlaysGone());  // a fading overlay takes the tap
        server->setScript(script);
        auto button = platform::UIDriver::find([](platform::View& v) { return v.className() == "Button"; },
                                               screen->titleView().get());
        ASSERT_TRUE(button);
        ASSERT_TRUE(platform::UIDriver::tap(button));
        ASSERT_TRUE(waitFor([&] { return labelText(*screen->titleView(), 10002) == TradsView::kHeaderFailedText; }));
        EXPECT_EQ(labelText(*screen->titleView(), 10003), TradsView::kHeaderRetryText);
        EXPECT_EQ(labelText(*screen->titleView(), 10001), "-");
        ASSERT_TRUE(waitFor([&] { return !screen->isLoading() && screen->pageFailed(); }));
        EXPECT_EQ(moreText(), TradsView::kListFailedText);

        // A refresh is taken once the failed round has ended; a tap while a request is still out
        // (as a loaded machine may leave it) would ask nothing.
        ASSERT_TRUE(waitFor([&] { return !screen->isRequesting() && !screen->isLoading(); }));
        ASSERT_TRUE(waitForOverlaysGone());
        server->setScript(sim::MemberServer::Script::Normal);
        ASSERT_TRUE(platform::UIDriver::tap(button));
        ASSERT_TRUE(waitFor([&] { return labelText(*screen->titleView(), 10001) == "10"; }));
        EXPECT_EQ(labelText(*screen->titleView(), 10002), "消费 : 4 笔,共 1000038.49 元");
        ASSERT_TRUE(waitFor([&] { return !screen->isLoading() && !screen->pageFailed(); }));
        EXPECT_NE(moreText(), TradsView::kListFailedText);
    }
}

TEST_F(TradsViewTest, AQueryWhileATradeRunsStartsNothing) {
    showLoaded();
    ASSERT_TRUE(waitForOverlaysGone());
    screen->table()->userSelectRow({0, 7});  // repayment: query allowed
    auto cell = cellAt(7);
    auto otherRoad = pos::ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    ASSERT_TRUE(platform::UIDriver::tap(cell->contentView()->viewWithTag(TradsRecordCell::kQueryButton)));
    settle();
    EXPECT_EQ(screen->runningTrade(), nullptr);
    EXPECT_EQ(screen->tradeAction(), TradsView::TradeAction::Query);
    EXPECT_EQ(screen->selectTrace()->transNo, "000017");
}
