#pragma once
// One offline contactless record in the upload list: year over month-day, the amount and the
// masked card number, the time of the trade and, for a record the host refused, the mark. The reader's fields are checked before they
// are cut: a short date or time shows as far as its digits go, an amount that is not 1 to 12
// digits shows nothing.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "reader/command/KLC_QPOBCReadRecord.h"

namespace platform {
class Label;
}

namespace pos {

class QPbocRecordTableViewCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "QPbocRecordCell";
    static constexpr double kRowHeight = 68;

    // The texts of the five labels for one record.
    struct Texts {
        std::string year;
        std::string date;
        std::string time;
        std::string amount;
        std::string pan;
    };
    static Texts textsFor(const KLC_QPOBCReadRecord& record);

    static std::shared_ptr<QPbocRecordTableViewCell> create();
    explicit QPbocRecordTableViewCell(const std::string& reuseIdentifier);

    const std::optional<KLC_QPOBCReadRecord>& qpbocRecord() const { return qpbocRecord_; }
    // Keeps the record and fills the labels from it.
    void setQpbocRecord(const KLC_QPOBCReadRecord& record);
    // Marks the record as refused by the host with that code (kRefusedFormat), or as one
    // still to upload (none).
    static constexpr const char* kRefusedFormat = "已拒绝 %s";
    void setRefusal(const std::optional<std::string>& code);

    const std::shared_ptr<platform::Label>& yearLabel() const { return yearLabel_; }
    const std::shared_ptr<platform::Label>& dateLabel() const { return dateLabel_; }
    const std::shared_ptr<platform::Label>& transtimeLabel() const { return transtimeLabel_; }
    const std::shared_ptr<platform::Label>& amountLabel() const { return amountLabel_; }
    const std::shared_ptr<platform::Label>& panLabel() const { return panLabel_; }
    const std::shared_ptr<platform::Label>& refusalLabel() const { return refusalLabel_; }

    void layoutSubviews() override;
    std::string className() const override { return "QPbocRecordTableViewCell"; }

private:
    void build();

    std::optional<KLC_QPOBCReadRecord> qpbocRecord_;
    std::shared_ptr<platform::Label> yearLabel_;
    std::shared_ptr<platform::Label> dateLabel_;
    std::shared_ptr<platform::Label> transtimeLabel_;
    std::shared_ptr<platform::Label> amountLabel_;
    std::shared_ptr<platform::Label> panLabel_;
    std::shared_ptr<platform::Label> refusalLabel_;
};

}  // namespace pos
