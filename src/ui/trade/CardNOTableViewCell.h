#pragma once
// A bare card-number row: the field fills the row, with the card-swipe animation as its right
// view; the number is typed (at most 19 characters) or read by the reader.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pos {

class CardNOTableViewCell : public platform::TableViewCell, public platform::TextFieldDelegate {
public:
    static constexpr const char* kPlaceholder = "输入卡号或点击刷卡";

    explicit CardNOTableViewCell(const std::string& reuseIdentifier);

    const std::shared_ptr<platform::TextField>& cardNOTF() const { return cardNOTF_; }
    const std::shared_ptr<platform::View>& cardnoRightView() const { return cardnoRightView_; }

    bool textFieldShouldChangeCharacters(platform::TextField&, platform::TextRange range,
                                         const std::string& replacement) override;
    std::string className() const override { return "CardNOTableViewCell"; }

private:
    std::shared_ptr<platform::TextField> cardNOTF_;
    std::shared_ptr<platform::View> cardnoRightView_;
};

}  // namespace pos
