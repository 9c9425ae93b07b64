#include "core/CallOutParameter.h"

#include "core/Algorithm.h"
#include "core/StringUtil.h"

namespace pos {

namespace {

void appendPair(std::string& query, const char* key, const std::string& value) {
    query.append(key);
    query.push_back('=');
    query.append(value);
}

}  // namespace

std::string CallOutParameter::toUrlQuery() const {
    std::string signedText;
    appendPair(signedText, "appid", appid);
    const std::pair<const char*, const std::string*> signedPairs[] = {
        {"&tradetype", &tradetype}, {"&orderid", &orderid},     {"&mid", &mid},
        {"&tid", &tid},             {"&amount", &amount},       {"&result", &result},
        {"&resultdesc", &resultdesc}, {"&tradedate", &tradedate}, {"&tradetime", &tradetime},
        {"&tradenum", &tradenum},   {"&systemnum", &systemnum}, {"&authnum", &authnum},
    };
    for (const auto& [key, value] : signedPairs) appendPair(signedText, key, *value);

    std::string answer = signedText;
    appendPair(signedText, "&arg", arg);
    auto digest = Algorithm::calcMD5WithString(signedText);
    std::string sign = digest ? StringUtil::nsdata2HexStr(*digest) : std::string();

    std::string maskedPan;
    if (!payPan.empty()) maskedPan = Algorithm::maskPan(payPan).value_or("");

    const std::pair<const char*, const std::string*> answerPairs[] = {
        {"&payPan", &maskedPan},   {"&lBathch_no", &batchNO},          {"&old_trace", &oldTraceNO},
        {"&expire_date", &expireDate}, {"&bank_id", &bankID},           {"&bank_name", &bankName},
        {"&merchant_name", &merchantName}, {"&posSN", &posSN},          {"&arg", &arg},
        {"&sign", &sign},
    };
    for (const auto& [key, value] : answerPairs) appendPair(answer, key, *value);
    return answer;
}

}  // namespace pos
