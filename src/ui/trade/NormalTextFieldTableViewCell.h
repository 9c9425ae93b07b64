#pragma once
// A form row with a caption on the left and one text field, `contentTF`, filling the rest.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pos {

class NormalTextFieldTableViewCell : public platform::TableViewCell {
public:
    NormalTextFieldTableViewCell(const std::string& reuseIdentifier, const std::string& title,
                                 const std::string& placeholder);

    const std::shared_ptr<platform::Label>& titleLable() const { return titleLable_; }
    const std::shared_ptr<platform::TextField>& contentTF() const { return contentTF_; }
    std::string className() const override { return "NormalTextFieldTableViewCell"; }

private:
    std::shared_ptr<platform::Label> titleLable_;
    std::shared_ptr<platform::TextField> contentTF_;
};

}  // namespace pos
