#pragma once
// The answer to a partner application, rendered as a signed URL query.
#include <functional>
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
    // The same query with every value passed through `encodeValue` (percent-encoding, so that
    // a value holding "&" or "=" arrives intact); the signature still covers the values as
    // they are, which is what the partner recomputes after decoding them.
    std::string toUrlQuery(const std::function<std::string(const std::string&)>& encodeValue) const;

    bool operator==(const CallOutParameter&) const = default;
};

}  // namespace pos
