/*
 * Builds the JSON answer to a card trade in layers. fields lays the base that every outcome has,
 * then addTrade, addCard and addIssuerData add what the booking and the card check produced. The
 * base comes first because addTrade may replace the batch number that fields took from the
 * terminal. No state is kept between calls; everything travels in the Json passed along.
 */
#include "sim/host/CardReply.h"

#include "sim/host/EmvTlv.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/HostFields.h"
#include "sim/support/ChipCryptogram.h"

namespace sim {

namespace {

// Issuer scripts as a card would take them: a script identifier (9F18) and one command (86).
const platform::Bytes kScript71 = {0x9F, 0x18, 0x04, 0x00, 0x00, 0x00, 0x71, 0x86, 0x05, 0x84, 0x24, 0x00, 0x00, 0x00};
const platform::Bytes kScript72 = {0x9F, 0x18, 0x04, 0x00, 0x00, 0x00, 0x72, 0x86, 0x05, 0x84, 0x1E, 0x00, 0x00, 0x00};

}  // namespace

// A type without its own case gets the general word, so trans_name is never missing.
const char* CardReply::tradeName(int transType) {
    switch (transType) {
        case 901: return "消费";
        case 902: return "消费撤销";
        case 903: return "退货";
        case 904: return "冲正";
        case 905: return "余额查询";
        case 907: return "TC上送";
        case 920: return "非接交易上送";
        default: return "交易";
    }
}

platform::Json CardReply::fields(const HostRequest& request, const Terminal& terminal, const std::string& code) {
    // Any code but the approved one reads as a failure in return_describe, and a request without a
    // trace is answered with trace 0.
    Json fields = {{"return_code", code},
                   {"return_describe", code == HostCode::kApproved ? "交易成功" : "交易失败"},
                   {"trans_name", tradeName(request.transType)},
                   {"trace", request.fields.value("trace", Json(0))},
                   {"lBatchNo", terminal.batch},
                   {"merchant_id", terminal.merchantId},
                   {"terminal_id", terminal.terminalId},
                   {"merchant_name", terminal.merchantName},
                   {"bank_id", "01020000"},
                   {"bank_name", "测试银行"},
                   {"acq_bank_id", "48020000"}};
    // The reader the request came from is named back: the terminal believes only an answer
    // naming its own.
    for (const char* key : {"pan", "amount", "psam_no"})
        if (request.fields.contains(key)) fields[key] = request.fields.at(key);
    return HostFields::hostStamp(std::move(fields));
}

void CardReply::addTrade(Json& fields, const HostJournal::Trade& trade) {
    fields["RetriRefNum"] = trade.reference;
    if (trade.state != HostJournal::TradeState::Declined) fields["auth_no"] = trade.authCode;
    // The trade's own batch replaces the terminal's current one: a trade booked in batch 000001 is
    // answered with 000001 even if the terminal has moved on to 000002. A trade without a batch
    // leaves the terminal's in place.
    if (!trade.batch.empty()) fields["lBatchNo"] = trade.batch;
}

void CardReply::addCard(Json& fields, const std::optional<TestCard>& card) {
    if (card) fields["expire_date"] = card->expiry;
}

void CardReply::addIssuerData(Json& fields, const HostRequest& request, const CardCheck::Verdict& verdict,
                              const std::string& code, bool scripts) {
    // CardCheck sets cryptogramValid only after it has found 9F26, which is why the lookup below
    // is dereferenced without a check against end().
    if (!verdict.chip || !verdict.cryptogramValid) return;
    const auto cryptogram = verdict.chip->find("9F26");
    // The answer is computed over code, so pass the same code that fields was given, or the chip
    // and the terminal are told different outcomes.
    const auto answer = ChipCryptogram::issuerAuthentication(HostFields::text(request.fields, "pan"), cryptogram->second, code);
    if (!answer) return;
    platform::Bytes data = EmvTlv::element("91", *answer);
    // The order in the joined data is 91, 71, 72. EMVData is set only at the end, so an early
    // return leaves the reply without that field.
    if (scripts) {
        const platform::Bytes first = EmvTlv::element("71", kScript71);
        const platform::Bytes second = EmvTlv::element("72", kScript72);
        data.insert(data.end(), first.begin(), first.end());
        data.insert(data.end(), second.begin(), second.end());
    }
    fields["EMVData"] = HostCrypto::hex(data);
}

}  // namespace sim
