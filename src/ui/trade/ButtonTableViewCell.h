#pragma once
// A form row holding one wide button (a form's next or start button); nothing but the
// button shows in it.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TableViewCell.h"

namespace pos {

class ButtonTableViewCell : public platform::TableViewCell {
public:
    ButtonTableViewCell(const std::string& reuseIdentifier, const std::string& title);

    const std::shared_ptr<platform::Button>& button() const { return button_; }
    std::string className() const override { return "ButtonTableViewCell"; }

private:
    std::shared_ptr<platform::Button> button_;
};

}  // namespace pos
