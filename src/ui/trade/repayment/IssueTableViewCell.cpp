/*
 * Lays out a bank row in fixed frames and leaves the contents to be set through the accessors.
 */
#include "ui/trade/repayment/IssueTableViewCell.h"

namespace pos {

using platform::Rect;

IssueTableViewCell::IssueTableViewCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {
    // The frames are centred in the 56-point row: 8 + 40 + 8 here, 6 + 44 + 6 for the name, 16 +
    // 24 + 16 for the date.
    bankIconImageView_ = std::make_shared<platform::ImageView>(Rect(12, 8, 40, 40));
    bankNameLabel_ = std::make_shared<platform::Label>(Rect(62, 6, 140, 44));
    bankNameLabel_->setFont(platform::Font::systemFont(15));
    bankNameLabel_->setNumberOfLines(2);
    bookingTimeLabel_ = std::make_shared<platform::Label>(Rect(200, 16, 112, 24));
    bookingTimeLabel_->setFont(platform::Font::systemFont(13));
    bookingTimeLabel_->setTextColor(platform::Color::white(0.45));
    bookingTimeLabel_->setTextAlignment(platform::TextAlignment::Right);
    contentView()->addSubview(bankIconImageView_);
    contentView()->addSubview(bankNameLabel_);
    contentView()->addSubview(bookingTimeLabel_);
}

}  // namespace pos
