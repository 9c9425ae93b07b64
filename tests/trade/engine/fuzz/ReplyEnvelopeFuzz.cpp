// The payment host's reply: text and 8-byte MAC, checked and decoded. The input is the reply
// as the connection hands it over. Every outcome must be a reply object or one of the two
// codes; a decoded reply holds its restored texts as valid UTF-8 strings, and a reply whose
// MAC is right decodes the same whether its MAC was checked or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/foundation/TextEncoding.h"
#include "trade/engine/ReplyEnvelope.h"

using platform::Bytes;
using pos::ReplyEnvelope;

namespace {

void checkEnvelope(bool condition) {
    if (!condition) std::abort();
}

void checkRestoredTexts(const platform::Json& reply) {
    for (const char* key : {"trans_name", "bank_name", "return_describe", "merchant_name"}) {
        auto it = reply.find(key);
        if (it == reply.end()) continue;
        checkEnvelope(it->is_string());
        checkEnvelope(platform::TextEncoding::isValidUtf8(it->get_ref<const std::string&>()));
    }
}

void checkOutcome(const ReplyEnvelope::Opened& opened) {
    if (opened.ok()) {
        checkEnvelope(opened.receiveJson->is_object());
        checkRestoredTexts(*opened.receiveJson);
    } else {
        checkEnvelope(opened.code == ReplyEnvelope::kCodeBadMAC || opened.code == ReplyEnvelope::kCodeNotJson);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes reply(data, data + size);
    const auto command = ReplyEnvelope::macRequest(reply);
    checkEnvelope(command.has_value() == (size > ReplyEnvelope::kMacLength));

    // The reader agrees with the host: the reply's own last 8 bytes are its MAC.
    const Bytes hostMac = size >= ReplyEnvelope::kMacLength ? Bytes(reply.end() - 8, reply.end()) : Bytes{};
    const auto checked = ReplyEnvelope::open(reply, hostMac);
    checkOutcome(checked);
    const auto unchecked = ReplyEnvelope::openUnchecked(reply);
    checkOutcome(unchecked);
    checkEnvelope(checked.ok() == unchecked.ok());
    if (checked.ok()) checkEnvelope(*checked.receiveJson == *unchecked.receiveJson);

    // The reader disagrees: nothing is parsed.
    Bytes otherMac = hostMac.empty() ? Bytes(8, 0) : hostMac;
    otherMac[0] ^= 0xFF;
    const auto refused = ReplyEnvelope::open(reply, otherMac);
    checkEnvelope(!refused.ok() && refused.code == ReplyEnvelope::kCodeBadMAC);
    return 0;
}
