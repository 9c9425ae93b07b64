/*
 * Builds the balance request, checks the reply and turns the host's answer into the result the
 * trade reports. The request goes out through prepareData and calcToServerMAC; the reply comes
 * back through processDataRecv and processCalcFromServerMAC, and processTradeComplete then judges
 * it. An approved answer with a readable balance is posted only after the reader has responded to
 * the display command; other endings are posted at once.
 */
#include "trade/engine/BalanceTrade.h"

#include <algorithm>

#include "core/AmountText.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/TradeFields.h"

namespace pos {

namespace {

const char* const kBalanceTypeName = "余额查询";
const char* const kFailedTypeName = "查询余额";
const char* const kApproved = "00";

}  // namespace

std::shared_ptr<BalanceTrade> BalanceTrade::make() { return std::shared_ptr<BalanceTrade>(new BalanceTrade()); }

BalanceTrade::BalanceTrade() {
    tradeType = kTradeType;
    transtype = "01";
}

// ---- request ----

void BalanceTrade::requestSignature() {
    if (prepareData()) calcToServerMAC();
}

bool BalanceTrade::prepareData() {
    sendJson["EntryMode"] = cardType == kCardTypeChip ? "1000" : "0000";
    // Without a trace and batch nothing is encoded or sent, since requestSignature goes on only
    // when this method returns true.
    if (!putTraceAndBatch(sendJson)) return false;
    TradeFields::put(sendJson, "business_code", businessCode);
    sendJson["keyIndex"] = 0;
    sendJson["location"] = location;
    for (const char* key :
         {"lognitude", "macAlog", "magAlog", "moduleId", "pinAlog", "pin_block", "posp_trace", "reserved_len"})
        sendJson[key] = 0;
    return finishRequest();
}

// ---- reply ----

void BalanceTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

// A chip reply without issuer data ends the chip flow without a completion.
void BalanceTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    handOverIssuerData(false);
}

// ---- results ----

void BalanceTrade::processTradeComplete() {
    if (TradeFields::text(receiveJson, "return_code") == kApproved) {
        displayBalance(TradeFields::text(receiveJson, "addi_amount"));
        return;
    }
    // A refusal is posted as a success too: the query got its answer, so success here does not
    // mean approval.
    postSuccess(answeredResult());
}

// Drops the sign letter wherever it stands and reads the rest as cents: "D000000012345" gives
// 12345 cents and so "-123.45", the same digits with C "123.45". A zero balance gets no minus sign
// even when marked D.
std::optional<std::string> BalanceTrade::balanceYuan(const std::string& balance) {
    const bool debit = balance.find('D') != std::string::npos;
    std::string digits = balance;
    std::erase(digits, 'D');
    std::erase(digits, 'C');
    const auto cents = AmountText::centsFromCentText(digits);
    if (!cents) return std::nullopt;
    const std::string yuan = AmountText::yuanText(*cents);
    return debit && *cents != 0 ? "-" + yuan : yuan;
}

void BalanceTrade::displayBalance(const std::optional<std::string>& balance) {
    TradeResult result = answeredResult();
    const std::string account = "\n账号:" + TradeFields::maskedCard(TradeFields::text(sendJson, "pan"));
    // An absent balance and one that is no amount end alike, reported without using the reader's
    // display.
    const auto yuan = balance ? balanceYuan(*balance) : std::nullopt;
    if (!yuan) {
        result.resultDescription = *result.resultDescription + account + "\n查无此余额信息";
        postSuccess(result);
        return;
    }
    result.resultDescription = *result.resultDescription + account + "\n余额:" + *yuan + "元";
    result.amount = *yuan;
    auto self = std::static_pointer_cast<BalanceTrade>(shared_from_this());
    // Both reader callbacks run this, so a reader that fails to show the balance still lets the
    // trade report it; the captured pointer keeps the trade alive until then.
    const auto shown = [self, result] { self->postSuccess(result); };
    ReaderManager::sharedInstance()->KLA_ShowRowColText(
        "您的余额:\n" + *yuan + "元", 1, 1, kDisplaySeconds, 1, [shown](bool) { shown(); },
        [shown](const std::string&, const std::string&) { shown(); });
}

TradeResult BalanceTrade::answeredResult() const {
    TradeResult result = TradeFields::answered(sendJson, receiveJson, kBalanceTypeName, kTradeType);
    TradeFields::putIssuer(result, receiveJson);
    result.pan = pan;
    return result;
}

// No failure of a balance query asks for a reversal.
void BalanceTrade::processTradeFailed(const std::string& code) {
    postFailure(TradeFields::failed(code, kFailedTypeName, kTradeType, TradeFields::integer(sendJson, "trace")));
}

}  // namespace pos
