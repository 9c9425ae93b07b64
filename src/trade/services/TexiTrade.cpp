#include "trade/services/TexiTrade.h"

#include "core/AmountText.h"
#include "reader/command/ReaderManager.h"

namespace pos {

std::shared_ptr<TexiTrade> TexiTrade::make() { return std::shared_ptr<TexiTrade>(new TexiTrade()); }

std::string TexiTrade::additionalCents(const std::string& yuan) {
    std::string digits = std::to_string(AmountText::centsFromYuan(yuan).value_or(0));
    if (digits.size() < kAmountDigits) digits.insert(0, kAmountDigits - digits.size(), '0');
    return digits;
}

void TexiTrade::waittingCard() {
    progressMessage("请刷卡或插IC卡");
    waitedCardKinds = kCardKindsStripeAndChip;
    reader->KLA_WaitingCard(
        kCardWaitSeconds, waitedCardKinds, amountInCents(),
        guardedAnswer<int32_t>([](AbstractTrade& t, const int32_t& kind) { t.processWaitingCard(kind); }),
        readerFailed());
}

void TexiTrade::requestSignature() { processReceiptSMS(std::nullopt); }

void TexiTrade::processReceiptSMS(const std::optional<std::string>& telephone) {
    sendJson["addi_amount"] = additionalCents(addi_amount);
    ConsumeTrade::processReceiptSMS(telephone);
}

}  // namespace pos
