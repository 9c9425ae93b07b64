/*
 * Builds the card number row from left to right as caption, number field and picture button, then
 * starts the swipe animation in the button. The button's width follows the loaded picture and the
 * field gets what remains. The cell is the field's delegate: it leaves the length rule to
 * CardNumberLength and closes the keyboard on return.
 */
#include "ui/trade/GetCardNOTableViewCell.h"

#include "platform/graphics/Image.h"
#include "ui/trade/CardNumberLength.h"
#include "ui/trade/SwiperUIImageView.h"

namespace pos {

GetCardNOTableViewCell::GetCardNOTableViewCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    const double width = contentView()->bounds().width();
    titleLabel_ = std::make_shared<platform::Label>(platform::Rect(kMargin, 7, kTitleWidth, 30));
    titleLabel_->setText(kTitle);
    titleLabel_->setFont(platform::Font::systemFont(15));
    contentView()->addSubview(titleLabel_);
    // The swipe picture stands whole at the right end; the number takes the room between, wide
    // enough for nineteen digits in full, while typing too.
    auto picture = platform::Image::named(SwiperUIImageView::frameNames().front());
    const double pictureWidth = picture ? picture->size().width : kPictureWidth;
    // With a row 320 wide and a picture of 75, the button starts at 320 - 15 - 75 = 230 and the
    // field runs from 60 to 225, which leaves the gap of 5.
    const double buttonX = width - kMargin - pictureWidth;
    const double fieldX = kMargin + kTitleWidth;
    cardNOTF_ = std::make_shared<platform::TextField>(platform::Rect(fieldX, 7, buttonX - kGap - fieldX, 30));
    cardNOTF_->font = platform::Font::systemFont(15);
    cardNOTF_->adjustsFontSizeToFitWidth = true;
    cardNOTF_->minimumFontSize = 10;
    cardNOTF_->keyboardType = platform::KeyboardType::NumberPad;
    cardNOTF_->delegate = this;
    // When the row changes width the field stretches, while the flexible left margin keeps the
    // button at the right end.
    cardNOTF_->setAutoresizingMask(platform::FlexibleWidth);
    contentView()->addSubview(cardNOTF_);
    imageButton_ = platform::Button::withType(platform::ButtonType::Custom);
    imageButton_->setFrame(platform::Rect(buttonX, 0, pictureWidth, 44));
    imageButton_->setAutoresizingMask(platform::FlexibleLeftMargin);
    // The button lays its image view out to the size of its image: without one the animation has no room.
    imageButton_->setImage(picture);
    contentView()->addSubview(imageButton_);
    startSwipeAnimation();
}

void GetCardNOTableViewCell::startSwipeAnimation() {
    auto& picture = *imageButton_->imageView();
    // The frame is in the button's own coordinates, hence the zero origin; it makes the animation
    // fill the whole button.
    picture.setFrame(platform::Rect(0, 0, imageButton_->frame().width(), imageButton_->frame().height()));
    picture.setOpaque(true);
    SwiperUIImageView::animate(picture);
}

// The decision rests on the replaced range alone; the replacement text is not looked at.
bool GetCardNOTableViewCell::textFieldShouldChangeCharacters(platform::TextField&, platform::TextRange range,
                                                             const std::string&) {
    return CardNumberLength::allows(range);
}

bool GetCardNOTableViewCell::textFieldShouldReturn(platform::TextField& field) {
    field.resignFirstResponder();
    return true;
}

}  // namespace pos
