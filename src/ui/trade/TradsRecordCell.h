#pragma once
// One past trade in the trade records list: the icon on the time line with the date beside
// it, then a panel with the amount (struck through for voided and failed trades), card and
// service-target lines, type and state, and, when the row is expanded, trace and reference
// numbers with the allowed action buttons.
#include <functional>
#include <memory>

#include "platform/ui/TableViewCell.h"
#include "ui/trade/RecordActionRules.h"
#include "ui/trade/TraceRecord.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

namespace pos {

class StrikeThroughLabel;

class TradsRecordCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "Cell";
    enum Tag {
        kLine = 10001, kIcon, kDot, kPanel, kAmount, kCard, kTime, kType, kTrace, kReference, kYear, kMonthDay,
        kRefundButton, kVoidButton, kQueryButton, kServiceTarget, kReprintButton,
    };

    static std::shared_ptr<TradsRecordCell> create();
    explicit TradsRecordCell(const std::string& reuseIdentifier);

    // Fills the row from the record; the buttons shown are those the rules allow.
    void bind(const TraceRecord& record, const RecordActionRules& rules);
    // 75 with a service-target line, else 60; an expanded row adds 45 with buttons, else 15.
    static double heightFor(const TraceRecord& record, const RecordActionRules& rules);

    std::string className() const override { return "TradsRecordCell"; }

private:
    void build();
    void layoutLines(const TraceRecord& record, double width);
    void layoutButtons(double width, double height);

    std::shared_ptr<platform::View> line_, dot_, panel_;
    std::shared_ptr<StrikeThroughLabel> amount_;
    std::shared_ptr<platform::Label> card_, serviceTarget_, time_, type_, trace_, reference_, year_, monthDay_;
    std::shared_ptr<platform::Button> refund_, void_, query_, reprint_;
};

}  // namespace pos
