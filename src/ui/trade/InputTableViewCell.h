#pragma once
// A form cell with a title on the left and one text field, `inputField`, filling the rest.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pos {

class InputTableViewCell : public platform::TableViewCell {
public:
    explicit InputTableViewCell(const std::string& reuseIdentifier);

    const std::shared_ptr<platform::TextField>& inputField() const { return inputField_; }
    std::string className() const override { return "InputTableViewCell"; }

private:
    std::shared_ptr<platform::TextField> inputField_;
};

}  // namespace pos
