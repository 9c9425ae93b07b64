// The SMS receipt screen in landscape: the number typed on its own pad, the send checks, the
// decline, the cancel, and one answer to the trade however often it is pressed.
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "tests/ui/trade/support/PromptingTrade.h"
#include "tests/ui/trade/support/ScreenFixture.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/SmsView.h"
#include "ui/widgets/ProgressOverlay.h"

using namespace pos;
using platform::Rect;
using platform::UIDriver;
using test::PromptingTrade;

namespace {

// Puts an SmsView on screen in the turned window and drives it through its own number pad and
// buttons. One PromptingTrade is both the trade delegate and the SMS completion delegate, so a
// sent number, a decline or a cancel ends up in its receipts list or its cancels count. Each test
// calls showSms first, because key and number work on the view it creates. A separate test without
// a screen checks the rule for phone numbers directly.
class SmsViewTest : public test::ScreenFixture {
protected:
    // The screen is given upright, 320 wide, before the view is built; the window then measures
    // 568 by 320. A second call replaces the view but keeps the same trade, so receipts and
    // cancels add up over a whole test.
    void showSms(double screenHeight = 568) {
        platform::Screen::main().setBounds(platform::Rect(0, 0, 320, screenHeight));
        sms = std::make_shared<SmsView>();
        sms->setTradeDelegate(trade);
        sms->setReceiptSMSCompleteDelegate(trade);
        show(sms);
        window->renderImage();  // lays the window out turned
    }
    // Taps the pad's keys through the window.
    void key(const std::string& keys) {
        // Buttons are found through the key their tag stands for, so "C" clears and "<" deletes
        // just as digits type. An empty string taps nothing.
        for (char k : keys) {
            const std::string wanted(1, k);
            bool found = false;
            for (const auto& button : sms->numBtns()) {
                if (NumberKey::keyForTag(button->tag()) == wanted) {
                    ASSERT_TRUE(UIDriver::tap(button));
                    found = true;
                }
            }
            // A failed ASSERT returns from this helper only; the calling test is marked failed but
            // runs on.
            ASSERT_TRUE(found) << k;
        }
    }
    std::string number() const { return sms->mobileNum()->text(); }

    std::shared_ptr<PromptingTrade> trade = PromptingTrade::make();
    std::shared_ptr<SmsView> sms;
};

}  // namespace

TEST_F(SmsViewTest, LandscapeScreenWithItsPad) {
    showSms();
    EXPECT_EQ(window->bounds().width(), 568);
    EXPECT_EQ(window->bounds().height(), 320);
    EXPECT_TRUE(UIDriver::isTextVisible(SmsView::kTitle));
    EXPECT_TRUE(UIDriver::isTextVisible(SmsView::kSendTitle));
    EXPECT_TRUE(UIDriver::isTextVisible(SmsView::kDeclineTitle));
    ASSERT_EQ(sms->numBtns().size(), 12u);
    // The third button of the pad starts two steps of 80.5 right of 309, at 470. On the 480 screen
    // the same sum starts from 240 and gives 401.
    EXPECT_EQ(sms->numBtns()[2]->frame().minX(), 309 + 2 * 80.5);
    key("13800138000");
    EXPECT_EQ(number(), "13800138000");
    render("sms_568x320.png");
}

TEST_F(SmsViewTest, ThreeAndAHalfInchPadStartsFurtherLeft) {
    showSms(480);
    EXPECT_EQ(sms->numBtns()[2]->frame().minX(), 240 + 2 * 80.5);
}

TEST_F(SmsViewTest, KeyEditing) {
    showSms();
    // A delete on an empty field does nothing, and a twelfth digit is dropped, not shifted in:
    // "138001380001" shows "13800138000". After one delete the full field takes a digit again.
    const struct {
        const char* keys;
        const char* shown;
    } cases[] = {
        {"<", ""}, {"123<", "12"}, {"123C", ""}, {"138001380001", "13800138000"}, {"13800138000<9", "13800138009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The same screen serves every case, so the number left by the last one is cleared first.
        key("C");
        key(c.keys);
        EXPECT_EQ(number(), c.shown);
    }
}

TEST_F(SmsViewTest, SendChecksTheNumber) {
    showSms();
    // The accepted number has to come last: the refused cases expect no receipt at all, and the
    // trade is shared by all four. The refused ones are empty, ten digits long, or eleven digits
    // starting with 2.
    const struct {
        const char* keys;
        bool sent;
    } cases[] = {
        {"", false},
        {"1380013800", false},
        {"23800138000", false},
        {"13800138000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        key("C");
        key(c.keys);
        ASSERT_TRUE(UIDriver::tapText(SmsView::kSendTitle));
        settle();
        if (c.sent) {
            ASSERT_EQ(trade->receipts.size(), 1u);
            EXPECT_EQ(trade->receipts[0], std::optional<std::string>(c.keys));
        } else {
            EXPECT_TRUE(UIDriver::waitForText(SmsView::kBadNumberText, kWait));
            EXPECT_TRUE(trade->receipts.empty());
            // The message must be gone before the next case, or its wait would be met by the old
            // message and prove nothing.
            ASSERT_TRUE(waitFor([] { return !UIDriver::isTextVisible(SmsView::kBadNumberText); }));
        }
    }
}

// The whole text has to match, so a trailing line break, a leading space, a twelfth digit or a
// letter in the last place each make it no phone number.
TEST(SmsViewNumberTest, OnlyAWholeElevenDigitNumberStartingWithOneIsAPhone) {
    const struct {
        const char* text;
        bool phone;
    } cases[] = {
        {"13800138000", true},   {"13800138000\n", false}, {"13800138000\r\n", false},
        {" 13800138000", false}, {"138001380001", false},   {"1380013800a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SmsView::isMobileStr(c.text), c.phone);
    }
}

TEST_F(SmsViewTest, AnswersTheTradeOnce) {
    showSms();
    key("13800138000");
    ASSERT_TRUE(UIDriver::tapText(SmsView::kSendTitle));
    // The later taps must still land on their buttons; it is the answer that is given once, not
    // the buttons that vanish.
    ASSERT_TRUE(UIDriver::tapText(SmsView::kSendTitle));
    ASSERT_TRUE(UIDriver::tapText(SmsView::kDeclineTitle));
    sms->goBack();
    EXPECT_EQ(trade->receipts.size(), 1u);
    EXPECT_EQ(trade->cancels, 0);
}

TEST_F(SmsViewTest, DeclineAnswersNoNumberEvenWithOneTyped) {
    showSms();
    key("13800138000");
    ASSERT_TRUE(UIDriver::tapText(SmsView::kDeclineTitle));
    ASSERT_EQ(trade->receipts.size(), 1u);
    // A decline is a receipt holding no number, which sets it apart from a cancel, where the list
    // stays empty.
    EXPECT_EQ(trade->receipts[0], std::nullopt);
}

TEST_F(SmsViewTest, BackCancelsTheTradeAndStays) {
    showSms();
    ASSERT_TRUE(UIDriver::tapText("返回"));
    EXPECT_EQ(trade->cancels, 1);
    EXPECT_TRUE(trade->receipts.empty());
    // Going back only tells the trade; the view does not take itself off the screen.
    EXPECT_EQ(top(), sms);
}

// The bad-number message on the turned screen reads across it, over the panel, and leaves
// every key of the pad and the number typed in sight, on both screen sizes.
TEST_F(SmsViewTest, BadNumberMessageStandsUprightOverThePanelClearOfThePad) {
    for (const double screenHeight : {568.0, 480.0}) {
        SCOPED_TRACE(screenHeight);
        showSms(screenHeight);
        key("123");
        ASSERT_TRUE(UIDriver::tapText(SmsView::kSendTitle));
        ASSERT_TRUE(UIDriver::waitForText(SmsView::kBadNumberText, kWait));
        auto hud = ProgressOverlay::HUDForView(window);
        ASSERT_TRUE(hud);
        window->layoutIfNeeded();
        // Each view measures in its own turned coordinates, so all the rectangles are converted to
        // the window's before they are compared.
        const Rect text = hud->label()->convertRectTo(hud->label()->bounds(), window.get());
        EXPECT_GT(text.width(), 2 * text.height()) << "the text reads across the screen";
        const Rect panel = sms->panel()->convertRectTo(sms->panel()->bounds(), window.get());
        EXPECT_TRUE(panel.contains(text));
        const Rect field = sms->mobileNum()->convertRectTo(sms->mobileNum()->bounds(), window.get());
        EXPECT_FALSE(text.intersects(field)) << "the number typed stays in sight";
        // The message's dark box, as the overlay draws it around its text.
        const Rect box(text.midX() - hud->size().width / 2, text.midY() - hud->size().height / 2, hud->size().width,
                       hud->size().height);
        // The box is checked against the keys, as it reaches beyond its text; the number field is
        // checked against the text alone.
        for (const auto& key : sms->numBtns()) {
            const Rect frame = key->convertRectTo(key->bounds(), window.get());
            EXPECT_FALSE(box.intersects(frame)) << "key " << key->tag();
        }
        if (screenHeight == 568) render("sms_bad_number_568x320.png");
        ASSERT_TRUE(waitFor([] { return !UIDriver::isTextVisible(SmsView::kBadNumberText); }));
    }
}
