// The recent transfers list without peers: rows read from the transfer records in their stored
// order, each kind in its own cell (an unknown kind in the cell without a payee card), amounts
// turned from cents into yuan, a query tapped while another trade holds the app starting
// nothing, and records that cannot be read said so rather than shown as none.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobleData.h"
#include "platform/foundation/Json.h"
#include "tests/support/TransferRecordsHold.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "trade/engine/ReaderHold.h"
#include "trade/services/TransferRecordStore.h"
#include "ui/trade/transfer/IDHistoryTableViewController.h"
#include "ui/trade/transfer/TransferRecordsView.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"

using namespace pos;
using platform::UIDriver;

namespace {

// Feeds the list from records written straight to the store, so no reader or host takes part. Each
// test starts with no records file and writes what it needs before it makes its screen.
class TransferRecordsListTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        std::error_code ignored;
        // The error code takes the case of no file yet, so the first test to run is not failed by
        // it.
        std::filesystem::remove(TransferRecordStore::databasePath(), ignored);
    }
    // The amount is passed as the store keeps it, twelve digits of cents.
    static void write(const std::string& type, const std::string& trace, const std::string& cents) {
        platform::Json request = {{"trace", trace},
                                  {"trans_type", type},
                                  {"pan", "6222021234567890128"},
                                  {"holder_id", "110101199003070011"},
                                  {"holder_name", "张三"},
                                  {"telephone", "13800138000"},
                                  {"amount", cents},
                                  {"pos_date", "20261213"},
                                  {"pos_time", "101010"}};
        // The two known kinds differ in one extra value: 914 carries the payee's card, 923 a
        // remark in `order_number`. Any other type gets neither, which is the record the list has
        // to show as unknown.
        if (type == "914") request["account2"] = "6222021234567890151";
        if (type == "923") request["order_number"] = "对公备注";
        // A failed write ends this helper only; the test goes on and fails later on its row count.
        ASSERT_TRUE(TransferRecordStore::write(request));
    }
};

}  // namespace

TEST_F(TransferRecordsListTest, EachKindOfTransferHasItsCell) {
    // Written in the order the rows are expected in, with a type that is neither 914 nor 923 last.
    write("914", "11", "000000001234");
    write("923", "12", "000000000300");
    write("999", "13", "000000000001");
    auto list = std::make_shared<TransferRecordsView>();
    show(list);
    // The read runs apart from the screen, so the rows are looked at once the list says it is
    // done.
    ASSERT_TRUE(waitFor([&] { return list->hasReadRecords(); }));
    ASSERT_EQ(list->transferRecords().size(), 3u);
    const auto& rows = list->transferRecords();
    EXPECT_EQ(rows[0].transType, TransferRecordsView::kPrivateType);
    // Twelve digits of cents become yuan without the leading zeros: 000000001234 gives 12.34, and
    // 000000000300 below gives 3.00 with both decimals kept.
    EXPECT_EQ(rows[0].amount, "12.34");
    EXPECT_EQ(rows[0].transNO, "11");
    EXPECT_EQ(rows[1].transType, TransferRecordsView::kPublicType);
    EXPECT_EQ(rows[1].amount, "3.00");
    EXPECT_EQ(rows[2].transType, TransferRecordsView::kUnknownType);

    auto table = list->tableView();
    EXPECT_EQ(table->cellForRow({0, 0})->className(), "TransferRecordViewCell");
    EXPECT_EQ(table->cellForRow({0, 1})->className(), "PublicTransferRecordViewCell");
    // The unknown kind shares the cell of the 923 record, as it has no payee card to show either.
    EXPECT_EQ(table->cellForRow({0, 2})->className(), "PublicTransferRecordViewCell");
    EXPECT_TRUE(UIDriver::isTextVisible(TransferRecordsView::kHeader));
    // The payee's card is masked on the row, though the store was given the full number.
    EXPECT_TRUE(UIDriver::isTextVisible("转入卡:622202*********0151"));
    EXPECT_TRUE(UIDriver::isTextVisible("流水号:12"));
    render("transfer_records_kinds.png");
}

TEST_F(TransferRecordsListTest, AQueryWhileAnotherTradeRunsStartsNothing) {
    write("914", "11", "000000001234");
    auto list = std::make_shared<TransferRecordsView>();
    show(list);
    ASSERT_TRUE(waitFor([&] { return list->hasReadRecords(); }));
    // The hold lasts as long as this variable, so it is kept to the end of the test; dropping it
    // earlier would let the query start.
    auto otherRoad = ReaderHold::take();  // another road holds the reader
    ASSERT_TRUE(otherRoad);
    auto cell = UIDriver::findFirst<TransferRecordViewCell>(list->view().get());
    ASSERT_TRUE(cell);
    // The tap still notes which record was chosen; it is the start of the query that is refused.
    ASSERT_TRUE(UIDriver::tap(cell->queryButton()));
    EXPECT_EQ(list->willQueryTransferRecord().transNO, "11");
    // Called once more directly, to see the refusal as a return value, which the tap does not
    // give.
    EXPECT_FALSE(list->RequestQueryTransfer());
    EXPECT_TRUE(list->messageView()->isHidden()) << "nothing visible happens";
    EXPECT_EQ(top(), list);
}

// Both screens that read the records come up at once while another connection holds the file:
// the read waits off the main thread, and the rows come once the file is let go within the
// read's bound.
TEST_F(TransferRecordsListTest, RecordsHeldByAnotherConnectionDoNotStillTheScreen) {
    // Both screens go through the same steps, so each case brings its own way to make the screen,
    // to ask whether it has read, and to count its rows. The casts are to references and throw if
    // a case is given the wrong screen.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<platform::ViewController>()> make;
        std::function<bool(const platform::ViewController&)> read;
        std::function<size_t(const platform::ViewController&)> rows;
    };
    const std::vector<Case> cases = {
        {"recent transfers", [] { return std::make_shared<TransferRecordsView>(); },
         [](const platform::ViewController& screen) {
             return dynamic_cast<const TransferRecordsView&>(screen).hasReadRecords();
         },
         [](const platform::ViewController& screen) {
             return dynamic_cast<const TransferRecordsView&>(screen).transferRecords().size();
         }},
        {"earlier payers", [] { return std::make_shared<IDHistoryTableViewController>(); },
         [](const platform::ViewController& screen) {
             return dynamic_cast<const IDHistoryTableViewController&>(screen).hasReadRecords();
         },
         [](const platform::ViewController& screen) {
             return dynamic_cast<const IDHistoryTableViewController&>(screen).personIDNames().size();
         }},
    };
    // One record is enough for both: it gives one row in the transfers list and one payer in the
    // picker.
    write("914", "11", "000000001234");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held through a pointer so that it can be let go in the middle of a pass, while the
        // screen lives on. It is taken before the screen is made, so the read meets a held file
        // from the start.
        auto hold = std::make_unique<test::TransferRecordsHold>();
        ASSERT_TRUE(hold->held());
        auto screen = c.make();
        show(screen);
        // A read on the main thread would have waited inside `show()`, and this check would come
        // too late to see it unfinished.
        EXPECT_FALSE(c.read(*screen)) << "the screen came up while the read waits for the file";
        hold.reset();
        // Nothing asks the screen to read again: the read that was waiting has to finish by itself
        // once the file is free.
        ASSERT_TRUE(waitFor([&] { return c.read(*screen); }));
        EXPECT_EQ(c.rows(*screen), 1u);
        // Checked after the rows are in, since a read that gave up too early would have raised its
        // alert by then.
        EXPECT_TRUE(ModalAlertViewStack::sharedInstance().alertViews().empty()) << "a read that waited is no failure";
    }
}

// Both screens that read the records, with the file held by another program past the read's
// bound, tell the operator the records could not be read instead of listing none.
TEST_F(TransferRecordsListTest, RecordsThatCannotBeReadAreSaidSo) {
    // Each screen has its own failure text, so the case carries the words to look for beside the
    // way to make the screen and count its rows.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<platform::ViewController>()> make;
        std::function<size_t(const platform::ViewController&)> rows;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"recent transfers", [] { return std::make_shared<TransferRecordsView>(); },
         [](const platform::ViewController& screen) {
             return dynamic_cast<const TransferRecordsView&>(screen).transferRecords().size();
         },
         TransferRecordsView::kReadFailedText},
        {"earlier payers", [] { return std::make_shared<IDHistoryTableViewController>(); },
         [](const platform::ViewController& screen) {
             return dynamic_cast<const IDHistoryTableViewController&>(screen).personIDNames().size();
         },
         IDHistoryTableViewController::kReadFailedText},
    };
    // The record makes the zero rows below mean something: the store has one to show, and it is
    // missing because of the failed read.
    write("914", "11", "000000001234");
    auto& alerts = ModalAlertViewStack::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain local this time, kept until the pass ends, so the read runs into its bound. Its
        // end frees the file before the next pass takes it again.
        test::TransferRecordsHold hold;
        ASSERT_TRUE(hold.held());
        auto screen = c.make();
        show(screen);
        // The wait has to be long enough for the read's bound to run out, as the text comes only
        // after that.
        EXPECT_TRUE(waitFor([&] { return UIDriver::isTextVisible(c.text); })) << "waited for the read failure";
        EXPECT_EQ(c.rows(*screen), 0u);
        // The alert stack is shared by all screens, so what this case raised is closed before the
        // next one starts. Alerts go from the top down, and the count of five keeps the test from
        // looping without end if new ones keep coming.
        for (int i = 0; i < 5 && !alerts.alertViews().empty(); ++i) {
            auto alert = alerts.alertViews().back();
            alert->dismissAlertView();
            // Closing may take a while, so the test waits until the alert just closed is no longer
            // on top; otherwise the next round could close the same one twice.
            ASSERT_TRUE(waitFor([&] { return alerts.alertViews().empty() || alerts.alertViews().back() != alert; }))
                << "waited for the alert to close";
        }
    }
}
