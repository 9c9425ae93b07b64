/*
 * Pairs a table cell with the protocol through which it reports taps on its query button. The
 * owner of the list gives the cell a record and a delegate; a tap later hands the delegate the
 * cell itself, and the delegate reads transferRecord() back from it to learn which row was meant.
 * Subclasses can drop the payee card through the protected constructor and redirect the tap by
 * overriding queryBtnTap.
 */
#pragma once
// A stored card-to-card transfer in the recent transfers list: date, amount, type, both cards
// masked, trace number and time, and a query button that asks the host for its outcome.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "trade/services/TransferRecord.h"

namespace pos {

// Declared ahead because the protocol's method takes the cell by reference before the class is
// defined.
class TransferRecordViewCell;

class TransferRecordViewCellProtocol {
public:
    virtual ~TransferRecordViewCellProtocol() = default;
    virtual void transferRecordViewCellDidTapQueryButton(TransferRecordViewCell& cell, platform::Button& button) = 0;
};

class TransferRecordViewCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TransferRecordCell";
    static constexpr const char* kQueryTitle = "查询";
    static constexpr const char* kDatePicture = "transfer_record_date.png";
    // Must hold both panels that buildViews places: the left one ends at y 112 and the right one
    // at 116.
    static constexpr double kHeight = 120;

    explicit TransferRecordViewCell(const std::string& reuseIdentifier = kReuseIdentifier);

    void setTransferRecord(const TransferRecord& record);
    // Refers to the cell's own copy, which the next setTransferRecord overwrites; a caller that
    // needs it past reuse must copy it.
    const TransferRecord& transferRecord() const { return transferRecord_; }
    // Held weakly, so a cell does not keep its screen alive.
    void setDelegate(std::weak_ptr<TransferRecordViewCellProtocol> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<platform::Label>& yearLabel() const { return yearLabel_; }
    const std::shared_ptr<platform::Label>& dateLabel() const { return dateLabel_; }
    const std::shared_ptr<platform::Label>& amountLabel() const { return amountLabel_; }
    const std::shared_ptr<platform::Label>& transtypeLabel() const { return transtypeLabel_; }
    const std::shared_ptr<platform::Label>& panLabel() const { return panLabel_; }
    // Null in the corporate transfer's cell, which has no payee card.
    const std::shared_ptr<platform::Label>& inpanLabel() const { return inpanLabel_; }
    const std::shared_ptr<platform::Label>& transtimeLabel() const { return transtimeLabel_; }
    const std::shared_ptr<platform::Label>& transNOLabel() const { return transNOLabel_; }
    const std::shared_ptr<platform::Button>& queryButton() const { return queryButton_; }

    std::string className() const override { return "TransferRecordViewCell"; }

protected:
    // The choice of payee label is fixed here, as buildViews runs once; passing false leaves
    // inpanLabel_ null.
    TransferRecordViewCell(const std::string& reuseIdentifier, bool showsPayeeCard);
    virtual void queryBtnTap();

private:
    void buildViews(bool showsPayeeCard);
    std::shared_ptr<platform::Label> addLabel(platform::View& parent, const platform::Rect& frame, double size);

    TransferRecord transferRecord_;
    std::weak_ptr<TransferRecordViewCellProtocol> delegate_;
    std::shared_ptr<platform::View> leftView_, rightView_;
    std::shared_ptr<platform::ImageView> transdateIMG_;
    std::shared_ptr<platform::Label> yearLabel_, dateLabel_, amountLabel_, transtypeLabel_, panLabel_, inpanLabel_,
        transtimeLabel_, transNOLabel_;
    std::shared_ptr<platform::Button> queryButton_;
};

}  // namespace pos
