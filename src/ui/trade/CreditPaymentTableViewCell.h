#pragma once
// An amount row for storyboard cells: `creditPaymentTF` starts at "0.00" and takes cash-register
// entry while the cell is its delegate.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pos {

class CreditPaymentTableViewCell : public platform::TableViewCell, public platform::TextFieldDelegate {
public:
    static constexpr const char* kPlaceholder = "请输入金额";

    explicit CreditPaymentTableViewCell(const std::string& reuseIdentifier);

    const std::shared_ptr<platform::TextField>& creditPaymentTF() const { return creditPaymentTF_; }
    bool textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                         const std::string& replacement) override;
    std::string className() const override { return "CreditPaymentTableViewCell"; }

private:
    std::shared_ptr<platform::TextField> creditPaymentTF_;
};

}  // namespace pos
