/*
 * Builds a form row from a caption and a placeholder text, both fixed at construction; no delegate
 * or keyboard type is set on the field here.
 */
#include "ui/trade/NormalTextFieldTableViewCell.h"

namespace pos {

NormalTextFieldTableViewCell::NormalTextFieldTableViewCell(const std::string& reuseIdentifier, const std::string& title,
                                                           const std::string& placeholder)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    // The caption ends at 15 + 85 = 100, exactly where the field begins, so the two frames have to
    // change together.
    titleLable_ = std::make_shared<platform::Label>(platform::Rect(15, 7, 85, 30));
    titleLable_->setText(title);
    titleLable_->setFont(platform::Font::systemFont(15));
    contentView()->addSubview(titleLable_);
    contentTF_ = std::make_shared<platform::TextField>(platform::Rect(100, 7, 205, 30));
    contentTF_->font = platform::Font::systemFont(15);
    contentTF_->placeholder = placeholder;
    contentView()->addSubview(contentTF_);
}

}  // namespace pos
