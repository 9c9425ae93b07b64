#pragma once
// The amount row of the transfer forms: `amountTF` takes cash-register entry while the cell is
// its delegate (a form may take the field over); the return key closes the keyboard.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pos {

class AmountTableViewCell : public platform::TableViewCell, public platform::TextFieldDelegate {
public:
    static constexpr const char* kReuseIdentifier = "AmountViewCell";
    static constexpr const char* kPlaceholder = "请输入金额";
    static constexpr const char* kTitle = "金额";

    explicit AmountTableViewCell(const std::string& reuseIdentifier = kReuseIdentifier);

    const std::shared_ptr<platform::TextField>& amountTF() const { return amountTF_; }
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    std::string className() const override { return "AmountTableViewCell"; }

private:
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::TextField> amountTF_;
};

}  // namespace pos
