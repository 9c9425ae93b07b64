#pragma once
// The fields of one past trade whose slip is printed again, copied from a trade-list row.
#include <optional>
#include <string>

namespace pos {

struct PrintInfo {
    std::optional<std::string> acqInsIdCd;   // acquirer institution code
    std::optional<std::string> amount;       // yuan
    std::optional<std::string> authno;
    std::optional<std::string> bankName;
    std::optional<std::string> dateExpr;
    std::optional<std::string> inpan;        // target account of a service trade
    std::optional<std::string> mchtCd;       // merchant code
    std::optional<std::string> pan;
    std::optional<std::string> partno;       // batch number
    std::optional<std::string> sysTraceNum;  // retrieval reference number
    std::optional<std::string> termCd;       // terminal code
    std::optional<std::string> transDate;
    std::optional<std::string> transNo;      // trace (voucher) number
    std::optional<std::string> transTime;
    std::optional<std::string> transType;    // trade type name

    bool operator==(const PrintInfo&) const = default;
};

}  // namespace pos
