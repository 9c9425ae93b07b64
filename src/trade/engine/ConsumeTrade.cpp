#include "trade/engine/ConsumeTrade.h"

#include "core/Algorithm.h"
#include "core/AmountText.h"
#include "core/GlobleData.h"
#include "core/ServerCode.h"
#include "core/StringUtil.h"
#include "core/TradeError.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/RequestEnvelope.h"
#include "trade/engine/SaleSlip.h"

namespace pos {

namespace {

std::optional<std::string> textOf(const platform::Json& json, const char* key) {
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

int32_t integerOf(const platform::Json& json, const char* key) {
    if (!json.is_object()) return 0;
    const auto it = json.find(key);
    if (it == json.end()) return 0;
    if (it->is_number_integer()) return it->get<int32_t>();
    int64_t value = 0;
    for (char c : it->is_string() ? it->get<std::string>() : std::string()) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

void putOptional(platform::Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) {
        json[key] = *value;
    } else {
        json.erase(key);
    }
}

bool flagsReversal(const std::string& code) {
    return code == AbstractTrade::kCodeSend || code == AbstractTrade::kCodeReceive ||
           code == AbstractTrade::kCodeChipDeclined;
}

}  // namespace

std::shared_ptr<ConsumeTrade> ConsumeTrade::make() { return std::shared_ptr<ConsumeTrade>(new ConsumeTrade()); }

ConsumeTrade::ConsumeTrade() {
    tradeType = kTradeType;
    transtype = "02";
}

// ---- card ----

void ConsumeTrade::waittingCard() {
    const auto cents = AmountText::centsFromYuan(amount.value_or(""));
    const auto& config = readerInfo ? readerInfo->terminalConig : std::nullopt;
    const bool contactless = cents && *cents <= kContactlessLimitCents && config && config->isSuportRF;
    progressMessage(contactless ? "请刷/插/挥卡" : "请刷卡或插IC卡");
    reader->KLA_WaitingCard(
        kCardWaitSeconds, contactless ? kCardKindsAll : kCardKindsStripeAndChip, amountInCents(),
        guardedAnswer<int32_t>([](AbstractTrade& t, const int32_t& kind) { t.processWaitingCard(kind); }),
        readerFailed());
}

// ---- request ----

void ConsumeTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    if (!fillRequest(telephone)) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    auto body = RequestEnvelope::encode(sendJson);
    if (!body) {
        tradeFailed(RequestEnvelope::kCodeUnpackable);
        return;
    }
    sendData = std::move(*body);
    log().log("sale request built, trace %d", integerOf(sendJson, "trace"));
    calcToServerMAC();
}

bool ConsumeTrade::fillRequest(const std::optional<std::string>& telephone) {
    const auto cents = AmountText::centsFromYuan(amount.value_or(""));
    if (!cents) return false;
    auto& defaults = platform::UserDefaults::standard();
    // The number is taken before anything is sent and never given back.
    const int64_t trace = defaults.incrementInteger("traceNO");
    putOptional(sendJson, "sms_telephone", telephone);
    sendJson["EntryMode"] = cardType == kCardTypeChip ? "1000" : "0000";
    sendJson["invoice"] = trace;
    sendJson["trace"] = trace;
    if (auto batch = defaults.value("batchNO")) {
        sendJson["lBatchNo"] = *batch;
    } else {
        sendJson.erase("lBatchNo");
    }
    putOptional(sendJson, "business_code", businessCode);
    const std::string centsText = std::to_string(*cents);
    sendJson["amount"] = StringUtil::paddingLeft(
        centsText, "0", static_cast<long long>(kAmountDigits) - static_cast<long long>(centsText.size()));
    sendJson["keyIndex"] = 0;
    sendJson["location"] = location;
    for (const char* key : {"lognitude", "macAlog", "magAlog", "moduleId", "old_trace", "old_trans_type", "pinAlog",
                            "pin_block", "posp_trace", "reserved_len"})
        sendJson[key] = 0;
    sendJson["trans_type"] = tradeType;
    putOptional(sendJson, "tradeOrin", tradeOrin);
    putOptional(sendJson, "tradeOrinKey", tradeOrinKey);
    const auto globals = GlobleData::sharedInstance();
    putOptional(sendJson, "app_ver", globals->login_appver());
    sendJson["os_category"] = "ios";
    putOptional(sendJson, "member_no", globals->login_username());
    putOptional(sendJson, "pos_sn", globals->login_devicecd());
    return true;
}

// ---- reply ----

void ConsumeTrade::processDataRecv(const platform::Bytes& data) {
    AbstractTrade::processDataRecv(data);
    calcFromServerMAC();
}

void ConsumeTrade::processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) {
    if (!acceptReply(mac)) return;
    log().log("sale reply %s", textOf(receiveJson, "return_code").value_or("(none)").c_str());
    handOverIssuerData(true);
}

// ---- results ----

void ConsumeTrade::processTradeComplete() {
    if (textOf(receiveJson, "return_code") != kHostApproved) {
        TradeResult result = completedResult();
        result.needVoid = result.returnCode == kHostCodeUnknown;
        auto self = shared_from_this();
        platform::DispatchQueue::main()->async([self, result] {
            if (self->onTradeSuccess) self->onTradeSuccess(result);
        });
        return;
    }
    const auto& config = readerInfo ? readerInfo->terminalConig : std::nullopt;
    if (config && config->isSuportPrinter) {
        printSlipThenSucceed();
    } else {
        processTradeCompleteInnerSuccess();
    }
}

void ConsumeTrade::printSlipThenSucceed() {
    auto self = std::static_pointer_cast<ConsumeTrade>(shared_from_this());
    printSaleSlipWithCompleteBlock([self] { self->processTradeCompleteInnerSuccess(); });
}

void ConsumeTrade::printSaleSlipWithCompleteBlock(PrintCompletion completion) {
    runPrintStep(SaleSlip::lines(receiveJson, sendJson, compressData, featureCode), std::move(completion));
}

void ConsumeTrade::processTradeCompleteInnerSuccess() {
    TradeResult result = completedResult();
    result.needVoid = false;
    const std::string masked = Algorithm::maskPan(textOf(sendJson, "pan").value_or("")).value_or("");
    result.resultDescription =
        result.resultDescription.value_or("") + "\n账号:" + masked + "\n消费金额:" + amount.value_or("") + "元";
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, result] {
        if (self->onTradeSuccess) self->onTradeSuccess(result);
    });
}

TradeResult ConsumeTrade::completedResult() const {
    TradeResult result;
    result.transactionResult = 0;
    result.transactionTypeName = kTypeName;
    result.transactionType = kTradeType;
    result.returnCode = textOf(receiveJson, "return_code");
    result.resultDescription = ServerCode::sharedInstance()->getServerCodeDesc(result.returnCode.value_or(""));
    result.traceNumber = integerOf(sendJson, "trace");
    result.merchantID = textOf(receiveJson, "merchant_id");
    result.terminalID = textOf(receiveJson, "terminal_id");
    result.tradeDate = textOf(receiveJson, "host_date");
    result.tradeTime = textOf(receiveJson, "host_time");
    result.retriRefNumber = textOf(receiveJson, "RetriRefNum");
    result.authNumber = "";
    result.pan = pan;
    result.batchNumber = textOf(sendJson, "lBatchNo");
    result.cardExpireDate = textOf(receiveJson, "expire_date");
    result.bankID = textOf(receiveJson, "bank_id");
    result.bankName = textOf(receiveJson, "bank_name");
    result.merchantName = textOf(receiveJson, "merchant_name");
    result.posSN = GlobleData::sharedInstance()->login_devicecd();
    result.amount = amount;
    return result;
}

// A failure after the request went out may leave the host having booked the sale: it is
// flagged for reversal as well as the codes that say so themselves.
void ConsumeTrade::processTradeFailed(const std::string& code) {
    TradeResult result;
    result.transactionResult = 1;
    result.transactionTypeName = kTypeName;
    result.transactionType = kTradeType;
    result.traceNumber = integerOf(sendJson, "trace");
    result.resultDescription = TradeError::getTradeErrorDesc(code);
    result.returnCode = code;
    result.needVoid = flagsReversal(code) || needReversal;
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, result] {
        if (self->onTradeFailed) self->onTradeFailed(result);
    });
}

}  // namespace pos
