// The rows the transfer screens are built from: cash-register entry in the amount rows, the
// card-number length rule, the card text of the transfer screens and the record cell's texts,
// which cut dates and times only when they have the stored length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "ui/trade/AmountTableViewCell.h"
#include "ui/trade/CardNOTableViewCell.h"
#include "ui/trade/CreditPaymentTableViewCell.h"
#include "ui/trade/GetCardNOTableViewCell.h"
#include "ui/trade/SwiperUIImageView.h"
#include "ui/trade/transfer/PublicTransferRecordViewCell.h"
#include "ui/trade/transfer/TransferCardText.h"
#include "ui/trade/transfer/TransferRecordCellTexts.h"
#include "ui/trade/transfer/TransferRecordViewCell.h"

using namespace pos;

namespace {

// Keys pressed on a field, "<" for the delete key and "\n" for return.
void press(platform::TextField& field, const std::string& keys) {
    // Feeds the keys one byte at a time, so a key must be a single-byte character. The results of
    // the edits are ignored: a key the field refuses simply leaves the text as it was, and the
    // caller checks only the final text.
    for (char key : keys) {
        if (key == '<') {
            // The range is worked out afresh from the current text on each press, because the cell
            // may have rewritten the whole field after the key before. On an empty field the
            // delete is still sent.
            field.replaceRange(platform::TextInput::lastCharacterRange(field.text()), "");
        } else {
            field.insertText(std::string(1, key));
        }
    }
}

}  // namespace

TEST(TransferAmountCell, KeysEnterFromTheRightAndTheFieldShowsOnlyTheRule) {
    struct Case {
        const char* start;
        const char* keys;
        const char* shown;
    };
    // Digits shift in from the right as hundredths: "123" passes through 0.01 and 0.12 to 1.23,
    // and a delete shifts back, so 12.34 becomes 1.23. Leading zeros change nothing, a digit that
    // would push 999999.99 further is dropped, and return or a letter leaves the amount alone.
    const std::vector<Case> cases = {
        {"", "5", "0.05"},        {"", "51", "0.51"},    {"", "123", "1.23"},
        {"", "123<", "0.12"},     {"", "<", "0.00"},     {"0.00", "<", "0.00"},
        {"12.34", "<", "1.23"},   {"", "00012", "0.12"}, {"999999.99", "1", "999999.99"},
        {"12.34", "\n", "12.34"}, {"1.00", "a", "1.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.keys);
        // A new cell for each case keeps digits entered in one case from reaching the next.
        AmountTableViewCell cell;
        cell.amountTF()->setText(c.start);
        press(*cell.amountTF(), c.keys);
        EXPECT_EQ(cell.amountTF()->text(), c.shown);
    }
    // An untouched field stays empty, unlike one where delete was pressed, which turns to "0.00"
    // in the cases above.
    AmountTableViewCell cell;
    EXPECT_EQ(cell.amountTF()->text(), "") << "the placeholder shows until the first key";
    EXPECT_EQ(cell.amountTF()->placeholder, AmountTableViewCell::kPlaceholder);
}

TEST(TransferAmountCell, TheStoryboardAmountRowStartsAtZero) {
    CreditPaymentTableViewCell cell("CreditPaymentCell");
    EXPECT_EQ(cell.creditPaymentTF()->text(), "0.00");
    // Goes 0.07, 0.00, 0.00, 0.09: the second delete, at zero, must neither empty the field nor
    // disturb the next digit.
    press(*cell.creditPaymentTF(), "7<<9");
    EXPECT_EQ(cell.creditPaymentTF()->text(), "0.09");
}

TEST(TransferCardNumberCells, TypingStopsAtNineteenWhileEditsInsideStayPossible) {
    GetCardNOTableViewCell reader;
    CardNOTableViewCell typed("CardNOCell");
    for (platform::TextField* field : {reader.cardNOTF().get(), typed.cardNOTF().get()}) {
        // Twenty digits whose last two are 8 and 9, so an ending in 8 proves the extra key was
        // dropped and did not replace the one before it.
        press(*field, "62220212345678901289");
        EXPECT_EQ(field->text(), "6222021234567890128") << "the twentieth digit is refused";
        EXPECT_TRUE(field->deleteBackward()) << "deleting the last of nineteen is allowed";
        // Where the edit starts decides, not the length it leads to: after the delete 18 digits
        // remain, and five more would make 23, yet the edit is accepted. An insertion starting at
        // 19 is refused.
        EXPECT_TRUE(field->replaceRange({18, 0}, "12345")) << "a paste starting at 18 is allowed";
        EXPECT_FALSE(field->replaceRange({19, 0}, "1"));
    }
    EXPECT_EQ(typed.cardNOTF()->placeholder, CardNOTableViewCell::kPlaceholder);
    EXPECT_EQ(reader.titleLabel()->text(), GetCardNOTableViewCell::kTitle);
}

TEST(TransferCardNumberCells, TheSwipeHintPlaysEightFramesASecondForEver) {
    GetCardNOTableViewCell cell;
    const auto& picture = *cell.imageButton()->imageView();
    EXPECT_TRUE(picture.isAnimating());
    EXPECT_EQ(picture.animationDuration, SwiperUIImageView::kDuration);
    EXPECT_EQ(picture.animationRepeatCount, 0);
    const auto names = SwiperUIImageView::frameNames();
    // Must stop the test on a mismatch, since front() and back() on an empty list are undefined.
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names.front(), "swiper_img0001.png");
    EXPECT_EQ(names.back(), "swiper_img0008.png");
    cell.imageButton()->layoutIfNeeded();
    EXPECT_GT(picture.frame().width() * picture.frame().height(), 0) << "the hint has room to show";
}

TEST(TransferCardText, ShowsSixAndFourAndNeverHidesAValidShortNumber) {
    struct Case {
        const char* number;
        const char* shown;
    };
    // Nineteen digits keep six and four around nine stars, sixteen around six. Twelve digits show
    // only the last four, and eleven give an empty text. A number that already holds stars is
    // masked by the same positions.
    const std::vector<Case> cases = {
        {"6222021234567890128", "622202*********0128"},
        {"6222021234567890", "622202******7890"},
        {"622202123456", "********3456"},
        {"62220212345", ""},
        {"", ""},
        {"622202****567890128", "622202*********0128"},
    };
    for (const auto& c : cases) EXPECT_EQ(TransferCardText::shown(c.number), c.shown) << c.number;
}

TEST(TransferRecordTexts, DatesAndTimesAreCutOnlyAtTheirStoredLength) {
    struct Case {
        const char* date;
        const char* time;
        const char* year;
        const char* monthDay;
        const char* clock;
    };
    // Only eight characters of date and six of time are cut; one character fewer or more gives
    // empty texts. "202" is too short even for the year.
    const std::vector<Case> cases = {
        {"20261213", "102030", "2026", "12-13", "10:20:30"},
        {"2026121", "10203", "", "", ""},
        {"", "", "", "", ""},
        {"202", "1", "", "", ""},
        {"2026121300", "1020304", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        TransferRecord record;
        record.transDate = c.date;
        record.transTime = c.time;
        const auto texts = TransferRecordCellTexts::of(record);
        EXPECT_EQ(texts.year, c.year);
        EXPECT_EQ(texts.date, c.monthDay);
        EXPECT_EQ(texts.time, c.clock);
    }
}

TEST(TransferRecordTexts, TheTwoCellsShowTheirCardsTraceAndAmount) {
    TransferRecord record;
    record.transType = "私人转账";
    record.transNO = "17";
    // The two cards differ only in their last digits, 0128 and 0151, so swapped payer and payee
    // labels would fail the checks below.
    record.payerCardNO = "6222021234567890128";
    record.payeeCardNO = "6222021234567890151";
    record.amount = "12.34";
    record.transDate = "20261213";
    // The leading zero must survive into "09:30:05".
    record.transTime = "093005";

    TransferRecordViewCell card;
    card.setTransferRecord(record);
    EXPECT_EQ(card.panLabel()->text(), "转出卡:622202*********0128");
    EXPECT_EQ(card.inpanLabel()->text(), "转入卡:622202*********0151");
    EXPECT_EQ(card.transNOLabel()->text(), "流水号:17");
    EXPECT_EQ(card.amountLabel()->text(), "￥ 12.34");
    EXPECT_EQ(card.dateLabel()->text(), "12-13");
    EXPECT_EQ(card.transtimeLabel()->text(), "09:30:05");
    EXPECT_EQ(card.reuseIdentifier(), "TransferRecordCell");

    PublicTransferRecordViewCell account;
    // The same record, payee card included, goes to this cell, which has no label for it and must
    // still fill the payer's.
    account.setTransferRecord(record);
    EXPECT_EQ(account.inpanLabel(), nullptr) << "the corporate cell has no payee card";
    EXPECT_EQ(account.panLabel()->text(), "转出卡:622202*********0128");
    EXPECT_EQ(account.reuseIdentifier(), "PublicTransferRecordCell");
}
