/*
 * Builds a table row around a single rounded button, which the owner reaches through button() to
 * wire up.
 */
#include "ui/trade/ButtonTableViewCell.h"

#include "platform/ui/Label.h"

namespace pos {

ButtonTableViewCell::ButtonTableViewCell(const std::string& reuseIdentifier, const std::string& title)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    setBackgroundColor(platform::Color::clearColor());
    // The clear colour and the empty background view leave nothing of the row itself to see.
    backgroundView = std::make_shared<platform::View>();
    button_ = platform::Button::withType(platform::ButtonType::Custom);
    button_->setFrame(platform::Rect(15, 4, 290, 40));
    button_->setTitle(title);
    button_->setTitleColor(platform::Color::whiteColor());
    // The disabled state has its own title colour, while the background is set once.
    button_->setTitleColor(platform::Color::white(0.85), platform::StateDisabled);
    button_->setBackgroundColor(platform::Color::rgb255(0, 116, 190));
    button_->layer()->cornerRadius = 5;
    contentView()->addSubview(button_);
}

}  // namespace pos
