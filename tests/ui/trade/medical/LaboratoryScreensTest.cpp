// A laboratory bill paid from its form against the emulated reader and payment host: the
// confirmation starts the payment the form prepared, the payment and its order notice reach
// the host with the code's kind, and a cancelled payment ends on its result.
#include <gtest/gtest.h>

#include "core/GlobleData.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "sim/reader/ReaderCard.h"
#include "tests/ui/trade/support/PromptWalk.h"
#include "tests/ui/trade/support/SignedInScreenSuite.h"
#include "trade/engine/ReaderHold.h"
#include "ui/trade/medical/RazazUdoConfirmTableViewController.h"
#include "ui/trade/medical/RazazUdoViewController.h"
#include "ui/widgets/Pickers/SheetStringPicker.h"

using namespace pos;
using platform::UIDriver;
using Form = RazazUdoViewController;

namespace {

// Takes a laboratory bill from its form to the emulated payment host and reads back what arrived.
// SetUp puts the form on a fresh navigation stack, fill() enters a valid invoice, and
// fillAndConfirm() taps through to the confirmation screen. The two payment tests then ready a
// card and PIN, start the payment and let PromptWalk work through the prompts to the result
// screen. The outcome is checked on both sides: the result's return code on the phone, and the
// requests, notices and journal at the host.
const std::string kCard = "6222021234567890128";
constexpr const char* kPin = "123456";

class LaboratoryScreensTest : public test::SignedInScreenSuite {
protected:
    void SetUp() override {
        SignedInScreenSuite::SetUp();
        // The shared instance outlives a single test, so a quota set by an earlier one could still
        // be there.
        GlobleData::sharedInstance()->setMemeberShipQuota(std::nullopt);
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        Form::registerScenes();
        root = std::make_shared<platform::ViewController>();
        navigation = std::make_shared<platform::NavigationController>(root);
        openWindow(navigation);
        window->layoutIfNeeded();
        form = std::dynamic_pointer_cast<Form>(
            platform::Storyboard::named(Form::kStoryboard)->instantiateViewController(Form::kSceneIdentifier));
        // A scene of another class makes the cast null. The fatal assertion then leaves SetUp and
        // gtest skips the test body, so no test uses a null form.
        ASSERT_TRUE(form);
        navigation->pushViewController(form, false);
        window->layoutIfNeeded();
        ASSERT_TRUE(trade_test::runUntil([&] { return appeared(form); }));
    }

    // Null counts as not appeared, so a poll can pass in the result of a failed cast directly.
    static bool appeared(const std::shared_ptr<platform::ViewController>& screen) {
        return screen && screen->appearance() == platform::ViewController::Appearance::Appeared;
    }

    // Fills an invoice of 88.00 and waits for its confirmation screen.
    std::shared_ptr<RazazUdoConfirmTableViewController> fillAndConfirm() {
        fill();
        EXPECT_TRUE(UIDriver::tap(form->confirmButton()));
        std::shared_ptr<RazazUdoConfirmTableViewController> shown;
        // Each poll reads the top of the stack again: while the form is still there the cast gives
        // null and the wait goes on. The outcome of the wait is not checked here, so callers
        // assert the returned pointer.
        trade_test::runUntil([&] {
            shown = std::dynamic_pointer_cast<RazazUdoConfirmTableViewController>(navigation->topViewController());
            return appeared(shown);
        });
        return shown;
    }

    void fill() {
        form->tableView()->userSelectRow({0, 0});
        // Index 1 is the second kind of code, the invoice number: the confirmation names it 发票号
        // and the notice carries the code as invoiceNum. The choice is made with the picker's done
        // action, after the index is set.
        form->barCodeTypePicker()->selectedIndex = 1;
        form->barCodeTypePicker()->actionPickerDone();
        EXPECT_TRUE(UIDriver::type(form->field(Form::kConsumerTag), "王五"));
        EXPECT_TRUE(UIDriver::type(form->field(Form::kHospitalTag), "第一医院"));
        EXPECT_TRUE(UIDriver::type(form->field(Form::kCodeTag), "INV2026"));
        EXPECT_TRUE(UIDriver::type(form->field(Form::kClientTag), "赵六"));
        // The digits are keyed as cents: 8800 shows as 88.00元 on the confirmation and is booked as
        // 8800 in the journal.
        EXPECT_TRUE(UIDriver::type(form->field(Form::kAmountTag), "8800"));
        form->doneButtonIsClicked();
    }

    // The order notices as the host received them.
    std::vector<platform::Json> notices() const {
        std::vector<platform::Json> found;
        for (const auto& body : host.trade().receivedRequests()) {
            // The last 8 bytes are cut off before parsing, so a shorter body has to be skipped or
            // end() - 8 would point before its start. A body of 108 bytes leaves 100 of text.
            if (body.size() < 8) continue;
            const std::string text(body.begin(), body.end() - 8);
            if (!platform::TextEncoding::isValidUtf8(text)) continue;
            // With exceptions turned off, text that is no JSON gives a discarded value instead of
            // throwing. is_object() turns that away, and it has to come before value(), which
            // throws on anything but an object.
            const auto json = platform::Json::parse(text, nullptr, false);
            if (json.is_object() && json.value("trans_type", 0) == 926) found.push_back(json);
        }
        return found;
    }

    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<Form> form;
};

}  // namespace

TEST_F(LaboratoryScreensTest, AnInvoicePaidFromTheFormReachesTheHostWithItsNotice) {
    auto confirmation = fillAndConfirm();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->title(), "确认信息");
    for (const char* text : {"王五", "第一医院", "发票号", "INV2026", "赵六", "88.00元"}) {
        EXPECT_TRUE(UIDriver::isTextVisible(text)) << text;
    }
    render("laboratory_confirm.png");

    // The card and the PIN are readied before the payment starts, so the reader has both when it
    // asks for them.
    reader->presentCard(sim::ReaderCard::chip());
    reader->typePin(kPin);
    confirmation->confirmBtnTouchUpInside();
    auto result = test::PromptWalk(navigation, window).untilResult();
    ASSERT_TRUE(result);
    render("laboratory_result.png");
    EXPECT_EQ(result->tradeResult().returnCode, "00") << result->tradeResult().resultDescription.value_or("");
    // The size is a fatal check because the next line indexes the first request.
    ASSERT_EQ(requestsOfType(RazazUdoTrade::kTradeType).size(), 1u);
    EXPECT_EQ(requestsOfType(RazazUdoTrade::kTradeType)[0].value("business_code", ""), Form::kBusinessCode);
    const auto sent = notices();
    ASSERT_EQ(sent.size(), 1u);
    const auto& extra = sent[0]["mall_order_json"]["json_data"]["addtnl_data"];
    EXPECT_EQ(extra.value("invoiceNum", ""), "INV2026") << "an invoice goes as an invoice number";
    // Passes when sample_codes is missing or null. The contains() test comes first because a const
    // object must not be indexed with a key it lacks.
    EXPECT_FALSE(extra.contains("sample_codes") && !extra["sample_codes"].is_null());
    EXPECT_EQ(extra.value("hospital_name", ""), "第一医院");
    EXPECT_EQ(host.journal().netDebit(kCard), 8800);
    EXPECT_FALSE(reader->printedSlips().empty());
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
}

// The confirmation does nothing until every field holds a valid entry, and looks it: faded, not
// the bright blue of a button that acts.
TEST_F(LaboratoryScreensTest, TheConfirmationLooksDisabledUntilEveryFieldIsValid) {
    const auto confirm = form->confirmButton();
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(confirm->alpha(), 0.5);
    fill();
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_EQ(confirm->alpha(), 1.0);
    // Typing adds to what the field holds, so 8800 is cleared first. The amount is then 0, which
    // is filled in but not valid.
    form->field(Form::kAmountTag)->setText("");
    EXPECT_TRUE(UIDriver::type(form->field(Form::kAmountTag), "0"));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(confirm->alpha(), 0.5);
}

TEST_F(LaboratoryScreensTest, ACancelledPaymentShowsItsResult) {
    auto confirmation = fillAndConfirm();
    ASSERT_TRUE(confirmation);
    reader->presentCard(sim::ReaderCard::chip());
    reader->typePin(kPin);
    confirmation->confirmBtnTouchUpInside();
    test::PromptWalk walk(navigation, window);
    // Set before untilResult(), which does the walking.
    walk.cancelAtReceipt = true;
    auto result = walk.untilResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tradeResult().returnCode, "FF20");
    // Only the net sum and the absence of a notice are checked, not whether a payment request went
    // out.
    EXPECT_EQ(host.journal().netDebit(kCard), 0);
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
}
