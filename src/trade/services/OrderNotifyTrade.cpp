/*
 * Builds the notice of a paid order, sends it under a MAC and reports the host's answer. start
 * fills sendJson through prepareData and asks for the MAC; the process hooks then carry the trade
 * through sending, receiving, checking the reply's MAC and posting the result. The MD5 inside the
 * order covers its exact spaced text, so a change to orderData or to spaced changes the signature.
 */
#include "trade/services/OrderNotifyTrade.h"

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/UserDefaults.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

// An absent value leaves its key out altogether, while a value that is present but empty is still
// sent as an empty string.
void putNoticeText(platform::Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

platform::Json orderData(const RadadOrderInfo& order) {
    platform::Json additional = platform::Json::object();
    const auto& extra = order.addtnl_data;
    putNoticeText(additional, "sales_man_name", extra.sale_man_name);
    putNoticeText(additional, "custom_name", extra.custom_name);
    // The two keys exclude each other: once sample_codes is set, even to an empty text, the
    // invoice number is left out.
    if (extra.sample_codes) {
        putNoticeText(additional, "sample_codes", extra.sample_codes);
    } else {
        putNoticeText(additional, "invoiceNum", extra.invoiceNum);
    }
    putNoticeText(additional, "hospital_name", extra.hospital_name);
    platform::Json pay = platform::Json::object();
    const auto& p = order.pay_info;
    putNoticeText(pay, "term_ssn", p.term_ssn);
    putNoticeText(pay, "trans_code", p.trans_code);
    putNoticeText(pay, "currcy_code", p.currcy_code);
    putNoticeText(pay, "terminal_id", p.terminal_id);
    putNoticeText(pay, "trans_datetime", p.trans_datetime);
    putNoticeText(pay, "ins_id_cd", p.ins_id_cd);
    putNoticeText(pay, "trans_amt", p.trans_amt);
    putNoticeText(pay, "card_no", p.card_no);
    putNoticeText(pay, "merchant_id", p.merchant_id);
    putNoticeText(pay, "bank_code", p.bank_code);
    putNoticeText(pay, "batch_no", p.batch_no);
    putNoticeText(pay, "reference", p.reference);
    // Both nested objects are put in even when none of their fields was set.
    platform::Json data = {{"addtnl_data", additional}, {"pay_info", pay}};
    putNoticeText(data, "terminal_id", order.terminal_id);
    putNoticeText(data, "merchant_id", order.merchant_id);
    putNoticeText(data, "order_no", order.order_no);
    putNoticeText(data, "order_type", order.order_type);
    return data;
}

}  // namespace

std::shared_ptr<OrderNotifyTrade> OrderNotifyTrade::make() {
    return std::shared_ptr<OrderNotifyTrade>(new OrderNotifyTrade());
}

OrderNotifyTrade::OrderNotifyTrade() {
    tradeType = kTradeType;
    transtype = "01";
}

std::string OrderNotifyTrade::spaced(const std::string& json) {
    std::string out;
    // A character grows to two at the most, so twice the input's size is enough without another
    // allocation.
    out.reserve(json.size() * 2);
    // For example {"a":1,"b":2} becomes { "a": 1, "b": 2 }: the opening brace, colon and comma get
    // a space behind them, the closing brace one in front.
    for (const char c : json) {
        switch (c) {
            case '{': out += "{ "; break;
            case ':': out += ": "; break;
            case ',': out += ", "; break;
            case '}': out += " }"; break;
            default: out += c;
        }
    }
    return out;
}

platform::Json OrderNotifyTrade::signedOrder(const RadadOrderInfo& order) {
    const platform::Json data = orderData(order);
    // The digest is taken over the spaced form of json_data alone, before it is nested in the
    // request. Without a digest the sign_code is an empty string.
    const auto digest = Algorithm::calcStandardMD5WithString(spaced(platform::dumpJson(data)));
    return {{"sign_code", digest ? StringUtil::nsdata2HexStr(*digest) : std::string()}, {"json_data", data}};
}

// No position, no reader opening: the payment has the reader open already.
void OrderNotifyTrade::start() {
    log().log("订单通知开始");
    // When prepareData returns false, no MAC is asked for and nothing is sent.
    if (prepareData()) calcToServerMAC();
}

bool OrderNotifyTrade::prepareData() {
    const auto& pay = orderinfo.pay_info;
    const std::string when = pay.trans_datetime.value_or("");
    putNoticeText(sendJson, "amount", pay.trans_amt);
    // The first eight characters are the date and the rest is the time: "20240131093015" gives
    // "20240131" and "093015". With eight characters or fewer the time is empty, and without a
    // trans_datetime both are.
    sendJson["pos_date"] = when.substr(0, std::min<size_t>(8, when.size()));
    sendJson["pos_time"] = when.size() > 8 ? when.substr(8) : std::string();
    putNoticeText(sendJson, "psam_no", hardSN);
    if (!putTraceAndBatch(sendJson)) return false;
    sendJson["old_trace"] = paymentTrace;
    sendJson["business_code"] = businessCode;
    TradeFields::put(sendJson, "pan", pan);
    putNoticeText(sendJson, "order_num", orderinfo.order_no);
    sendJson["mall_order_json"] = signedOrder(orderinfo);
    sendJson["trans_type"] = tradeType;
    TradeFields::putOriginAndTerminal(sendJson, tradeOrin, tradeOrinKey);
    const std::string text = spaced(platform::dumpJson(sendJson, 4));
    // The limit is tested on the spaced text, which is longer than the plain JSON and is what goes
    // out. The size counts bytes, so a Chinese character in UTF-8 weighs more than one.
    if (text.size() > RequestEnvelope::kMaxBodyLength) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return false;
    }
    sendData = platform::Bytes(text.begin(), text.end());
    return true;
}

void OrderNotifyTrade::processCalcToServerMAC(const std::optional<platform::Bytes>& mac) {
    progressMessage("发送订单通知");
    AbstractTrade::processCalcToServerMAC(mac);
}

void OrderNotifyTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

// The result comes at once; the connection is closed behind it.
void OrderNotifyTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    // A reply that is not accepted stops here, so tradeCompleted is reached with an accepted one.
    if (!acceptReply(mac)) return;
    tradeCompleted();
    if (connection) connection->disconnect();
}

void OrderNotifyTrade::processTradeComplete() {
    TradeResult result = TradeFields::answered(sendJson, receiveJson, kTypeName, kTradeType);
    // The card number and the amount are taken from the trade's own fields, not from the host's
    // answer.
    result.pan = pan;
    result.amount = amount;
    postSuccess(result);
}

void OrderNotifyTrade::processTradeFailed(const std::string& code) {
    TradeResult result = TradeFields::failed(code, kTypeName, kTradeType, TradeFields::integer(sendJson, "trace"));
    result.pan = pan;
    postFailure(result);
}

}  // namespace pos
