#pragma once
// The answer to a partner application, rendered as a signed URL query.
#include <string>

namespace pos {

struct CallOutParameter {
    std::string appid;
    std::string tradetype;
    std::string orderid;
    std::string mid;
    std::string tid;
    std::string amount;      // cents
    std::string result;      // "0" success, "1" failure, "2" unclear, "3" cancelled
    std::string resultdesc;
    std::string tradedate;
    std::string tradetime;
    std::string tradenum;
    std::string systemnum;
    std::string authnum;
    std::string arg;
    std::string payPan;      // written masked
    std::string batchNO;     // "lBathch_no"
    std::string oldTraceNO;  // "old_trace"
    std::string expireDate;  // "expire_date"
    std::string bankID;      // "bank_id"
    std::string bankName;    // "bank_name"
    std::string merchantName;  // "merchant_name"
    std::string posSN;       // "posSN"
    std::string tipurl;      // never written into the query

    // The answer query: thirteen signed pairs, the eight unsigned pairs payPan..posSN, arg,
    // and sign (16 lower-case hex digits of the folded MD5 of the thirteen pairs + "&arg=").
    // Values are inserted as they stand, nothing escaped.
    std::string toUrlQuery() const;

    bool operator==(const CallOutParameter&) const = default;
};

}  // namespace pos
