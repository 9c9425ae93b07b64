/*
 * Builds a row's views once, then refills and repositions them for each record the cell is bound
 * to. Building creates and tags the subviews; binding sets the texts, decides what is hidden, and
 * lays everything out from the row height and the cell's own width. The height rule is static so
 * that the table can ask for it without a cell, and both sides agree as long as they pass the same
 * record and rules. The button layout reads the hidden flags, so it has to run after they are set.
 */
#include "ui/trade/TradsRecordCell.h"

#include <cstdio>

#include "platform/foundation/TextEncoding.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/widgets/StrikeThroughLabel.h"

namespace pos {

using platform::Color;
using platform::Font;
using platform::Rect;

namespace {

// The caller sets text, alignment and frame; the tag lets code outside the cell find the label
// through viewWithTag().
std::shared_ptr<platform::Label> label(double fontSize, int tag) {
    auto made = std::make_shared<platform::Label>();
    made->setFont(Font::systemFont(fontSize));
    made->setBackgroundColor(Color::clearColor());
    made->setTag(tag);
    return made;
}

// No action is attached here: the screen that owns the table finds the button by its tag and adds
// one.
std::shared_ptr<platform::Button> button(const char* title, Color color, int tag) {
    auto made = platform::Button::withType(platform::ButtonType::Custom);
    made->setTitle(title);
    made->setTitleColor(Color::whiteColor());
    made->setBackgroundColor(color);
    made->setTag(tag);
    return made;
}

// The text from the UTF-16 position on; empty when the text is shorter.
std::string fromPosition(const std::string& text, size_t position) {
    std::u16string units = platform::TextEncoding::toUtf16(text);
    // substr() throws for a start past the end, so the length is tested first: "2014" from
    // position 5 gives an empty text.
    return position < units.size() ? platform::TextEncoding::fromUtf16(units.substr(position)) : std::string();
}

std::string firstUnits(const std::string& text, size_t count) {
    // Counting UTF-16 units rather than bytes keeps a multi-byte UTF-8 character from being cut
    // between its bytes. A count past the end is fine, as substr() then returns what there is.
    std::u16string units = platform::TextEncoding::toUtf16(text);
    return platform::TextEncoding::fromUtf16(units.substr(0, count));
}

// The timeline's column: the icon on the line, the date beside the icon, then the panel.
constexpr double kIconLeft = 6, kIconTop = 10, kIconWidth = 32, kIconHeight = 27;
// The date starts at 6 + 32 + 2 = 40 and the panel at 40 + 28 + 2 = 70, which puts the panel's
// texts at 78.
constexpr double kDateLeft = kIconLeft + kIconWidth + 2, kDateWidth = 28, kDateLineHeight = 13;
constexpr double kPanelLeft = kDateLeft + kDateWidth + 2;
// The panel's texts start this far in.
constexpr double kTextLeft = kPanelLeft + 8;

}  // namespace

std::shared_ptr<TradsRecordCell> TradsRecordCell::create() {
    // Cells have to be made here: the constructor leaves the view members null, and bind() uses
    // them without a test.
    auto cell = std::make_shared<TradsRecordCell>(kReuseIdentifier);
    cell->build();
    return cell;
}

TradsRecordCell::TradsRecordCell(const std::string& reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {}

void TradsRecordCell::build() {
    setBackgroundColor(Color::clearColor());
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    auto content = contentView();
    line_ = std::make_shared<platform::View>();
    line_->setBackgroundColor(Color::rgb255(225, 224, 224));
    line_->setTag(kLine);
    auto icon = std::make_shared<platform::ImageView>(platform::Image::named("trads_list_icon.png"));
    // The icon stays in one place whatever the row height, so it is framed once and not kept as a
    // member. The line, dot and panel get their frames in bind().
    icon->setFrame(Rect(kIconLeft, kIconTop, kIconWidth, kIconHeight));
    icon->setTag(kIcon);
    dot_ = std::make_shared<platform::View>();
    dot_->setBackgroundColor(Color::rgb255(0, 113, 190));
    // Half of the 6-point side that bind() gives the dot, which makes it a circle.
    dot_->layer()->cornerRadius = 3;
    dot_->setTag(kDot);
    panel_ = std::make_shared<platform::View>();
    panel_->setBackgroundColor(Color::whiteColor());
    panel_->layer()->cornerRadius = 3;
    panel_->layer()->borderWidth = 0.5;
    panel_->layer()->borderColor = Color::white(190 / 255.0);
    panel_->setTag(kPanel);
    amount_ = std::make_shared<StrikeThroughLabel>();
    amount_->setFont(Font::systemFont(18));
    amount_->setBackgroundColor(Color::clearColor());
    amount_->setTag(kAmount);
    card_ = label(12, kCard);
    serviceTarget_ = label(12, kServiceTarget);
    // A card number shows whole beside the time: its line shrinks a little rather than cut it.
    for (const auto& line : {card_, serviceTarget_}) {
        line->adjustsFontSizeToFitWidth = true;
        line->minimumScaleFactor = 0.8;
    }
    time_ = label(12, kTime);
    type_ = label(16, kType);
    type_->setTextAlignment(platform::TextAlignment::Right);
    trace_ = label(12, kTrace);
    reference_ = label(12, kReference);
    reference_->setTextAlignment(platform::TextAlignment::Right);
    year_ = label(10, kYear);
    year_->setTextAlignment(platform::TextAlignment::Center);
    year_->setFrame(Rect(kDateLeft, kIconTop, kDateWidth, kDateLineHeight));
    monthDay_ = label(10, kMonthDay);
    monthDay_->setTextAlignment(platform::TextAlignment::Center);
    monthDay_->setFrame(Rect(kDateLeft, kIconTop + kDateLineHeight + 1, kDateWidth, kDateLineHeight));
    refund_ = button("退货", Color::rgb255(0, 111, 193), kRefundButton);
    void_ = button("撤消", Color::rgb255(240, 120, 0), kVoidButton);
    query_ = button("查询", Color::rgb255(109, 183, 46), kQueryButton);
    reprint_ = button("打印", Color::rgb255(247, 177, 10), kReprintButton);
    // Later subviews lie over earlier ones: the line goes in first, under the icon and dot, and
    // the panel goes in before the texts and buttons shown on it.
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             line_, icon, year_, monthDay_, dot_, panel_, amount_, card_, serviceTarget_, time_, type_, trace_, reference_,
             refund_, void_, query_, reprint_}) {
        content->addSubview(view);
    }
}

double TradsRecordCell::heightFor(const TraceRecord& record, const RecordActionRules& rules) {
    // Whether isShowInPan() returns a text at all decides the extra line. A record with a target
    // that is expanded and has buttons takes 75 + 45 = 120; a collapsed one without a target takes
    // 60.
    double height = RecordActionRules::isShowInPan(record) ? 75 : 60;
    if (record.isSeclect) height += rules.isSupportButton(record) ? 45 : 15;
    return height;
}

void TradsRecordCell::bind(const TraceRecord& record, const RecordActionRules& rules) {
    amount_->setText("￥ " + record.amountYuan());
    // Set to true or false on each bind, so a reused cell drops the stroke of the record it showed
    // before.
    amount_->setStrikeThroughEnabled(record.transState == "20" || record.transState == "10");
    card_->setText("帐号:" + record.pan);
    auto target = RecordActionRules::isShowInPan(record);
    serviceTarget_->setText(target.value_or(""));
    serviceTarget_->setHidden(!target);
    time_->setText(record.transTime);
    type_->setText(RecordActionRules::constructTraceType(record));
    trace_->setText("流水号:" + std::to_string(record.traceNumber()));
    reference_->setText("参考号:" + record.sysTraceNum);
    // "2014-05-06" shows 2014 and 05-06; a shorter date shows what it has.
    year_->setText(firstUnits(record.transDate, 4));
    monthDay_->setText(fromPosition(record.transDate, 5));

    // A collapsed row hides both numbers and all four buttons. In an expanded row a button also
    // needs its own rule to allow it. layoutButtons() later places just the buttons left visible
    // here.
    bool expanded = record.isSeclect;
    trace_->setHidden(!expanded);
    reference_->setHidden(!expanded);
    void_->setHidden(!expanded || !rules.isSupportVOID(record));
    refund_->setHidden(!expanded || !rules.isSupportRevoke(record));
    query_->setHidden(!expanded || !rules.isSupportQuery(record));
    reprint_->setHidden(!expanded || !rules.isSupportRePrinter(record));

    // A cell that has no frame yet would give negative widths below, so 320 stands in. The screen
    // sets the frame before it binds.
    double width = frame().width() > 0 ? frame().width() : 320;
    double height = heightFor(record, rules);
    line_->setFrame(Rect(22.5, 0, 1, height));
    // On the line below mid-height, under the icon.
    dot_->setFrame(Rect(20, height / 2 + 10, 6, 6));
    // The panel keeps 5 points clear above and below, and 13 at the right: a width of 320 gives
    // 320 - 70 - 13 = 237.
    panel_->setFrame(Rect(kPanelLeft, 5, width - kPanelLeft - 13, height - 10));
    amount_->setFrame(Rect(kTextLeft, 5, width - 18 - kTextLeft, 30));
    type_->setFrame(Rect(width - 150, 5, 130, 30));
    card_->setFrame(Rect(kTextLeft, 35, width - 70 - kTextLeft, 15));
    layoutLines(record, width);
    layoutButtons(width, height);
}

void TradsRecordCell::layoutLines(const TraceRecord& record, double width) {
    // Without an inpan the time sits at 35 beside the card, and the trace and reference at 50.
    // With one, the target line takes 50, the time moves down beside it, and the numbers go to 65.
    double y = 35;
    if (!record.inpan.empty()) {
        serviceTarget_->setFrame(Rect(kTextLeft, 50, width - 70 - kTextLeft, 15));
        y = 50;
    }
    time_->setFrame(Rect(width - 65, y, 50, 15));
    trace_->setFrame(Rect(kTextLeft, y + 15, width - 106 - kTextLeft, 15));
    reference_->setFrame(Rect(width - 166, y + 15, 150, 15));
}

// From the panel's right edge inward: query, reprint, refund, void.
void TradsRecordCell::layoutButtons(double width, double height) {
    std::vector<std::shared_ptr<platform::Button>> shown;
    for (const auto& each : {query_, reprint_, refund_, void_}) {
        if (!each->isHidden()) shown.push_back(each);
    }
    if (shown.empty()) return;
    int n = static_cast<int>(shown.size());
    const double panelWidth = width - kPanelLeft - 13;
    int inner = static_cast<int>(panelWidth) - 20;
    // A lone button gets the same width as one of two, and is not stretched over the panel. At a
    // cell width of 320 the inner width is 237 - 20 = 217: one or two buttons get (217 - 10) / 2 =
    // 103, three get (217 - 20) / 3 = 65.
    int buttonWidth = n <= 2 ? (inner - 10) / 2 : (inner - 20) / n;
    double right = kPanelLeft + panelWidth - 10;
    for (const auto& each : shown) {
        // Each button ends 5 points above the panel's bottom edge. With two at width 320 the right
        // edges are 297 and 297 - 103 - 10 = 184.
        each->setFrame(Rect(right - buttonWidth, height - 30, buttonWidth, 20));
        right -= buttonWidth + 10;
    }
}

}  // namespace pos
