/*
 * Lays out a title beside an amount field and rewrites the amount at each key. The cell is the
 * field's delegate, so a key reaches textFieldShouldChangeCharacters before the text changes.
 * CashRegisterEntry then tells what the key is and makes the new text from the old.
 */
#include "ui/trade/AmountTableViewCell.h"

#include "ui/trade/CashRegisterEntry.h"

namespace pos {

AmountTableViewCell::AmountTableViewCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    selectionStyle = platform::TableViewCellSelectionStyle::None;
    titleLabel_ = std::make_shared<platform::Label>(platform::Rect(15, 7, 85, 30));
    titleLabel_->setText(kTitle);
    titleLabel_->setFont(platform::Font::systemFont(15));
    contentView()->addSubview(titleLabel_);
    amountTF_ = std::make_shared<platform::TextField>(platform::Rect(100, 7, 205, 30));
    amountTF_->font = platform::Font::systemFont(15);
    amountTF_->delegate = this;
    amountTF_->keyboardType = platform::KeyboardType::NumberPad;
    amountTF_->clearButtonMode = platform::TextFieldViewMode::Never;
    amountTF_->placeholder = kPlaceholder;
    contentView()->addSubview(amountTF_);
}

// The field shows only what the entry rule makes of the key: the key's own change is refused.
bool AmountTableViewCell::textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange,
                                                          const std::string& replacement) {
    if (CashRegisterEntry::keyOf(replacement) == CashRegisterEntry::Key::Return) {
        // An amount left empty becomes 0.00 when the return key closes the keyboard.
        if (field.text().empty()) field.setText("0.00");
        field.resignFirstResponder();
        return false;
    }
    // Only the present text and the key count; the cursor's range is ignored.
    field.setText(CashRegisterEntry::apply(field.text(), replacement));
    return false;
}

}  // namespace pos
