/*
 * Builds the byte strings of a host request from its JSON dictionary. The bytes that encode
 * returns must go unchanged into both macRequest and seal, because the MAC covers exactly those
 * bytes. Failures come back as nullopt, and no state is kept between calls.
 */
#include "trade/engine/RequestEnvelope.h"

#include <algorithm>

#include "core/StringUtil.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {

using platform::Bytes;
using platform::Json;

namespace {

constexpr int kJsonIndent = 2;
constexpr size_t kFeatureCodeBytes = 4;

}  // namespace

std::optional<Bytes> RequestEnvelope::encode(const Json& request) {
    if (!request.is_object()) return std::nullopt;
    Bytes body = platform::TextEncoding::toGB18030(platform::dumpJson(request, kJsonIndent));
    // Even an empty object yields text, so an empty body means a failed conversion. The largest
    // body passed is 65535 - 8 = 65527 bytes.
    if (body.empty() || body.size() > kMaxBodyLength) return std::nullopt;
    return body;
}

Bytes RequestEnvelope::macData(const Bytes& body) {
    const auto digest = platform::MD5::digest(body);
    const size_t half = digest.size() / 2;
    Bytes folded(half);
    for (size_t i = 0; i < half; ++i) folded[i] = digest[i] ^ digest[i + half];
    return folded;
}

KLC_CalculateMAC RequestEnvelope::macRequest(const Bytes& body, const std::optional<Bytes>& cardField) {
    KLC_CalculateMAC mac;
    mac.code = kMacCode;
    mac.index = kMacKeyIndex;
    mac.data = macData(body);
    mac.panBlock = cardField.value_or(Bytes(kMacLength, 0));
    return mac;
}

std::optional<Bytes> RequestEnvelope::seal(const Bytes& body, const Bytes& mac) {
    // Tested again because the body need not come from encode.
    if (mac.size() != kMacLength || body.size() > kMaxBodyLength) return std::nullopt;
    Bytes message;
    message.reserve(body.size() + mac.size());
    message.insert(message.end(), body.begin(), body.end());
    message.insert(message.end(), mac.begin(), mac.end());
    return message;
}

std::string RequestEnvelope::featureCode(const Bytes& mac) {
    // A MAC shorter than 4 bytes gives fewer digits instead of a read past its end.
    const size_t count = std::min(kFeatureCodeBytes, mac.size());
    return StringUtil::bytesToHexString(Bytes(mac.begin(), mac.begin() + static_cast<std::ptrdiff_t>(count)));
}

}  // namespace pos
