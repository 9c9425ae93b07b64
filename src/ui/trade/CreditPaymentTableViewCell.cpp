/*
 * Builds a table row around one amount field and, as that field's delegate, replaces the field's
 * own editing with CashRegisterEntry.
 */
#include "ui/trade/CreditPaymentTableViewCell.h"

#include "ui/trade/CashRegisterEntry.h"

namespace pos {

CreditPaymentTableViewCell::CreditPaymentTableViewCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    creditPaymentTF_ = std::make_shared<platform::TextField>(platform::Rect(100, 7, 205, 30));
    creditPaymentTF_->font = platform::Font::systemFont(15);
    creditPaymentTF_->delegate = this;
    creditPaymentTF_->keyboardType = platform::KeyboardType::NumberPad;
    creditPaymentTF_->returnKeyType = platform::ReturnKeyType::Done;
    creditPaymentTF_->clearButtonMode = platform::TextFieldViewMode::Never;
    creditPaymentTF_->placeholder = kPlaceholder;
    creditPaymentTF_->setText("0.00");
    contentView()->addSubview(creditPaymentTF_);
}

// Writes the new text itself and returns false; returning true would let the field insert the
// replacement a second time. The range is ignored, so an edit works on the end of the amount
// wherever the cursor stands.
bool CreditPaymentTableViewCell::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange,
                                                                 const std::string& replacement) {
    field.setText(CashRegisterEntry::apply(field.text(), replacement));
    return false;
}

}  // namespace pos
