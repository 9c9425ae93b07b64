#pragma once
// A stored transfer to a corporate account in the recent transfers list: the card-to-card
// cell without the payee card, reporting its query button to its own delegate.
#include <memory>
#include <string>

#include "ui/trade/transfer/TransferRecordViewCell.h"

namespace pos {

class PublicTransferRecordViewCell;

class PublicTransferRecordViewCellProtocol {
public:
    virtual ~PublicTransferRecordViewCellProtocol() = default;
    virtual void publicTransferRecordViewCellDidTapQueryButton(PublicTransferRecordViewCell& cell,
                                                               platform::Button& button) = 0;
};

class PublicTransferRecordViewCell : public TransferRecordViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PublicTransferRecordCell";

    explicit PublicTransferRecordViewCell(const std::string& reuseIdentifier = kReuseIdentifier)
        : TransferRecordViewCell(reuseIdentifier, false) {}

    void setPublicDelegate(std::weak_ptr<PublicTransferRecordViewCellProtocol> delegate) {
        publicDelegate_ = std::move(delegate);
    }
    std::string className() const override { return "PublicTransferRecordViewCell"; }

protected:
    void queryBtnTap() override {
        if (auto delegate = publicDelegate_.lock())
            delegate->publicTransferRecordViewCellDidTapQueryButton(*this, *queryButton());
    }

private:
    std::weak_ptr<PublicTransferRecordViewCellProtocol> publicDelegate_;
};

}  // namespace pos
