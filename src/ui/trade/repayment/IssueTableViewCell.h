#pragma once
// A row of the issuing-bank chooser: the bank's logo, its name (up to two lines) and the day
// a repayment to it arrives.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace pos {

class IssueTableViewCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "issuebankcell";
    static constexpr double kHeight = 56;

    IssueTableViewCell();

    const std::shared_ptr<platform::ImageView>& bankIconImageView() const { return bankIconImageView_; }
    const std::shared_ptr<platform::Label>& bankNameLabel() const { return bankNameLabel_; }
    const std::shared_ptr<platform::Label>& bookingTimeLabel() const { return bookingTimeLabel_; }
    std::string className() const override { return "IssueTableViewCell"; }

private:
    std::shared_ptr<platform::ImageView> bankIconImageView_;
    std::shared_ptr<platform::Label> bankNameLabel_, bookingTimeLabel_;
};

}  // namespace pos
