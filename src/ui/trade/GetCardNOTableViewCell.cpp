#include "ui/trade/GetCardNOTableViewCell.h"

#include "platform/graphics/Image.h"
#include "ui/trade/CardNumberLength.h"
#include "ui/trade/SwiperUIImageView.h"

namespace pos {

GetCardNOTableViewCell::GetCardNOTableViewCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    titleLabel_ = std::make_shared<platform::Label>(platform::Rect(15, 7, 85, 30));
    titleLabel_->setText(kTitle);
    titleLabel_->setFont(platform::Font::systemFont(15));
    contentView()->addSubview(titleLabel_);
    cardNOTF_ = std::make_shared<platform::TextField>(platform::Rect(100, 7, 145, 30));
    cardNOTF_->font = platform::Font::systemFont(15);
    // Nineteen digits show whole beside the swipe picture.
    cardNOTF_->adjustsFontSizeToFitWidth = true;
    cardNOTF_->minimumFontSize = 10;
    cardNOTF_->keyboardType = platform::KeyboardType::NumberPad;
    cardNOTF_->delegate = this;
    contentView()->addSubview(cardNOTF_);
    imageButton_ = platform::Button::withType(platform::ButtonType::Custom);
    imageButton_->setFrame(platform::Rect(245, 0, 75, 44));
    // The button lays its image view out to the size of its image: without one the animation has no room.
    imageButton_->setImage(platform::Image::named(SwiperUIImageView::frameNames().front()));
    contentView()->addSubview(imageButton_);
    startSwipeAnimation();
}

void GetCardNOTableViewCell::startSwipeAnimation() {
    auto& picture = *imageButton_->imageView();
    picture.setFrame(platform::Rect(0, 0, imageButton_->frame().width(), imageButton_->frame().height()));
    picture.setOpaque(true);
    SwiperUIImageView::animate(picture);
}

bool GetCardNOTableViewCell::textFieldShouldChangeCharacters(platform::TextField&, platform::TextRange range,
                                                             const std::string&) {
    return CardNumberLength::allows(range);
}

bool GetCardNOTableViewCell::textFieldShouldReturn(platform::TextField& field) {
    field.resignFirstResponder();
    return true;
}

}  // namespace pos
