/*
 * Renders the answer fields as one query string and signs it. A single pass over the signed pairs
 * builds two texts, the raw one to be hashed and the encoded one to be sent; the other pairs and
 * the signature follow. Empty fields are written too, as a key with nothing after "=".
 */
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
    return toUrlQuery([](const std::string& value) { return value; });
}

std::string CallOutParameter::toUrlQuery(const std::function<std::string(const std::string&)>& encodeValue) const {
    std::string maskedPan;
    // A card number whose length maskPan refuses goes out as an empty value, not in clear.
    if (!payPan.empty()) maskedPan = Algorithm::maskPan(payPan).value_or("");
    // The keys carry their own "&", so the pairs are simply joined. Their order is part of the
    // signed text: moving one changes the signature.
    const std::pair<const char*, const std::string*> signedPairs[] = {
        {"appid", &appid},         {"&tradetype", &tradetype}, {"&orderid", &orderid},
        {"&mid", &mid},            {"&tid", &tid},             {"&amount", &amount},
        {"&result", &result},      {"&resultdesc", &resultdesc}, {"&tradedate", &tradedate},
        {"&tradetime", &tradetime}, {"&tradenum", &tradenum},  {"&systemnum", &systemnum},
        {"&authnum", &authnum},
    };
    const std::pair<const char*, const std::string*> unsignedPairs[] = {
        {"&payPan", &maskedPan},   {"&lBathch_no", &batchNO},          {"&old_trace", &oldTraceNO},
        {"&expire_date", &expireDate}, {"&bank_id", &bankID},           {"&bank_name", &bankName},
        {"&merchant_name", &merchantName}, {"&posSN", &posSN},          {"&arg", &arg},
    };

    std::string signedText;
    std::string answer;
    for (const auto& [key, value] : signedPairs) {
        appendPair(signedText, key, *value);
        appendPair(answer, key, encodeValue(*value));
    }
    // arg is signed straight after authnum, although the answer carries it after posSN.
    appendPair(signedText, "&arg", arg);
    auto digest = Algorithm::calcMD5WithString(signedText);
    const std::string sign = digest ? StringUtil::nsdata2HexStr(*digest) : std::string();

    for (const auto& [key, value] : unsignedPairs) appendPair(answer, key, encodeValue(*value));
    // Hex digits need no escaping, so sign does not go through encodeValue.
    appendPair(answer, "&sign", sign);
    return answer;
}

}  // namespace pos
