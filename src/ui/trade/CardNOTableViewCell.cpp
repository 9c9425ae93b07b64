/*
 * Builds a card-number field with a swipe picture inside its right edge, and checks each change
 * against the length rule as the field's delegate.
 */
#include "ui/trade/CardNOTableViewCell.h"

#include "ui/trade/CardNumberLength.h"
#include "ui/trade/SwiperUIImageView.h"

namespace pos {

CardNOTableViewCell::CardNOTableViewCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    cardNOTF_ = std::make_shared<platform::TextField>(platform::Rect(15, 7, 290, 30));
    cardNOTF_->font = platform::Font::systemFont(15);
    cardNOTF_->placeholder = kPlaceholder;
    cardNOTF_->keyboardType = platform::KeyboardType::NumberPad;
    cardNOTF_->delegate = this;
    cardnoRightView_ = std::make_shared<platform::View>(platform::Rect(245, 0, 75, 30));
    cardnoRightView_->addSubview(SwiperUIImageView::make(platform::Rect(0, 0, 75, 30)));
    cardNOTF_->setRightView(cardnoRightView_);
    cardNOTF_->rightViewMode = platform::TextFieldViewMode::Always;
    contentView()->addSubview(cardNOTF_);
}

bool CardNOTableViewCell::textFieldShouldChangeCharacters(platform::TextField&, platform::TextRange range,
                                                          const std::string&) {
    // Only the start of the change counts. With 19 digits in the field, another key at the end
    // starts at 19 and is refused, while deleting the last digit starts at 18 and passes.
    return CardNumberLength::allows(range);
}

}  // namespace pos
