/*
 * Builds a form cell whose single number-pad field has a fixed frame from 120 to 300; the title is
 * not created here, and no delegate is set to limit the input.
 */
#include "ui/trade/InputTableViewCell.h"

#include "platform/ui/Label.h"

namespace pos {

InputTableViewCell::InputTableViewCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    inputField_ = std::make_shared<platform::TextField>(platform::Rect(120, 7, 180, 30));
    inputField_->font = platform::Font::systemFont(14);
    inputField_->keyboardType = platform::KeyboardType::NumberPad;
    contentView()->addSubview(inputField_);
}

}  // namespace pos
