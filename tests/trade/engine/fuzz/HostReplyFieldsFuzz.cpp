// The decoded payment-host reply as the trades read it, from arbitrary text: the work keys and
// the issuer data as hexadecimal, the balance and amount fields, the signature image's hex and
// the fields every answered trade copies. Each reading gives a value or nothing; a value read
// back converts the same way again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/AmountText.h"
#include "core/StringUtil.h"
#include "platform/foundation/Json.h"
#include "signature/JBIG/JbigCodec.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/TradeFields.h"

using pos::TradeFields;

namespace {

void checkReplyFields(bool condition) {
    if (!condition) std::abort();
}

void readHex(const std::optional<std::string>& text, bool asSignature) {
    if (!text) return;
    const auto bytes = pos::StringUtil::hexStr2NSData(*text);
    if (!bytes || !asSignature) return;
    unsigned char* out = nullptr;
    int length = 0;
    if (pos::iJbig_Decompression(bytes->data(), int(bytes->size()), &out, &length) == pos::kJbigDecompressOk)
        checkReplyFields(length > 0 && size_t(length) <= pos::kJbigBufferSize);
    std::free(out);
}

void readBalance(const std::optional<std::string>& text) {
    if (!text) return;
    const auto yuan = pos::BalanceTrade::balanceYuan(*text);
    if (!yuan) return;
    const std::string unsigned_ = yuan->front() == '-' ? yuan->substr(1) : *yuan;
    checkReplyFields(pos::AmountText::centsFromYuan(unsigned_).has_value());
}

void readReply(const platform::Json& reply) {
    for (const char* key : {"MacKey", "MagKey", "PinKey", "EMVData"}) readHex(TradeFields::text(reply, key), false);
    readHex(TradeFields::text(reply, "image"), true);
    readBalance(TradeFields::text(reply, "addi_amount"));
    if (const auto amount = TradeFields::text(reply, "amount")) {
        if (const auto cents = pos::AmountText::centsFromCentText(*amount))
            checkReplyFields(pos::AmountText::centsFromYuan(pos::AmountText::yuanText(*cents)) == cents);
    }
    (void)TradeFields::integer(reply, "trace");
    platform::Json request = platform::Json::object();
    request["trace"] = 7;
    pos::TradeResult result = TradeFields::answered(request, reply, "Consume", 901);
    TradeFields::putIssuer(result, reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto json = platform::parseJson(text)) {
        readReply(*json);
        return 0;
    }
    // Not JSON: the whole text as each field's value.
    platform::Json reply = platform::Json::object();
    for (const char* key : {"MacKey", "EMVData", "image", "addi_amount", "amount", "trace", "bank_name"}) reply[key] = text;
    readReply(reply);
    return 0;
}
