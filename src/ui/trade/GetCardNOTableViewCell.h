#pragma once
// A form row for a card number: caption "卡号", the number field and, on the right, the button
// that has the reader read the card, showing the card-swipe animation. The form decides what
// a tap on the button does.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pos {

class GetCardNOTableViewCell : public platform::TableViewCell, public platform::TextFieldDelegate {
public:
    static constexpr const char* kReuseIdentifier = "GetCardNOCell";
    static constexpr const char* kTitle = "卡号";
    static constexpr double kMargin = 15;
    static constexpr double kTitleWidth = 45;
    static constexpr double kGap = 5;
    // The swipe picture's width when it cannot be loaded.
    static constexpr double kPictureWidth = 75;

    explicit GetCardNOTableViewCell(const std::string& reuseIdentifier = kReuseIdentifier);

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Button>& imageButton() const { return imageButton_; }
    const std::shared_ptr<platform::TextField>& cardNOTF() const { return cardNOTF_; }
    // Plays the swipe animation in the image button.
    void startSwipeAnimation();

    bool textFieldShouldChangeCharacters(platform::TextField&, platform::TextRange range,
                                         const std::string& replacement) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    std::string className() const override { return "GetCardNOTableViewCell"; }

private:
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Button> imageButton_;
    std::shared_ptr<platform::TextField> cardNOTF_;
};

}  // namespace pos
