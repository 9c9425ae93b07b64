/*
 * Turns one reader record into five display texts and lays them out in a table cell with a sixth
 * label for the host's refusal. Raw fields pass through textsFor, which cuts each to its usable
 * digits before formatting, so broken reader data ends as shorter or empty text. setQpbocRecord
 * and setRefusal fill the labels independently, and both ask for a new layout. The labels exist
 * once build has run, which create takes care of.
 */
#include "ui/trade/QPbocRecordTableViewCell.h"

#include <algorithm>
#include <cstdio>

#include "core/Algorithm.h"
#include "platform/ui/Label.h"

namespace pos {

using platform::Color;
using platform::Font;
using platform::Rect;

namespace {

constexpr size_t kDateDigits = 6;  // YYMMDD
constexpr size_t kTimeDigits = 6;  // hhmmss
constexpr size_t kAmountDigits = 12;

// Compares characters directly, so bytes of non-ASCII text, which may be negative as char, simply
// count as no digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of the field, at most `most` of them: what can be cut safely.
std::string leadingDigits(const std::optional<std::string>& field, size_t most) {
    if (!field) return {};
    const auto end = std::find_if(field->begin(), field->end(), [](char c) { return !isDigit(c); });
    // The explicit ptrdiff_t lets the signed distance and the unsigned limit be compared as one
    // type. With a limit of 6, "2403x5" gives "2403" and "24030599" gives "240305".
    return std::string(field->begin(), field->begin() + std::min<ptrdiff_t>(end - field->begin(), most));
}

// "0305" with "-" gives "03-05", "03" stays "03": a separator only between two full pairs.
std::string joinPairs(const std::string& digits, const char* separator) {
    std::string joined;
    // substr stops at the end of the string, so an odd last digit stands alone: "030" with "-"
    // gives "03-0".
    for (size_t at = 0; at < digits.size(); at += 2) {
        if (at > 0) joined += separator;
        joined += digits.substr(at, 2);
    }
    return joined;
}

std::string dateText(const std::string& digits) {
    // Drops the year pair, which has its own label: "240305" leaves "0305", and "2403" leaves
    // "03". The size test is needed because substr(2) throws on a string shorter than two.
    const std::string monthDay = digits.size() > 2 ? digits.substr(2) : std::string();
    return monthDay.size() == 4 ? Algorithm::splitMonthAndDay(monthDay, "-") : joinPairs(monthDay, "-");
}

std::string timeText(const std::string& digits) {
    // Six digits go to splitTime; a shorter time such as "1230" is joined in pairs to "12:30".
    return digits.size() == kTimeDigits ? Algorithm::splitTime(digits, ":") : joinPairs(digits, ":");
}

// Only a whole amount is shown: a partial one would show the wrong money.
std::string amountText(const std::optional<std::string>& field) {
    // Comparing the cut digits with the whole field rejects both a stray character ("12a" is cut
    // to "12") and a thirteenth digit. An empty field passes here, so its outcome rests with
    // cent2Yuan.
    if (!field || leadingDigits(field, kAmountDigits) != *field) return {};
    const auto yuan = Algorithm::cent2Yuan(*field);
    return yuan ? Algorithm::addRMBPrefix(*yuan) : std::string();
}

// A card number of another length than a bank card's shows its last four digits only.
std::string panText(const std::optional<std::string>& field) {
    const std::string pan = field.value_or("");
    if (const auto masked = Algorithm::maskPan(pan)) return "卡号:" + *masked;
    // The length is tested first because end() - 4 is only valid on a string that long. A number
    // of exactly four digits is refused too, since its last four would be all of it.
    const bool lastFourDigits =
        pan.size() > 4 && std::all_of(pan.end() - 4, pan.end(), [](char c) { return isDigit(c); });
    return lastFourDigits ? "卡号:****" + pan.substr(pan.size() - 4) : "卡号:";
}

std::shared_ptr<platform::Label> makeCellLabel(double fontSize, platform::TextAlignment alignment) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(Font::systemFont(fontSize));
    label->setBackgroundColor(Color::clearColor());
    label->setTextAlignment(alignment);
    return label;
}

}  // namespace

QPbocRecordTableViewCell::Texts QPbocRecordTableViewCell::textsFor(const KLC_QPOBCReadRecord& record) {
    const std::string date = leadingDigits(record.date, kDateDigits);
    Texts texts;
    // Needs both year digits and puts them in the 2000s: "24" becomes "2024", while a lone "2"
    // leaves the year empty.
    texts.year = date.size() >= 2 ? "20" + date.substr(0, 2) : std::string();
    texts.date = dateText(date);
    texts.time = timeText(leadingDigits(record.time, kTimeDigits));
    texts.amount = amountText(record.amount);
    texts.pan = panText(record.pan);
    return texts;
}

// The constructor alone leaves every label pointer null and build is private, so cells have to be
// made here before a record is set.
std::shared_ptr<QPbocRecordTableViewCell> QPbocRecordTableViewCell::create() {
    auto cell = std::make_shared<QPbocRecordTableViewCell>(kReuseIdentifier);
    cell->build();
    return cell;
}

QPbocRecordTableViewCell::QPbocRecordTableViewCell(const std::string& reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {}

void QPbocRecordTableViewCell::build() {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    yearLabel_ = makeCellLabel(12, platform::TextAlignment::Center);
    yearLabel_->setTextColor(Color::grayColor());
    dateLabel_ = makeCellLabel(16, platform::TextAlignment::Center);
    amountLabel_ = makeCellLabel(20, platform::TextAlignment::Left);
    amountLabel_->setTextColor(Color::rgb255(0, 116, 190));
    panLabel_ = makeCellLabel(12, platform::TextAlignment::Left);
    panLabel_->setTextColor(Color::grayColor());
    transtimeLabel_ = makeCellLabel(14, platform::TextAlignment::Right);
    refusalLabel_ = makeCellLabel(12, platform::TextAlignment::Right);
    refusalLabel_->setTextColor(Color::redColor());
    refusalLabel_->setHidden(true);
    for (const auto& label : {yearLabel_, dateLabel_, amountLabel_, panLabel_, transtimeLabel_, refusalLabel_}) {
        contentView()->addSubview(label);
    }
}

// Leaves the refusal mark as it was, so a cell used again for another record also needs a
// setRefusal call.
void QPbocRecordTableViewCell::setQpbocRecord(const KLC_QPOBCReadRecord& record) {
    qpbocRecord_ = record;
    const Texts texts = textsFor(record);
    yearLabel_->setText(texts.year);
    dateLabel_->setText(texts.date);
    amountLabel_->setText(texts.amount);
    panLabel_->setText(texts.pan);
    transtimeLabel_->setText(texts.time);
    setNeedsLayout();
}

void QPbocRecordTableViewCell::setRefusal(const std::optional<std::string>& code) {
    char text[64] = "";
    // A code too long for the buffer is cut by snprintf, which still ends the text with a zero.
    if (code) snprintf(text, sizeof text, kRefusedFormat, code->c_str());
    refusalLabel_->setText(text);
    refusalLabel_->setHidden(!code);
    setNeedsLayout();
}

void QPbocRecordTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // Falls back to 320 while the cell has no width yet. At 320 the amount runs from 80 to 230,
    // where the time begins.
    const double width = bounds().width() > 0 ? bounds().width() : 320;
    yearLabel_->setFrame(Rect(10, 10, 60, 18));
    dateLabel_->setFrame(Rect(10, 30, 60, 24));
    amountLabel_->setFrame(Rect(80, 8, width - 170, 30));
    // A refused record's mark takes the right end of the card number's line.
    panLabel_->setFrame(Rect(80, 40, width - (refusalLabel_->isHidden() ? 90 : 150), 18));
    transtimeLabel_->setFrame(Rect(width - 90, 12, 80, 22));
    refusalLabel_->setFrame(Rect(width - 70, 40, 60, 18));
}

}  // namespace pos
