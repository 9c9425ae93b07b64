/*
 * Splits a host reply into text and trailing MAC and turns the text into a JSON dictionary. A
 * checked reply takes two calls on the same bytes: macRequest builds the reader's command, then
 * open compares the reader's answer and decodes only on a match. openUnchecked skips the
 * comparison, and both end in decode. No state is kept between the calls.
 */
#include "trade/engine/ReplyEnvelope.h"

#include <algorithm>

#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/TextEncoding.h"
#include "trade/engine/RequestEnvelope.h"

namespace pos {

using platform::Bytes;
using platform::Json;
using platform::TextEncoding;

namespace {

constexpr const char* kGB18030Keys[] = {"trans_name", "bank_name", "return_describe"};
constexpr const char* kUtf8Key = "merchant_name";

// The reply split into its text and its MAC, read through the cursor so that a reply
// shorter than its MAC is refused instead of read outside.
struct Parts {
    // Both spans point into the reply given to split, so they must not outlive it.
    std::span<const uint8_t> text;
    std::span<const uint8_t> mac;
};

std::optional<Parts> split(const Bytes& recvData) {
    // Exactly 8 bytes is refused too, as no text would remain; 20 bytes give 12 of text and 8 of
    // MAC.
    if (recvData.size() <= ReplyEnvelope::kMacLength) return std::nullopt;
    platform::ByteCursor cursor(recvData);
    auto text = cursor.take(recvData.size() - ReplyEnvelope::kMacLength);
    auto mac = cursor.take(ReplyEnvelope::kMacLength);
    if (!text || !mac || !cursor.atEnd()) return std::nullopt;
    return Parts{*text, *mac};
}

// Replaces the value under the key by its restored text, or removes the key.
template <typename Restore>
void restoreField(Json& reply, const char* key, Restore restore) {
    auto it = reply.find(key);
    if (it == reply.end()) return;
    std::optional<std::string> restored;
    // A value that is not a string leaves nothing restored, so its key is removed as well.
    if (it->is_string()) restored = restore(it->get_ref<const std::string&>());
    if (restored)
        *it = std::move(*restored);
    else
        reply.erase(it);
}

ReplyEnvelope::Opened failure(const char* code) { return {std::nullopt, code}; }

ReplyEnvelope::Opened decoded(std::span<const uint8_t> text) {
    auto reply = ReplyEnvelope::decode(text);
    if (!reply) return failure(ReplyEnvelope::kCodeNotJson);
    return {std::move(reply), {}};
}

}  // namespace

std::optional<KLC_CalculateMAC> ReplyEnvelope::macRequest(const Bytes& recvData) {
    auto parts = split(recvData);
    if (!parts) return std::nullopt;
    KLC_CalculateMAC mac;
    mac.code = RequestEnvelope::kMacCode;
    mac.index = RequestEnvelope::kMacKeyIndex;
    // Code, key index and data preparation come from the request side, so a change there also
    // changes how replies are checked.
    mac.data = RequestEnvelope::macData(Bytes(parts->text.begin(), parts->text.end()));
    return mac;
}

ReplyEnvelope::Opened ReplyEnvelope::open(const Bytes& recvData, const Bytes& readerMac) {
    auto parts = split(recvData);
    // The length is checked first because the comparison below takes no end for readerMac and
    // would read past a shorter one.
    if (!parts || readerMac.size() != kMacLength) return failure(kCodeBadMAC);
    if (!std::equal(parts->mac.begin(), parts->mac.end(), readerMac.begin())) return failure(kCodeBadMAC);
    return decoded(parts->text);
}

ReplyEnvelope::Opened ReplyEnvelope::openUnchecked(const Bytes& recvData) {
    auto parts = split(recvData);
    if (!parts) return failure(kCodeNotJson);
    return decoded(parts->text);
}

std::optional<Json> ReplyEnvelope::decode(std::span<const uint8_t> text) {
    auto reply = platform::parseJson(TextEncoding::fromLatin1(text));
    if (!reply || !reply->is_object()) return std::nullopt;
    for (const char* key : kGB18030Keys) restoreField(*reply, key, restoreGB18030);
    restoreField(*reply, kUtf8Key, restoreUtf8);
    return reply;
}

// For example, the bytes D6 D0 are carried as U+00D6 U+00D0; toLatin1 gives back D6 D0, which
// decode to 中.
std::optional<std::string> ReplyEnvelope::restoreGB18030(std::string_view carried) {
    auto bytes = TextEncoding::toLatin1(carried);
    if (!bytes) return std::nullopt;
    return TextEncoding::fromGB18030(*bytes);
}

std::optional<std::string> ReplyEnvelope::restoreUtf8(std::string_view carried) {
    auto bytes = TextEncoding::toLatin1(carried);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // The recovered bytes are already the wanted text, so they are only validated, not converted.
    if (!TextEncoding::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace pos
