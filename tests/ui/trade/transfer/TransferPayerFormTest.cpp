// The transfer payer forms without peers: each field checked as it is typed (identity number,
// mobile number, cash-register amount against the operator's minimum in cents), the payer card
// filled by the reader only, an earlier payer picked from the transfer records, the hand-over
// read from the form's model even when the table is scrolled on the small screen, and the text
// observers registered once per field and gone with the form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GlobleData.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Storyboard.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/PublicTransferTrade.h"
#include "trade/services/TransferRecordStore.h"
#include "ui/trade/transfer/IDHistoryTableViewController.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/PublicTransferInfoConfirmViewController.h"
#include "ui/trade/transfer/PublicTransferViewController.h"
#include "ui/trade/transfer/TransferScenes.h"

using namespace pos;
using platform::UIDriver;
using Field = TransferPayerForm::Field;

namespace {

// Nineteen digits; the masked form expected below keeps the first six and the last four.
const std::string kPayerCard = "6222021234567890128";
// Eighteen characters, the full length of the identity field, so one more character tests the
// limit.
const std::string kPayerID = "110101199003070011";

// Drives the payer forms without a reader: card results are handed to the form by direct calls.
// The records file and the operator's quota outlive a single test, so both are put back to a known
// state around each one.
class TransferPayerFormTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        std::error_code ignored;
        // The overload with an error code is used so that a file that does not exist yet is no
        // failure; the result is ignored on purpose.
        std::filesystem::remove(TransferRecordStore::databasePath(), ignored);
        // No quota means no minimum amount. A test that needs one sets it before it makes its
        // form.
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        TransferScenes::registerAll();
    }
    void TearDown() override {
        // Cleared again here, as the shared instance would otherwise carry one test's minimum into
        // the next.
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        platform::Storyboard::clearRegistry();
        ScreenFixture::TearDown();
    }

    template <typename Form>
    std::shared_ptr<Form> scene(const char* identifier) {
        // Gives null when the scene's controller is not a `Form`.
        return std::dynamic_pointer_cast<Form>(
            platform::Storyboard::named(TransferScenes::kStoryboard)->instantiateViewController(identifier));
    }
    std::shared_ptr<PrivateTransferOutViewController> showPrivateForm() {
        auto form = scene<PrivateTransferOutViewController>(PrivateTransferOutViewController::kScene);
        // There is no payee screen here to hand a trade over, so the form gets a fresh one before
        // it is shown.
        form->setPrivateTransferTrade(PrivateTransferTrade::make());
        show(form);
        return form;
    }
    static bool type(const std::shared_ptr<TransferPayerForm>& form, Field field, const std::string& text) {
        // A field whose row is not on screen comes back as null. That makes this return false, so
        // the caller's assertion names the missing row instead of the test crashing.
        auto input = form->visibleField(field);
        return input && UIDriver::type(input, text);
    }
    // Every field valid but the amount, which is left to the test.
    static void fillAllButAmount(const std::shared_ptr<TransferPayerForm>& form) {
        // A fatal assertion in a helper returns from the helper only. The caller goes on with a
        // half-filled form, and its later checks fail as well.
        ASSERT_TRUE(type(form, Field::PersonID, kPayerID));
        // The card field takes no typing, so the number comes in the way a finished read delivers
        // it.
        form->didRequestTransferOutCardNO(kPayerCard);
        ASSERT_TRUE(type(form, Field::Name, "张三"));
        ASSERT_TRUE(type(form, Field::Phone, "13800138000"));
    }
    // Red text is the mark these forms give an entry that fails its check.
    static bool isRed(const std::shared_ptr<platform::TextField>& field) {
        return field->textColor == platform::Color::redColor();
    }
};

}  // namespace

TEST_F(TransferPayerFormTest, FieldsAreCheckedAsTheyAreTypedAndStopAtTheirLength) {
    auto form = showPrivateForm();
    // Eighteen characters plus one: the extra character must be dropped without spoiling the valid
    // number already in the field.
    ASSERT_TRUE(type(form, Field::PersonID, kPayerID + "9"));
    EXPECT_EQ(form->visibleField(Field::PersonID)->text(), kPayerID) << "the 19th character is refused";
    EXPECT_TRUE(form->entry(Field::PersonID).valid);
    EXPECT_EQ(form->getPersonIDWay().plainPersonID, kPayerID);

    struct Case {
        std::string id;
        bool valid;
    };
    // Accepted are eighteen characters ending in a digit or in X of either case, and the
    // fifteen-digit form. Seventeen digits and a final Y are refused.
    const std::vector<Case> ids = {{"11010119900307001X", true},
                                   {"11010119900307001x", true},
                                   {"110101900307001", true},
                                   {"11010119900307001", false},
                                   {"11010119900307001Y", false}};
    for (const auto& c : ids) {
        auto field = form->visibleField(Field::PersonID);
        // Eighteen deletions empty the field whatever came before, since no entry here is longer:
        // the first pass clears the full number, later ones clear up to eighteen characters.
        ASSERT_TRUE(UIDriver::deleteBackward(field, 18));
        ASSERT_TRUE(type(form, Field::PersonID, c.id));
        EXPECT_EQ(form->entry(Field::PersonID).valid, c.valid) << c.id;
        // The colour is checked next to the model's flag, because the operator sees the one and
        // the next button follows the other.
        EXPECT_EQ(isRed(field), !c.valid) << c.id;
    }

    // Twelve digits are sent and eleven stay, so the number is cut at its limit and still valid.
    ASSERT_TRUE(type(form, Field::Phone, "138001380001"));
    EXPECT_EQ(form->visibleField(Field::Phone)->text(), "13800138000") << "the 12th digit is refused";
    EXPECT_TRUE(form->entry(Field::Phone).valid);

    auto amount = form->visibleField(Field::Amount);
    // Each digit enters from the right as cents: 1 gives 0.01, then 12 cents give 0.12, then 123
    // cents give 1.23. The operator types no decimal point.
    const std::vector<std::pair<std::string, std::string>> keys = {{"1", "0.01"}, {"2", "0.12"}, {"3", "1.23"}};
    for (const auto& [key, shown] : keys) {
        ASSERT_TRUE(type(form, Field::Amount, key));
        EXPECT_EQ(amount->text(), shown);
    }
    // A deletion takes the last digit off the cents, 123 to 12, and the text is built anew as
    // 0.12. Cutting a character off the text would have left 1.2.
    ASSERT_TRUE(UIDriver::deleteBackward(amount));
    EXPECT_EQ(amount->text(), "0.12");
    // The model has to follow the field, since the hand-over reads the model.
    EXPECT_EQ(form->entry(Field::Amount).shown, "0.12");
    EXPECT_TRUE(amount->placeholder.find("大于等于") == std::string::npos) << "no minimum, no minimum placeholder";
}

TEST_F(TransferPayerFormTest, TheMinimumIsComparedInCentsAndKeepsNextDisabledBelowIt) {
    // Set before the form is made, so that the form finds it when it fills its placeholder. It
    // gives a minimum of 10.00 yuan, as the placeholder below shows.
    GlobleData::sharedInstance()->setMemeberShipQuota(MemberShipQuota(std::string("0000000008_10")));
    auto form = showPrivateForm();
    auto amount = form->visibleField(Field::Amount);
    EXPECT_EQ(amount->placeholder, "金额大于等于10.00元");
    // With the other fields valid, the next button depends on the amount alone.
    fillAllButAmount(form);
    // 999 cents against a minimum of 1000. Compared as text, "9.99" would rank above "10.00",
    // which is why this value tells the two ways apart.
    ASSERT_TRUE(type(form, Field::Amount, "999"));
    EXPECT_EQ(amount->text(), "9.99");
    EXPECT_TRUE(isRed(amount));
    EXPECT_FALSE(form->nextButton()->isEnabled());

    // Three deletions take out the three digits typed. The 1000 cents that follow equal the
    // minimum exactly, and the minimum itself is accepted.
    ASSERT_TRUE(UIDriver::deleteBackward(amount, 3));
    ASSERT_TRUE(type(form, Field::Amount, "1000"));
    EXPECT_EQ(amount->text(), "10.00");
    EXPECT_FALSE(isRed(amount));
    EXPECT_TRUE(form->nextButton()->isEnabled());

    // Taking out all four digits leaves 0.00 in the field rather than an empty text, so a check
    // for emptiness would let it pass.
    ASSERT_TRUE(UIDriver::deleteBackward(amount, 4));
    EXPECT_EQ(amount->text(), "0.00");
    EXPECT_FALSE(form->entry(Field::Amount).valid) << "0.00 is no amount";
}

TEST_F(TransferPayerFormTest, ThePayerCardComesFromTheReaderOnly) {
    auto form = showPrivateForm();
    auto card = form->visibleField(Field::Card);
    EXPECT_FALSE(card->isEnabled());
    EXPECT_EQ(card->placeholder, TransferPayerForm::kCardPlaceholder);
    // The driver reports that the disabled field took nothing, and the text check after it makes
    // sure that no digit slipped in.
    EXPECT_FALSE(UIDriver::type(card, "6222"));
    EXPECT_EQ(card->text(), "");

    // The read writes to the field even though typing cannot, and the entry becomes valid while
    // the field shows the masked number.
    form->didRequestTransferOutCardNO(kPayerCard);
    EXPECT_EQ(card->text(), "622202*********0128");
    EXPECT_TRUE(form->entry(Field::Card).valid);
    // The name is still empty at this point, so it would be the natural next field to focus; the
    // read must not do that.
    EXPECT_FALSE(form->visibleField(Field::Name)->isFirstResponder()) << "a read leaves the keyboard down";
    EXPECT_FALSE(platform::Keyboard::isVisible());

    // A failed read after a good one must also withdraw the earlier card, text and validity both.
    form->faildRequestTransferOutCardNO("读卡失败");
    EXPECT_EQ(card->text(), "");
    EXPECT_FALSE(form->entry(Field::Card).valid);
}

TEST_F(TransferPayerFormTest, AnEarlierPayerIsListedMaskedAndChosenInFull) {
    // Writes one record straight to the store, with no trade behind it. Trace number, identity
    // number and name vary; the other values are the same for each record, so only these can tell
    // two rows apart.
    const auto write = [](const std::string& trace, const std::string& id, const std::string& name) {
        platform::Json request = {{"trace", trace},         {"trans_type", "914"},    {"pan", kPayerCard},
                                  {"holder_id", id},        {"holder_name", name},    {"telephone", "13800138000"},
                                  {"account2", kPayerCard}, {"holder_name2", "李四"}, {"amount", "000000000100"},
                                  {"pos_date", "20261213"}, {"pos_time", "101010"}};
        ASSERT_TRUE(TransferRecordStore::write(request));
    };
    // The same payer twice, then the same identity number under another name. Rows are merged on
    // the pair of number and name, so three records give two rows.
    write("1", kPayerID, "张三");
    write("2", kPayerID, "张三");
    write("3", kPayerID, "张叁");
    auto form = showPrivateForm();
    // The segue is run by its identifier, so the test does not depend on where the form puts its
    // history button.
    form->performSegue(PrivateTransferOutViewController::kHistorySegue);
    auto picker = std::dynamic_pointer_cast<IDHistoryTableViewController>(top());
    ASSERT_TRUE(picker);
    // The records are read apart from the screen's coming up; before that is done, an empty list
    // would say nothing about the store.
    ASSERT_TRUE(waitFor([&] { return picker->hasReadRecords(); }));
    ASSERT_EQ(picker->personIDNames().size(), 2u) << "one row per payer and name";
    EXPECT_TRUE(UIDriver::isTextVisible("110101********0011"));
    EXPECT_FALSE(UIDriver::isTextVisible(kPayerID));

    // Row 1 is the second payer, the one under the other name. Picking it shows that the row index
    // leads to the right entry and not merely to the first.
    picker->tableView()->userSelectRow({0, 1});
    ASSERT_TRUE(waitFor([&] { return top() == form; }));
    // The field shows the first six and last four characters with eight stars between, while the
    // form keeps the full number and notes that it came from the records. The entry is valid
    // although the shown text would fail the typed check.
    EXPECT_EQ(form->visibleField(Field::PersonID)->text(), "110101********0011");
    EXPECT_EQ(form->getPersonIDWay().plainPersonID, kPayerID);
    EXPECT_TRUE(form->getPersonIDWay().isComeFromDataBase);
    EXPECT_EQ(form->visibleField(Field::Name)->text(), "张叁");
    EXPECT_TRUE(form->entry(Field::PersonID).valid);
    EXPECT_TRUE(form->entry(Field::Name).valid);
}

TEST_F(TransferPayerFormTest, TheHandOverReadsTheModelWhenRowsAreScrolledAway) {
    // The small screen is set before the form is made, so that its table is too short for all the
    // rows and some must leave the screen.
    platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 480));
    auto form = scene<PublicTransferViewController>(PublicTransferViewController::kScene);
    show(form);
    fillAllButAmount(form);
    // The remark may be empty, but the form counts it only after it has been entered. Sending an
    // empty text is that entry, and it leaves the amount as the one thing missing.
    ASSERT_TRUE(type(form, Field::Remark, ""));
    EXPECT_FALSE(form->nextButton()->isEnabled()) << "the amount is missing";
    ASSERT_TRUE(type(form, Field::Amount, "300"));
    EXPECT_TRUE(form->entry(Field::Remark).valid) << "entering the remark once is enough";
    ASSERT_TRUE(form->nextButton()->isEnabled());

    auto table = form->tableView();
    // To the bottom, above the keyboard the amount field keeps up.
    const double bottom = table->contentSize().height + table->contentInset.bottom - table->bounds().height();
    // The offset is the furthest the table scrolls: content height plus the bottom inset, less the
    // table's own height. It pushes the first rows off the top.
    table->setContentOffset({0, bottom});
    table->layoutIfNeeded();
    // What a visible cell shows is not what is handed over: the form's own values are.
    if (auto name = form->visibleField(Field::Name)) name->setText("");
    // A null field means its row is off screen. Without this the test could pass while the values
    // were still being read from visible cells.
    ASSERT_EQ(form->visibleField(Field::PersonID), nullptr) << "the first row must be off screen for this test";
    ASSERT_TRUE(UIDriver::tap(form->nextButton()));

    auto confirm = std::dynamic_pointer_cast<PublicTransferInfoConfirmViewController>(top());
    ASSERT_TRUE(confirm);
    // The name must be the one typed, although the visible name field may just have been emptied
    // behind the form's back.
    EXPECT_EQ(confirm->confirmInfo().payerName, "张三");
    EXPECT_EQ(confirm->confirmInfo().payerTelephone, "13800138000");
    EXPECT_EQ(confirm->confirmInfo().payerID, kPayerID);
    EXPECT_EQ(confirm->confirmInfo().payerAmount, "3.00");
    EXPECT_EQ(confirm->confirmInfo().payerRemark, "");
    // Both screens must hold the same trade object, not two with equal content, so that what the
    // confirmation starts is what the form prepared.
    ASSERT_EQ(confirm->publicTransferTrade(), form->publicTransferTrade());
    EXPECT_EQ(confirm->publicTransferTrade()->transferOutHolderName, "张三");
    EXPECT_EQ(confirm->publicTransferTrade()->transferOutHolderTelephone, "13800138000");
}

TEST_F(TransferPayerFormTest, TextObserversAreOnePerFieldAndLeaveWithTheForm) {
    // Made directly, without a storyboard or a window, so that the test holds the form's reference
    // and can end its life below.
    auto form = std::make_shared<PublicTransferViewController>();
    // The table needs a size before it can lay out rows, and the observers are counted on laid-out
    // fields.
    form->view()->setFrame(platform::Rect(0, 0, 320, 568));
    auto table = form->tableView();
    // Each reload sets the cells up again. If each pass registered anew, the count would grow with
    // the passes instead of staying at two.
    for (int i = 0; i < 3; ++i) {
        table->reloadData();
        table->layoutIfNeeded();
    }
    EXPECT_EQ(form->textObserverCount(), 2u) << "the name and the card field, once each";
    // Kept by the test past the form's end, so the notification below still has a living sender.
    auto name = form->visibleField(Field::Name);
    ASSERT_TRUE(name);
    form.reset();
    // A form that left its observers behind would be called after its end here.
    platform::NotificationCenter::defaultCenter().post(platform::TextField::textDidChangeNotification, {}, name.get());
}

// With the keyboard up, the field being typed in stays above it, and on the last field so does
// the form's next button.
TEST_F(TransferPayerFormTest, TheKeyboardLeavesTheFocusedFieldAndTheNextButtonInSight) {
    auto form = showPrivateForm();
    fillAllButAmount(form);
    // True when the view's whole height lies between the top of the screen and the keyboard's top
    // edge. Half a point of slack allows for rounding in layout.
    auto above = [](const std::shared_ptr<platform::View>& view) {
        const platform::Rect onScreen = view->convertRectTo(view->bounds(), nullptr);
        return onScreen.maxY() <= platform::Keyboard::frame().minY() + 0.5 && onScreen.minY() >= 0;
    };
    for (Field field : {Field::PersonID, Field::Name, Field::Phone, Field::Amount}) {
        // Scrolling for one field may take another's row off screen for a while, so the test waits
        // for the field before giving it the focus.
        ASSERT_TRUE(waitFor([&] { return form->visibleField(field) != nullptr; }));
        ASSERT_TRUE(form->visibleField(field)->becomeFirstResponder());
        ASSERT_TRUE(platform::Keyboard::isVisible());
        // Polled rather than checked once, as the scroll that follows the keyboard may take some
        // time. The field is looked up again in each poll.
        EXPECT_TRUE(waitFor([&] { return above(form->visibleField(field)); })) << static_cast<int>(field);
    }
    EXPECT_TRUE(waitFor([&] {
        // Searched anew in each poll and tested for null, because the button sits under the last
        // field and may come on screen only when the table has scrolled.
        auto next = UIDriver::findByText(TransferPayerForm::kNextButtonTitle);
        return next && above(next);
    })) << "the next button under the last field";
}
