#pragma once
// A table cell that keeps only its content view: every other subview the table adds to it
// (a separator line, for one) is dropped.
#include "platform/foundation/Log.h"
#include "platform/ui/TableViewCell.h"

namespace pos {

class NoSeparatorLabelCell : public platform::TableViewCell {
public:
    using platform::TableViewCell::TableViewCell;
    void didAddSubview(platform::View* subview) override;
    std::string className() const override { return "NoSeparatorLabelCell"; }
    static platform::Logger& log();
};

}  // namespace pos
