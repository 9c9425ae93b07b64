/*
 * Pins the text that CallOutParameter::toUrlQuery writes for the answer to a call: the order of
 * the keys, the masked card number and the signature at the end. saleResult supplies a fixed sale,
 * answerFor joins it with the incoming call, and the tests compare the query as a whole or just
 * the digits after the last "&sign=". The signature covers fewer fields than the query shows and
 * takes them in another order, so the two are checked separately.
 */
#include "core/CallOutParameter.h"

#include <gtest/gtest.h>

#include "core/Algorithm.h"
#include "core/CallInParameter.h"
#include "core/PrintInfo.h"
#include "core/StringUtil.h"
#include "core/TradeResult.h"

namespace {

using pos::CallOutParameter;

// Keys without a value are still written, so an answer has them even when the call was cancelled.
// The spelling lBathch_no is part of the expected output and must stay as it is.
const char* kEmptyAnswerTail =
    "&payPan=&lBathch_no=&old_trace=&expire_date=&bank_id=&bank_name=&merchant_name=&posSN=&arg=";

TEST(CallOutParameterTest, CancelledCallAnswer) {
    CallOutParameter answer;
    answer.result = "3";
    answer.resultdesc = "用户取消";
    EXPECT_EQ(answer.toUrlQuery(),
              std::string("appid=&tradetype=&orderid=&mid=&tid=&amount=&result=3&resultdesc=用户取消&tradedate="
                          "&tradetime=&tradenum=&systemnum=&authnum=") +
                  kEmptyAnswerTail + "&sign=39e795934b24f0ae");
}

// Encoded values travel intact while the signature stays the one over the values as they are.
TEST(CallOutParameterTest, EncodedValuesKeepTheSignatureOfThePlainValues) {
    CallOutParameter answer;
    answer.result = "0";
    answer.resultdesc = "交易成功";
    answer.bankName = "A&B=C 银行";
    answer.arg = "x&y";
    // Searching from the end matters because arg stands before the signature and, written
    // unencoded, could hold the same text. 6 is the length of "&sign=".
    const auto signOf = [](const std::string& query) { return query.substr(query.rfind("&sign=") + 6); };
    const std::string plain = answer.toUrlQuery();
    const std::string encoded = answer.toUrlQuery([](const std::string& value) {
        std::string out;
        // Works byte by byte, which suits UTF-8: the bytes of a Chinese character are all above
        // 0x7F and cannot be mistaken for '&' or '='.
        for (char c : value) out += (c == '&' || c == '=') ? (c == '&' ? "%26" : "%3D") : std::string(1, c);
        return out;
    });
    // arg is a signed field, so this would fail if the encoder ran before signing: x%26y would be
    // hashed in place of x&y.
    EXPECT_EQ(signOf(encoded), signOf(plain));
    EXPECT_NE(encoded.find("&bank_name=A%26B%3DC 银行&"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("&arg=x%26y&sign="), std::string::npos) << encoded;
}

// The answer to a partner's sale, filled from the trade's result as the application does.
CallOutParameter answerFor(const pos::CallInParameter& call, const pos::TradeResult& result) {
    CallOutParameter answer;
    answer.appid = call.appid;
    // The type goes out as its decimal number, 901 for the sale below, not as transactionTypeName.
    answer.tradetype = std::to_string(result.transactionType);
    answer.orderid = call.orderid;
    answer.mid = result.merchantID.value_or("");
    answer.tid = result.terminalID.value_or("");
    // The result holds yuan and the answer holds cents: "123.45" becomes "12345". A missing
    // amount, or one that cannot be converted, ends as an empty value.
    answer.amount = pos::Algorithm::yuan2Cent(result.amount.value_or("")).value_or("");
    // An unset returnCode compares unequal to "00", so a trade without a return code is reported
    // as "1".
    answer.result = result.returnCode == "00" ? "0" : "1";
    answer.resultdesc = "交易成功";
    answer.tradedate = result.tradeDate.value_or("");
    answer.tradetime = result.tradeTime.value_or("");
    answer.tradenum = std::to_string(result.traceNumber);
    answer.systemnum = result.retriRefNumber.value_or("");
    answer.authnum = result.authNumber.value_or("");
    answer.arg = call.arg;
    answer.payPan = result.pan.value_or("");
    answer.batchNO = result.batchNumber.value_or("");
    answer.oldTraceNO = result.oldTraceNumber.value_or("");
    answer.expireDate = result.cardExpireDate.value_or("");
    answer.bankID = result.bankID.value_or("");
    answer.bankName = result.bankName.value_or("");
    answer.merchantName = result.merchantName.value_or("");
    answer.posSN = result.posSN.value_or("");
    // Set so that OnlySignedFieldsChangeTheSignature can show that this value reaches neither the
    // query nor the signature.
    answer.tipurl = "http://tip.example/never";
    return answer;
}

// oldTraceNumber is left unset on purpose of coverage: the expected query then shows old_trace
// with an empty value. Changing a value here also changes the literals and the signature in
// SaleAnswerByteForByte.
pos::TradeResult saleResult() {
    pos::TradeResult result;
    result.transactionType = 901;
    result.traceNumber = 123;
    result.transactionTypeName = "消费";
    result.returnCode = "00";
    result.merchantID = "898310048990001";
    result.terminalID = "10000001";
    result.tradeDate = "20140506";
    result.tradeTime = "103015";
    result.retriRefNumber = "123456789012";
    result.authNumber = "A1B2C3";
    result.pan = "6222021234567890";
    result.batchNumber = "000001";
    result.cardExpireDate = "2512";
    result.bankID = "01020000";
    result.bankName = "工商银行";
    result.merchantName = "莫凡塔测试店";
    result.posSN = "R8001234";
    result.amount = "123.45";
    return result;
}

TEST(CallOutParameterTest, SaleAnswerByteForByte) {
    pos::CallInParameter call;
    call.appid = "com.partner.shop";
    call.orderid = "ORD-20140506-0001";
    // Holds both separators, and toUrlQuery without an encoder is expected to write them
    // unchanged.
    call.arg = "x=1&y=2";
    CallOutParameter answer = answerFor(call, saleResult());
    // The signed text puts arg after authnum; the answer puts it after posSN.
    const std::string signedText =
        "appid=com.partner.shop&tradetype=901&orderid=ORD-20140506-0001&mid=898310048990001&tid=10000001"
        "&amount=12345&result=0&resultdesc=交易成功&tradedate=20140506&tradetime=103015&tradenum=123"
        "&systemnum=123456789012&authnum=A1B2C3&arg=x=1&y=2";
    // Worked out apart from the code under test: MD5 of the signed text's UTF-8 bytes, its two
    // halves XORed, as lower-case hex.
    const std::string sign = "144876c24b6d10b3";
    // Checks the digest by itself first, so a wrong hash can be told apart from a wrongly built
    // query in the next check.
    EXPECT_EQ(pos::StringUtil::nsdata2HexStr(*pos::Algorithm::calcMD5WithString(signedText)), sign);
    EXPECT_EQ(answer.toUrlQuery(),
              "appid=com.partner.shop&tradetype=901&orderid=ORD-20140506-0001&mid=898310048990001&tid=10000001"
              "&amount=12345&result=0&resultdesc=交易成功&tradedate=20140506&tradetime=103015&tradenum=123"
              "&systemnum=123456789012&authnum=A1B2C3&payPan=622202******7890&lBathch_no=000001&old_trace="
              "&expire_date=2512&bank_id=01020000&bank_name=工商银行&merchant_name=莫凡塔测试店&posSN=R8001234"
              "&arg=x=1&y=2&sign=" + sign);
    // MD5 gives 16 bytes; XORing the two halves leaves 8, which are 16 hex digits.
    EXPECT_EQ(sign.size(), 16u);
}

TEST(CallOutParameterTest, OnlySignedFieldsChangeTheSignature) {
    CallOutParameter base = answerFor(pos::CallInParameter{}, saleResult());
    auto signOf = [](const CallOutParameter& answer) {
        std::string query = answer.toUrlQuery();
        return query.substr(query.rfind("&sign=") + 6);
    };
    const std::string original = signOf(base);
    // Pointers to members let one loop change a single field per round. These fields may differ
    // without affecting the signature.
    std::string CallOutParameter::*unsignedFields[] = {
        &CallOutParameter::payPan,   &CallOutParameter::batchNO,  &CallOutParameter::oldTraceNO,
        &CallOutParameter::expireDate, &CallOutParameter::bankID, &CallOutParameter::bankName,
        &CallOutParameter::merchantName, &CallOutParameter::posSN, &CallOutParameter::tipurl,
    };
    for (auto field : unsignedFields) {
        CallOutParameter changed = base;
        // Appending, rather than overwriting, alters a field whether it was empty or filled, and
        // working on a copy keeps the other fields equal to base.
        changed.*field += "9";
        EXPECT_EQ(signOf(changed), original);
    }
    std::string CallOutParameter::*signedFields[] = {
        &CallOutParameter::appid,  &CallOutParameter::tradetype, &CallOutParameter::orderid,
        &CallOutParameter::mid,    &CallOutParameter::tid,       &CallOutParameter::amount,
        &CallOutParameter::result, &CallOutParameter::resultdesc, &CallOutParameter::tradedate,
        &CallOutParameter::tradetime, &CallOutParameter::tradenum, &CallOutParameter::systemnum,
        &CallOutParameter::authnum, &CallOutParameter::arg,
    };
    for (auto field : signedFields) {
        CallOutParameter changed = base;
        changed.*field += "9";
        EXPECT_NE(signOf(changed), original);
    }
    EXPECT_EQ(base.toUrlQuery().find("tip"), std::string::npos);
}

TEST(CallOutParameterTest, CardNumbersOfTheWrongLengthAreWrittenEmpty) {
    // The first six and last four digits stay and the rest become stars: 16 digits give 6 stars,
    // 19 give 9. With 15 or 20 digits the value is left empty instead of being shown in part.
    const std::pair<const char*, const char*> cases[] = {
        {"6222021234567890", "622202******7890"},
        {"6222021234567890123", "622202*********0123"},
        {"622202123456789", ""},
        {"62220212345678901234", ""},
        {"", ""},
    };
    for (const auto& [pan, written] : cases) {
        CallOutParameter answer;
        answer.payPan = pan;
        std::string query = answer.toUrlQuery();
        // The next key is included in the search so that the value must end exactly there; without
        // it, an empty expected value would match any card number.
        EXPECT_NE(query.find(std::string("&payPan=") + written + "&lBathch_no="), std::string::npos) << pan;
    }
}

TEST(CallOutParameterTest, FreshRecordsHoldNothing) {
    // answerFor relies on this difference: value_or turns an unset field into an empty value.
    pos::TradeResult result;
    EXPECT_FALSE(result.needVoid);
    EXPECT_EQ(result.transactionResult, 0);
    EXPECT_EQ(result.transactionType, 0);
    EXPECT_EQ(result.traceNumber, 0);
    EXPECT_EQ(result.returnCode, std::nullopt);  // unset, not empty
    EXPECT_EQ(result.amount, std::nullopt);
    EXPECT_EQ(pos::PrintInfo{}, pos::PrintInfo{});
    EXPECT_EQ(pos::PrintInfo{}.transType, std::nullopt);
    EXPECT_EQ(pos::CallInParameter{}.callback, "");
}

}  // namespace
