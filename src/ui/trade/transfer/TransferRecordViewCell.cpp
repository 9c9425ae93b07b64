/*
 * Builds the cell's views once, at construction, with fixed frames, and then refills the same
 * labels each time setTransferRecord is called. The record passes through TransferRecordCellTexts
 * for its display strings and is also kept whole, so a delegate told of a tap on the query button
 * can read which transfer the row stands for.
 */
#include "ui/trade/transfer/TransferRecordViewCell.h"

#include "platform/graphics/Image.h"
#include "ui/trade/transfer/TransferRecordCellTexts.h"

namespace pos {

using platform::Color;
using platform::Rect;

TransferRecordViewCell::TransferRecordViewCell(const std::string& reuseIdentifier)
    : TransferRecordViewCell(reuseIdentifier, true) {}

TransferRecordViewCell::TransferRecordViewCell(const std::string& reuseIdentifier, bool showsPayeeCard)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    buildViews(showsPayeeCard);
}

std::shared_ptr<platform::Label> TransferRecordViewCell::addLabel(platform::View& parent, const Rect& frame,
                                                                  double size) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setFont(platform::Font::systemFont(size));
    label->setTextColor(Color::white(0.2));
    parent.addSubview(label);
    return label;
}

// Frames are relative to the parent view. The left panel spans x 8 to 72 and the right one 78 to
// 312, leaving a gap of 6.
void TransferRecordViewCell::buildViews(bool showsPayeeCard) {
    leftView_ = std::make_shared<platform::View>(Rect(8, 8, 64, 104));
    contentView()->addSubview(leftView_);
    transdateIMG_ = std::make_shared<platform::ImageView>(platform::Image::named(kDatePicture));
    transdateIMG_->setFrame(Rect(7, 10, 50, 50));
    leftView_->addSubview(transdateIMG_);
    yearLabel_ = addLabel(*leftView_, Rect(0, 64, 64, 18), 13);
    yearLabel_->setTextAlignment(platform::TextAlignment::Center);
    // Parented to the picture rather than the left panel, so its origin is the picture's and the
    // date is drawn over it.
    dateLabel_ = addLabel(*transdateIMG_, Rect(0, 18, 50, 24), 15);
    dateLabel_->setTextAlignment(platform::TextAlignment::Center);

    rightView_ = std::make_shared<platform::View>(Rect(78, 4, 234, 112));
    rightView_->layer()->borderWidth = 1;
    rightView_->layer()->borderColor = Color::rgb255(0, 111, 193);
    rightView_->layer()->cornerRadius = 4;
    contentView()->addSubview(rightView_);
    transtypeLabel_ = addLabel(*rightView_, Rect(6, 4, 120, 20), 14);
    amountLabel_ = addLabel(*rightView_, Rect(120, 4, 108, 20), 15);
    amountLabel_->setTextAlignment(platform::TextAlignment::Right);
    panLabel_ = addLabel(*rightView_, Rect(6, 26, 222, 18), 12);
    // Without a payee card the pointer stays null and the band from y 46 to 64 is left blank; the
    // rows below do not move up.
    if (showsPayeeCard) inpanLabel_ = addLabel(*rightView_, Rect(6, 46, 222, 18), 12);
    transNOLabel_ = addLabel(*rightView_, Rect(6, 66, 120, 18), 12);
    transtimeLabel_ = addLabel(*rightView_, Rect(120, 66, 108, 18), 12);
    transtimeLabel_->setTextAlignment(platform::TextAlignment::Right);
    queryButton_ = platform::Button::withType(platform::ButtonType::Custom);
    queryButton_->setFrame(Rect(164, 86, 64, 22));
    queryButton_->setTitle(kQueryTitle);
    queryButton_->setTitleColor(Color::whiteColor());
    queryButton_->setBackgroundColor(Color::rgb255(0, 116, 190));
    queryButton_->layer()->cornerRadius = 3;
    // Goes through the virtual queryBtnTap, so a subclass override receives the tap without adding
    // a target of its own.
    queryButton_->addTarget(
        this, [this](platform::Control&) { queryBtnTap(); }, platform::TouchUpInside);
    rightView_->addSubview(queryButton_);
}

// Overwrites every label, with empty text if need be, so a reused cell shows nothing of its
// previous row.
void TransferRecordViewCell::setTransferRecord(const TransferRecord& record) {
    transferRecord_ = record;
    const auto texts = TransferRecordCellTexts::of(record);
    yearLabel_->setText(texts.year);
    dateLabel_->setText(texts.date);
    amountLabel_->setText(texts.amount);
    transtypeLabel_->setText(texts.type);
    panLabel_->setText(texts.payerCard);
    if (inpanLabel_) inpanLabel_->setText(texts.payeeCard);
    transNOLabel_->setText(texts.transNO);
    transtimeLabel_->setText(texts.time);
}

// The delegate is locked for the length of the call; if it is already gone, the tap does nothing.
void TransferRecordViewCell::queryBtnTap() {
    if (auto delegate = delegate_.lock()) delegate->transferRecordViewCellDidTapQueryButton(*this, *queryButton_);
}

}  // namespace pos
