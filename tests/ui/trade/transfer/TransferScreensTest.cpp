// The transfer screens against the emulated reader and the payment host, whose journal is the
// money oracle: a card-to-card transfer keyed by hand from the payee screen to the result, the
// records list and a record's query, a start while another trade holds the app, and the reader
// a chip payer card keeps for its transfer until the transfer ends or the payer form goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <string>

#include "core/GlobleData.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Storyboard.h"
#include "tests/support/MainLoopNextWake.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/ReaderRoad.h"
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/TransferRecordStore.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/widgets/ProgressOverlayCustom.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/transfer/PrivateTransferInfoConfirmViewController.h"
#include "ui/trade/transfer/PrivateTransferOutViewController.h"
#include "ui/trade/transfer/PublicTransferInfoConfirmViewController.h"
#include "ui/trade/transfer/PublicTransferViewController.h"
#include "ui/trade/transfer/TransferInViewController.h"
#include "ui/trade/transfer/TransferRecordsView.h"
#include "ui/trade/transfer/TransferScenes.h"

using namespace pos;
using platform::UIDriver;
using Field = TransferPayerForm::Field;

namespace {

// The number of the emulated reader's normal card, the one `stripe()` and `chip()` give without an
// argument. The journal's debits are looked up under it.
const std::string kPayer = "6222021234567890128";
// Differs from the payer's number in the last digits, so that the two masked texts, ending in 0128
// and 0151, can be told apart on a screen.
const std::string kPayee = "6222021234567890151";
const std::string kTransferScreensPayerID = "110101199003070011";
constexpr const char* kPin = "123456";
// This pair is what `chipFlowEnds()` looks for among the commands the reader has recorded.
constexpr uint8_t kScreensEmvIns = 0x81;
constexpr uint8_t kScreensEmvEnd = 0x15;

// Starts each test on the payee screen of a signed-in app, with that screen as the navigation
// root. The helpers then build on each other: `openPayerForm()` leads to the payer form,
// `prepareTransfer()` goes on to the confirmation, and `runTransfer()` takes it to the result.
class TransferScreensTest : public test::SignedInScreenSuite {
protected:
    void SetUp() override {
        SignedInScreenSuite::SetUp();
        std::error_code ignored;
        // The tests count records, so each starts without the file; one that does not exist is no
        // failure.
        std::filesystem::remove(TransferRecordStore::databasePath(), ignored);
        auto globals = GlobleData::sharedInstance();
        // Gives the minimum of 10.00 yuan that `prepareTransfer()` runs into with 9.99.
        globals->setMemeberShipQuota(MemberShipQuota(std::string("0000000008_10")));
        // The hold is shared by the whole process. One left over would have every card read and
        // start refused here, so it is reported as the earlier test's doing.
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        TransferScenes::registerAll();
        payee = std::dynamic_pointer_cast<TransferInViewController>(
            platform::Storyboard::named(TransferScenes::kStoryboard)->instantiateInitialViewController());
        ASSERT_TRUE(payee);
        // The payee screen is the root of a new stack, which is why `popToRootViewController()`
        // brings a test back to it.
        navigation = std::make_shared<platform::NavigationController>(payee);
        openWindow(navigation);
        window->layoutIfNeeded();
    }
    void TearDown() override {
        // The quota lives in a shared instance and would otherwise reach the tests that follow.
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        platform::Storyboard::clearRegistry();
        SignedInScreenSuite::TearDown();
    }

    // Waits until the top screen is a `Screen` and has fully appeared, so that taps are not sent
    // into a transition. Null means another kind of screen was on top when the wait ran out;
    // callers check for it.
    template <typename Screen>
    std::shared_ptr<Screen> waitForScreen() {
        std::shared_ptr<Screen> found;
        trade_test::runUntil([&] {
            found = std::dynamic_pointer_cast<Screen>(navigation->topViewController());
            return found && found->appearance() == platform::ViewController::Appearance::Appeared;
        });
        return found;
    }
    // The read button of the card row of a screen's table.
    static std::shared_ptr<platform::Button> readButton(platform::TableViewController& screen) {
        // The button is found through its cell, so it is null while the card row is not laid out.
        auto cell = UIDriver::findFirst<GetCardNOTableViewCell>(screen.view().get());
        return cell ? cell->imageButton() : nullptr;
    }
    static bool type(const std::shared_ptr<TransferPayerForm>& form, Field field, const std::string& text) {
        auto input = form->visibleField(field);
        return input && UIDriver::type(input, text);
    }

    // From the payee screen, its card swiped, to the payer form.
    std::shared_ptr<PrivateTransferOutViewController> openPayerForm() {
        // The payee's card is given its own number, as the default card is the payer's. It is
        // taken off after the read so that it cannot be read again as the payer's.
        reader->presentCard(sim::ReaderCard::stripe(kPayee));
        // The checks here are the non-fatal kind, because a fatal one cannot be used in a function
        // that returns a value. A failed step shows up as a null screen at the end.
        EXPECT_TRUE(UIDriver::tap(readButton(*payee)));
        // The read runs on while the main loop turns, so its end is seen from the payee's model.
        EXPECT_TRUE(trade_test::runUntil([&] { return payee->getCardNOWay().isByDevice; }));
        EXPECT_EQ(payee->visibleField(TransferInViewController::kCardTag)->text(), "622202*********0151");
        reader->removeCard();
        EXPECT_TRUE(UIDriver::type(payee->visibleField(TransferInViewController::kNameTag), "李四"));
        EXPECT_TRUE(UIDriver::tap(payee->nextButton()));
        return waitForScreen<PrivateTransferOutViewController>();
    }
    // Reads the normal card as the payer card, the way the operator does: the row's button, then the card,
    // which stays on the reader for the transfer.
    bool swipePayerCard(const std::shared_ptr<PrivateTransferOutViewController>& payer) {
        reader->presentCard(sim::ReaderCard::stripe());
        // A tap that finds no button, or one that is covered, ends here at once instead of waiting
        // for a read that was not started.
        if (!UIDriver::tap(readButton(*payer))) return false;
        return trade_test::runUntil([&] { return payer->entry(Field::Card).valid; });
    }
    // Window coordinates, so that views from different parents can be compared with each other and
    // with the keyboard.
    static platform::Rect inWindow(const platform::View& view) { return view.convertRectTo(view.bounds(), nullptr); }
    // Reads the normal card inserted as a chip as the payer card: its flow stays open for the PIN.
    bool insertPayerChip(const std::shared_ptr<PrivateTransferOutViewController>& payer) {
        reader->presentCard(sim::ReaderCard::chip());
        // Same steps as the swipe; the difference lies in the card. After this returns, the reader
        // is still busy with the chip.
        if (!UIDriver::tap(readButton(*payer))) return false;
        return trade_test::runUntil([&] { return payer->entry(Field::Card).valid; });
    }
    // What every other road (a partner's call, an upload, a card read) tries first.
    static bool anotherRoadTakesTheReader() { return ReaderHold::take().has_value(); }
    // Counts over the whole test, so a test can tell one ending from none or from two.
    size_t chipFlowEnds() const { return reader->commandsOf(kScreensEmvIns, kScreensEmvEnd).size(); }

    // From the payee screen to the confirmation of a transfer of 12.34 swiped from the normal card.
    std::shared_ptr<PrivateTransferInfoConfirmViewController> prepareTransfer() {
        auto payer = openPayerForm();
        if (!payer) return nullptr;
        // The payer form works on the payee screen's own trade object, which is how the payee's
        // card and name reach the transfer.
        EXPECT_EQ(payer->privateTransferTrade(), payee->privateTransferTrade());
        // Nineteen characters are sent and eighteen stay.
        EXPECT_TRUE(type(payer, Field::PersonID, kTransferScreensPayerID + "1"));
        EXPECT_EQ(payer->visibleField(Field::PersonID)->text(), kTransferScreensPayerID) << "the 19th character is refused";
        EXPECT_FALSE(UIDriver::type(payer->visibleField(Field::Card), "6")) << "the payer card cannot be typed";
        // Read between typed fields on purpose: the name and phone that follow have to take typing
        // after a read as well.
        EXPECT_TRUE(swipePayerCard(payer));
        EXPECT_EQ(payer->visibleField(Field::Card)->text(), "622202*********0128");
        EXPECT_TRUE(type(payer, Field::Name, "张三"));
        EXPECT_TRUE(type(payer, Field::Phone, "138001380001"));
        EXPECT_EQ(payer->visibleField(Field::Phone)->text(), "13800138000") << "the 12th digit is refused";

        auto amount = payer->visibleField(Field::Amount);
        // Digits enter from the right as cents: 1, 12 and 123 cents show as 0.01, 0.12 and 1.23.
        for (const auto& [key, shown] : {std::pair{"1", "0.01"}, {"2", "0.12"}, {"3", "1.23"}}) {
            EXPECT_TRUE(type(payer, Field::Amount, key));
            EXPECT_EQ(amount->text(), shown);
        }
        // Three deletions clear the three digits, so that 999 is read as 9.99 and not added to
        // what was there. At 999 cents against 1000, the next button stays off with all other
        // fields valid.
        EXPECT_TRUE(UIDriver::deleteBackward(amount, 3));
        EXPECT_TRUE(type(payer, Field::Amount, "999"));
        EXPECT_EQ(amount->text(), "9.99");
        EXPECT_EQ(amount->textColor, platform::Color::redColor()) << "below the minimum of 10.00";
        EXPECT_FALSE(payer->nextButton()->isEnabled());
        EXPECT_TRUE(UIDriver::deleteBackward(amount, 3));
        // 1234 cents, or 12.34 yuan, is above the minimum. The tests look for this sum again in
        // the journal and in the records.
        EXPECT_TRUE(type(payer, Field::Amount, "1234"));
        EXPECT_TRUE(payer->nextButton()->isEnabled());
        render("transfer_payer.png");
        EXPECT_TRUE(UIDriver::tap(payer->nextButton()));
        return waitForScreen<PrivateTransferInfoConfirmViewController>();
    }

    // Starts the transfer from its confirmation and answers its prompts up to the result.
    std::shared_ptr<ResultView> runTransfer(const std::shared_ptr<TransferConfirmScreen>& confirm) {
        // The PIN is given to the reader before the start, so that it is at hand when the transfer
        // asks for it.
        reader->typePin(kPin);
        EXPECT_TRUE(UIDriver::tap(confirm->startButton()));
        // The transfer may stop at the text message screen or go straight to the result, so either
        // one ends this wait.
        EXPECT_TRUE(trade_test::runUntil([&] {
            return std::dynamic_pointer_cast<SmsView>(navigation->topViewController()) ||
                   std::dynamic_pointer_cast<ResultView>(navigation->topViewController());
        }));
        // When the result came directly, this gives null and the step is skipped. The second look
        // at the top screen makes sure that the message screen is still there to be answered.
        if (auto sms = waitForScreen<SmsView>(); sms && navigation->topViewController() == sms) {
            EXPECT_TRUE(UIDriver::tapText(SmsView::kDeclineTitle));
        }
        return waitForScreen<ResultView>();
    }

    // The root screen and the holder of the trade that the payer form shares; it outlives each
    // form pushed over it.
    std::shared_ptr<TransferInViewController> payee;
};

}  // namespace

TEST_F(TransferScreensTest, APrivateTransferByHandReachesTheHostAndTheRecords) {
    auto confirm = prepareTransfer();
    ASSERT_TRUE(confirm);
    render("transfer_confirm.png");
    // The confirmation shows the identity number whole for the operator to compare, while both
    // card numbers are masked. The checks for the full card numbers prove that no label shows them
    // by mistake.
    EXPECT_TRUE(UIDriver::isTextVisible(kTransferScreensPayerID)) << "the identity number in full";
    EXPECT_TRUE(UIDriver::isTextVisible("622202*********0128"));
    EXPECT_TRUE(UIDriver::isTextVisible("622202*********0151"));
    EXPECT_FALSE(UIDriver::isTextVisible(kPayer));
    EXPECT_FALSE(UIDriver::isTextVisible(kPayee));
    EXPECT_EQ(confirm->confirmInfo().payerAmount, "12.34");

    auto result = runTransfer(confirm);
    ASSERT_TRUE(result);
    render("transfer_result.png");
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    // The app must be free again when the result is up, or the next trade could not start.
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
    const auto requests = requestsOfType(914);
    // Exactly one request: a second would mean the transfer had been sent twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("holder_id", ""), kTransferScreensPayerID);
    EXPECT_EQ(requests[0].value("holder_name", ""), "张三");
    EXPECT_EQ(requests[0].value("holder_name2", ""), "李四");
    // The host gets the payee's full number, though the screens on the way showed it masked.
    EXPECT_EQ(requests[0].value("account2", ""), kPayee);
    EXPECT_EQ(requests[0].value("telephone", ""), "13800138000");
    EXPECT_EQ(requests[0].value("business_code", ""), TransferConfirmScreen::kBusinessCode);
    // The journal counts in cents. The payer is 1234 down and the payee has a net debit of -1234,
    // a credit of the same sum, so the money moved once and in the right direction.
    EXPECT_EQ(host.journal().netDebit(kPayer), 1234);
    EXPECT_EQ(host.journal().netDebit(kPayee), -1234);
    // The record is kept with full card numbers and the amount as twelve digits of cents; masking
    // and yuan are the list's work.
    const auto records = TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payerCardNO, kPayer);
    EXPECT_EQ(records[0].payeeCardNO, kPayee);
    EXPECT_EQ(records[0].amount, "000000001234");
}

// A chip payer card's flow stays open for the transfer's PIN, and the reader stays with it: no
// other road gets it until the transfer launched from that read has ended.
TEST_F(TransferScreensTest, AChipPayerCardKeepsTheReaderForTheTransferLaunchedFromIt) {
    auto payer = openPayerForm();
    ASSERT_TRUE(payer);
    // All typed fields are filled before the card, so that the next button can be tapped while the
    // chip's flow is open.
    ASSERT_TRUE(type(payer, Field::PersonID, kTransferScreensPayerID));
    ASSERT_TRUE(type(payer, Field::Name, "张三"));
    ASSERT_TRUE(type(payer, Field::Phone, "13800138000"));
    ASSERT_TRUE(type(payer, Field::Amount, "1234"));
    ASSERT_TRUE(insertPayerChip(payer));
    // The probe takes the reader and drops it again at once, so even a successful probe leaves the
    // reader as it was and can be repeated.
    EXPECT_FALSE(anotherRoadTakesTheReader()) << "another road could talk into the chip's open flow";
    ASSERT_TRUE(UIDriver::tap(payer->nextButton()));
    auto confirm = waitForScreen<PrivateTransferInfoConfirmViewController>();
    ASSERT_TRUE(confirm);
    // Asked again after the change of screens, since the hold has to pass from the form to the
    // confirmation without a gap.
    EXPECT_FALSE(anotherRoadTakesTheReader()) << "the reader was free on the confirmation";

    auto result = runTransfer(confirm);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    // The entry mode of the single request shows that the transfer went out on the chip read.
    EXPECT_EQ(requestsOfType(914).at(0).value("EntryMode", ""), "1000");
    EXPECT_EQ(host.journal().netDebit(kPayer), 1234);
    // The hold must end with the transfer. A result with the reader still held would block every
    // later card read.
    EXPECT_TRUE(anotherRoadTakesTheReader()) << "the transfer's end did not give the reader back";
}

// Backing out of the payer form after a chip read ends the chip's flow and frees the reader.
TEST_F(TransferScreensTest, BackingOutAfterAChipPayerCardEndsItsFlowAndFreesTheReader) {
    auto payer = openPayerForm();
    ASSERT_TRUE(payer);
    // One field is enough here, as the test leaves the form without going on.
    ASSERT_TRUE(type(payer, Field::Amount, "1234"));
    ASSERT_TRUE(insertPayerChip(payer));
    ASSERT_FALSE(anotherRoadTakesTheReader());
    // A weak reference watches the form's end without delaying it. The test's own reference is
    // dropped before the pop, so that the pop can end the form.
    const std::weak_ptr<PrivateTransferOutViewController> left = payer;
    payer.reset();
    navigation->popViewController(false);
    ASSERT_TRUE(waitForScreen<TransferInViewController>());
    // Waited for first, because the chip's flow is to be ended by the form's going; a form still
    // alive would explain a flow still open.
    ASSERT_TRUE(trade_test::runUntil([&] { return left.expired(); })) << "the payer form outlived its screen";
    // Exactly one ending: none would leave the flow open, two would mean it was closed twice. It
    // is polled, as the command reaches the reader some time after the form has gone.
    EXPECT_TRUE(trade_test::runUntil([&] { return chipFlowEnds() == 1; }, 60)) << "the chip's flow was left open";
    EXPECT_TRUE(anotherRoadTakesTheReader());
    // The payee screen's trade is the one the payer form filled, so the abandoned card has to be
    // taken out of it before it is used again.
    EXPECT_FALSE(payee->privateTransferTrade()->pan.has_value()) << "the trade kept the card given up";
}

TEST_F(TransferScreensTest, TheRecordsListQueriesARowAtTheHost) {
    {
        // A scope of its own, so that this first list is gone before the transfer is made and the
        // second list has to read the store anew.
        auto records = std::make_shared<TransferRecordsView>();
        navigation->pushViewController(records, false);
        ASSERT_TRUE(waitForScreen<TransferRecordsView>());
        ASSERT_TRUE(trade_test::runUntil([&] { return records->hasReadRecords(); }));
        // A store without a file counts as read and empty, not as a failed read.
        EXPECT_TRUE(records->transferRecords().empty());
        EXPECT_TRUE(UIDriver::isTextVisible(TransferRecordsView::kHeader)) << "no database: the header only";
        navigation->popViewController(false);
        ASSERT_TRUE(waitForScreen<TransferInViewController>());
    }
    // A real transfer makes the record, so its number and date are ones that the host knows and
    // can be asked about.
    auto confirm = prepareTransfer();
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(runTransfer(confirm));
    // Back past result, confirmation and form to the payee screen, where the button to the records
    // is.
    navigation->popToRootViewController(false);
    ASSERT_TRUE(waitForScreen<TransferInViewController>());

    ASSERT_TRUE(UIDriver::tapText(TransferInViewController::kQueryButtonTitle));
    auto list = waitForScreen<TransferRecordsView>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(trade_test::runUntil([&] { return list->hasReadRecords(); }));
    render("transfer_records.png");
    // One row, the transfer just made; the list opened earlier must not have left one behind.
    ASSERT_EQ(list->transferRecords().size(), 1u);
    const TransferRecord& row = list->transferRecords()[0];
    EXPECT_EQ(row.transType, TransferRecordsView::kPrivateType);
    EXPECT_EQ(row.amount, "12.34");
    for (const char* text : {TransferRecordsView::kHeader, "转出卡:622202*********0128", "转入卡:622202*********0151"})
        EXPECT_TRUE(UIDriver::isTextVisible(text)) << text;
    EXPECT_TRUE(UIDriver::isTextVisible("流水号:" + row.transNO));

    auto cell = UIDriver::findFirst<TransferRecordViewCell>(list->view().get());
    ASSERT_TRUE(cell);
    ASSERT_TRUE(UIDriver::tap(cell->queryButton()));
    auto result = waitForScreen<ResultView>();
    ASSERT_TRUE(result);
    const auto queries = requestsOfType(915);
    ASSERT_EQ(queries.size(), 1u);
    // The request carries the number as a JSON number and the row holds it as text, so it is
    // turned into text before the two are compared.
    EXPECT_EQ(std::to_string(queries[0].value("old_trace", 0)), row.transNO);
    // The date goes with the number, taken from the row and not from the day of the query.
    EXPECT_EQ(queries[0].value("date", ""), row.transDate);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    // A query holds the app like any trade, so its end has to free it too.
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
}

TEST_F(TransferScreensTest, AStartWhileAnotherTradeRunsKeepsTheTransferForLater) {
    auto confirm = prepareTransfer();
    ASSERT_TRUE(confirm);
    // Taken after the transfer is fully prepared, so the start below can fail for this reason
    // alone.
    auto otherRoad = ReaderHold::take();  // a sign-in holds the app
    ASSERT_TRUE(otherRoad);
    // Called directly rather than by a tap, to see the refusal as a return value.
    EXPECT_FALSE(confirm->startTransfer());
    EXPECT_TRUE(confirm->privateTransferTrade()) << "the prepared transfer is kept";
    EXPECT_TRUE(confirm->startButton()->isEnabled());
    EXPECT_EQ(navigation->topViewController(), confirm);
    // Refused before anything was sent: the host has seen no transfer.
    EXPECT_TRUE(requestsOfType(914).empty());

    // Letting the hold go is the only change. The same confirmation must then run through without
    // the operator entering anything again.
    otherRoad.reset();
    auto result = runTransfer(confirm);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    // One request in all, so the refused start was not put aside and sent as well.
    EXPECT_EQ(requestsOfType(914).size(), 1u);
    EXPECT_EQ(host.journal().netDebit(kPayer), 1234);
}

TEST_F(TransferScreensTest, ACorporateTransferFromThePayeeScreensLink) {
    ASSERT_TRUE(UIDriver::tapText(TransferInViewController::kPublicTitle));
    auto form = waitForScreen<PublicTransferViewController>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(type(form, Field::PersonID, kTransferScreensPayerID));
    // The steps are written out because `swipePayerCard()` takes the private form; the reading
    // itself is the same.
    reader->presentCard(sim::ReaderCard::stripe());
    ASSERT_TRUE(UIDriver::tap(readButton(*form)));
    ASSERT_TRUE(trade_test::runUntil([&] { return form->entry(Field::Card).valid; }));
    ASSERT_TRUE(type(form, Field::Name, "张三"));
    ASSERT_TRUE(type(form, Field::Phone, "13800138000"));
    ASSERT_TRUE(type(form, Field::Remark, "货款"));
    // 1500 cents, or 15.00 yuan, is above the minimum of 10.00 set for these tests. The journal
    // below is checked against the same 1500.
    ASSERT_TRUE(type(form, Field::Amount, "1500"));
    ASSERT_TRUE(form->nextButton()->isEnabled());
    ASSERT_TRUE(UIDriver::tap(form->nextButton()));

    auto confirm = waitForScreen<PublicTransferInfoConfirmViewController>();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(UIDriver::isTextVisible("货款"));
    auto result = runTransfer(confirm);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "00");
    const auto requests = requestsOfType(923);
    ASSERT_EQ(requests.size(), 1u);
    // The remark travels to the host in `order_number`.
    EXPECT_EQ(requests[0].value("order_number", ""), "货款");
    EXPECT_EQ(requests[0].value("holder_name", ""), "张三");
    // Only the payer's side is looked at, as this form takes no payee card.
    EXPECT_EQ(host.journal().netDebit(kPayer), 1500);
    const auto records = TransferRecordStore::read().value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].transType, "923");
}

// A card tapped on a form's card wait is told with the words that name the ways the form
// takes, not with the reader's "card not present", on each of the three forms.
TEST_F(TransferScreensTest, ATapOnEachFormsCardWaitIsToldTheWaysTheFormTakes) {
    // Takes the base class of the three forms, so that each goes through the same steps; the name
    // marks the form in a failure.
    const auto tapIsRefused = [&](BaseTradeTableViewController& form, const char* name) {
        SCOPED_TRACE(name);
        // The reader must be empty when the wait begins, or a card left from an earlier step would
        // be read at once.
        reader->removeCard();
        ASSERT_TRUE(UIDriver::tap(readButton(form)));
        // The contactless card is held up only after the reader shows its prompt, so that it meets
        // an open wait and not the moment before it.
        ASSERT_TRUE(trade_test::runUntil([&] {
            const auto shown = reader->screen();
            return std::find(shown.begin(), shown.end(), "请刷卡 / 插卡") != shown.end();
        })) << "the reader waits for a swipe or an insert";
        reader->presentCard(sim::ReaderCard::contactless());
        EXPECT_TRUE(trade_test::runUntil([] { return UIDriver::isTextVisible("该业务暂不支持挥卡[FF41]"); }));
        EXPECT_FALSE(UIDriver::isTextVisible("卡片不在位"));
        reader->removeCard();
        // The message is taken down and its going is waited for; left standing, it would satisfy
        // the same check on the next form.
        ProgressOverlayCustom::hide();
        EXPECT_TRUE(trade_test::runUntil([&] { return !UIDriver::isTextVisible("该业务暂不支持挥卡[FF41]"); }));
    };
    tapIsRefused(*payee, "payee");
    // This reads a good card on the payee screen, so it also shows that the refused tap there did
    // not keep the reader.
    auto payer = openPayerForm();
    ASSERT_TRUE(payer);
    tapIsRefused(*payer, "payer");
    // The link to the corporate form is on the payee screen, so the test goes back to the root
    // first.
    navigation->popToRootViewController(false);
    ASSERT_TRUE(UIDriver::tapText(TransferInViewController::kPublicTitle));
    auto corporate = waitForScreen<PublicTransferViewController>();
    ASSERT_TRUE(corporate);
    tapIsRefused(*corporate, "corporate");
}

// The card read last, after every typed field: the keyboard stays down and the next button
// takes the touch.
// The first tap on a field brings the keyboard its row asks for, with the bar over it: the
// mobile number gets the number pad, not letters, and the bar offers 前一项 and 后一项.
TEST_F(TransferScreensTest, TheFirstTapOnAFieldBringsItsOwnKeyboardAndBar) {
    auto payer = openPayerForm();
    ASSERT_TRUE(payer);
    auto phone = payer->visibleField(Field::Phone);
    ASSERT_TRUE(phone);
    // A real tap rather than a direct call for focus, because the keyboard has to be right on the
    // way an operator comes to the field.
    ASSERT_TRUE(UIDriver::tap(phone));
    ASSERT_TRUE(phone->isFirstResponder());
    ASSERT_TRUE(platform::Keyboard::isVisible());
    // The keyboard has a window of its own. The searches below are kept to it, so that a digit or
    // word on the form behind is not taken for a key.
    auto keyboard = platform::Keyboard::window();
    keyboard->layoutIfNeeded();
    ASSERT_TRUE(phone->inputAccessoryView());
    EXPECT_EQ(phone->inputAccessoryView()->window(), keyboard.get()) << "no bar over the keyboard";
    EXPECT_TRUE(UIDriver::findByText("前一项", keyboard.get()));
    EXPECT_TRUE(UIDriver::findByText("后一项", keyboard.get()));
    // A key that exists but is hidden counts as not shown, since the keyboard may hold the keys of
    // its other layouts as well.
    const auto shown = [&](const std::string& key) {
        auto found = UIDriver::findByText(key, keyboard.get());
        return found && !found->isHidden();
    };
    EXPECT_TRUE(shown("1")) << "no number pad";
    EXPECT_FALSE(shown("q")) << "letters for the mobile number";
}

// While each form waits for the card its panel covers the form whole: the swipe picture of the
// card row rests under it and the main loop sleeps until the card comes.
TEST_F(TransferScreensTest, EachFormsCardWaitLetsTheMainLoopSleep) {
    // Starts a card wait and leaves it open: no card is presented here, so the caller has to end
    // the wait with one.
    const auto waitRests = [](BaseTradeTableViewController& form) {
        ASSERT_TRUE(UIDriver::tap(readButton(form)));
        ASSERT_TRUE(trade_test::runUntil([&] { return form.messageView() && !form.messageView()->isHidden(); }));
        // Measured once the panel is up. A picture still animating under it would wake the loop
        // for each frame, far more often than the 900 ms asked for.
        const auto ahead = testsupport::MainLoopNextWake::restingSleep();
        EXPECT_GE(ahead, std::chrono::milliseconds(900))
            << "the main loop wakes in " << std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count() << " ms";
    };
    waitRests(*payee);
    // This card ends the wait that `waitRests` left open. `openPayerForm()` cannot be used here,
    // as it would tap the read button a second time.
    reader->presentCard(sim::ReaderCard::stripe(kPayee));
    ASSERT_TRUE(trade_test::runUntil([&] { return payee->getCardNOWay().isByDevice; }));
    reader->removeCard();
    ASSERT_TRUE(UIDriver::type(payee->visibleField(TransferInViewController::kNameTag), "李四"));
    ASSERT_TRUE(UIDriver::tap(payee->nextButton()));
    auto payer = waitForScreen<PrivateTransferOutViewController>();
    ASSERT_TRUE(payer);
    waitRests(*payer);
    // Likewise ends the payer form's wait, which shows that a loop at rest still wakes up for the
    // card.
    reader->presentCard(sim::ReaderCard::stripe());
    EXPECT_TRUE(trade_test::runUntil([&] { return payer->entry(Field::Card).valid; }));
}

TEST_F(TransferScreensTest, ASwipedPayerCardLeavesTheKeyboardDownAndNextWithinReach) {
    auto payer = openPayerForm();
    ASSERT_TRUE(payer);
    ASSERT_TRUE(type(payer, Field::PersonID, kTransferScreensPayerID));
    ASSERT_TRUE(type(payer, Field::Name, "张三"));
    ASSERT_TRUE(type(payer, Field::Phone, "13800138000"));
    ASSERT_TRUE(type(payer, Field::Amount, "1234"));
    // The last step, so that no typing follows it that could move the focus or bring the keyboard
    // back.
    ASSERT_TRUE(swipePayerCard(payer));
    window->layoutIfNeeded();
    EXPECT_FALSE(platform::Keyboard::isVisible());
    auto next = payer->nextButton();
    ASSERT_TRUE(next->isEnabled());
    // The button being enabled does not prove that a touch reaches it; this asks for a point on it
    // that nothing covers, and the tap then uses it.
    EXPECT_TRUE(platform::DesktopWindow::touchPointOf(*next)) << "the next button is covered";
    ASSERT_TRUE(UIDriver::tap(next));
    EXPECT_TRUE(waitForScreen<PrivateTransferInfoConfirmViewController>());
}

// The card button tapped while the identity number is being typed, with the name still
// missing: after the read the keyboard stays down and no field has the focus.
TEST_F(TransferScreensTest, ASwipeWhileAFieldIsTypedLeavesTheKeyboardDownAndNoFieldFocused) {
    auto payer = openPayerForm();
    ASSERT_TRUE(payer);
    auto personID = payer->visibleField(Field::PersonID);
    ASSERT_TRUE(UIDriver::tap(personID));
    ASSERT_TRUE(type(payer, Field::PersonID, kTransferScreensPayerID));
    // Focus and keyboard are checked before the read, so that finding them gone afterwards can be
    // put down to the read.
    ASSERT_TRUE(personID->isFirstResponder());
    ASSERT_TRUE(platform::Keyboard::isVisible());
    ASSERT_TRUE(swipePayerCard(payer));
    window->layoutIfNeeded();
    EXPECT_FALSE(platform::Keyboard::isVisible());
    for (Field field : {Field::PersonID, Field::Name, Field::Phone, Field::Amount}) {
        // A field whose row is off screen comes back as null and counts as not focused.
        auto input = payer->visibleField(field);
        EXPECT_FALSE(input && input->isFirstResponder()) << static_cast<int>(field);
    }
}

// Stepping back with the accessory bar from the last field, each focused row lies between the
// navigation bar and the keyboard, the identity row at the top included.
TEST_F(TransferScreensTest, TheFocusedRowStaysBetweenTheBarAndTheKeyboard) {
    platform::Screen::main().setBounds(platform::Rect(0, 0, 320, 480));
    // The window was opened in SetUp at the earlier screen size, so changing the screen's bounds
    // needs the window's frame set to match before any form is laid out.
    window->setFrame(platform::Screen::main().bounds());
    window->layoutIfNeeded();
    auto payer = openPayerForm();
    ASSERT_TRUE(payer);
    ASSERT_TRUE(type(payer, Field::PersonID, kTransferScreensPayerID));
    // The card comes early and the amount last, so that the focus is on the last field when the
    // steps back begin.
    ASSERT_TRUE(swipePayerCard(payer));
    ASSERT_TRUE(type(payer, Field::Name, "张三"));
    ASSERT_TRUE(type(payer, Field::Phone, "13800138000"));
    ASSERT_TRUE(type(payer, Field::Amount, "1234"));
    const auto bar = navigation->navigationBar();
    // The order the bar goes in from the amount. The card field is not among the stops, as it
    // takes no typing.
    for (Field field : {Field::Phone, Field::Name, Field::PersonID}) {
        // The bar's handler is called directly, and the layout after it brings the scrolled
        // position up to date before it is measured.
        payer->previousButtonIsClicked();
        window->layoutIfNeeded();
        auto focused = payer->visibleField(field);
        ASSERT_TRUE(focused && focused->isFirstResponder()) << static_cast<int>(field);
        ASSERT_TRUE(platform::Keyboard::isVisible());
        // The field's parent is measured, not the field, so the space around the text has to be
        // clear as well. The checks below allow half a point for rounding.
        const platform::Rect row = inWindow(*focused->superview());
        EXPECT_GE(row.minY(), inWindow(*bar).maxY() - 0.5) << static_cast<int>(field) << " under the navigation bar";
        EXPECT_LE(row.maxY(), platform::Keyboard::frame().minY() + 0.5) << static_cast<int>(field) << " under the keyboard";
    }
}
