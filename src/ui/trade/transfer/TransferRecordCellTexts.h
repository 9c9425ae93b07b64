#pragma once
// The texts a transfer record cell shows, cut from the stored record; a date or time of an
// unexpected length shows what can be cut from it safely, never a partial piece.
#include <string>

#include "trade/services/TransferRecord.h"

namespace pos {

struct TransferRecordCellTexts {
    std::string year;    // "2026"
    std::string date;    // "12-13"
    std::string amount;  // "￥12.34"
    std::string type;
    std::string payerCard;  // "转出卡:622202******0128"
    std::string payeeCard;  // "转入卡:..."
    std::string time;       // "10:20:30"
    std::string transNO;    // "流水号:12"

    static TransferRecordCellTexts of(const TransferRecord& record);
};

}  // namespace pos
