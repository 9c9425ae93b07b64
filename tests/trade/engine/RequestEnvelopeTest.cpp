/*
 * Checks the way a request takes from JSON to the wire. encode prints the object as GB18030 text,
 * macRequest builds the reader's MAC command over exactly those bytes, and seal joins the text and
 * the reader's eight-byte answer into the message that HostFrame puts its length before. The order
 * matters: the MAC covers the encoded bytes, so encoding again or changing the text after it would
 * break the match.
 */
#include "trade/engine/RequestEnvelope.h"

#include <gtest/gtest.h>

#include "core/StringUtil.h"
#include "net/socket/HostFrame.h"
#include "platform/foundation/TextEncoding.h"

namespace pos {
namespace {

using platform::Bytes;
using platform::Json;

Bytes requestEnvelopeHex(std::string_view text) { return StringUtil::hexStr2NSData(text).value(); }

TEST(RequestEnvelopeTest, RequestIsPrettyPrintedJsonInGB18030) {
    // {\n  "a": "中"\n}, with 中 as GB18030 D6 D0.
    EXPECT_EQ(RequestEnvelope::encode(Json{{"a", "中"}}), requestEnvelopeHex("7b0a20202261223a2022d6d0220a7d"));

    const Json request = {
        {"trans_type", 900}, {"trans_name", "消费"}, {"location", ""}, {"pos_sn", "R8-0001"}, {"reserved_len", 0}};
    const auto body = RequestEnvelope::encode(request);
    ASSERT_TRUE(body);
    const auto text = platform::TextEncoding::fromGB18030(*body);
    // Compared after parsing, not as text, so the order of the keys does not matter here.
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('\n'), std::string::npos);
    EXPECT_EQ(platform::parseJson(*text), request);
}

TEST(RequestEnvelopeTest, WhatCannotBeSentHasNoBody) {
    // Valid JSON, but only an object makes a request.
    EXPECT_FALSE(RequestEnvelope::encode(Json::array({1, 2})));
    EXPECT_FALSE(RequestEnvelope::encode(Json()));
    EXPECT_FALSE(RequestEnvelope::encode(Json("text")));

    // The largest text that leaves room for the MAC within the 16-bit length, and one more.
    const size_t overhead = RequestEnvelope::encode(Json{{"k", ""}})->size();
    // The empty value prints as 13 bytes, and the limit is 65535 - 8 = 65527, so 65514 letters
    // fit. Each "x" is one byte in GB18030, so one letter more is one byte too many.
    const size_t fits = RequestEnvelope::kMaxBodyLength - overhead;
    const auto largest = RequestEnvelope::encode(Json{{"k", std::string(fits, 'x')}});
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size() + RequestEnvelope::kMacLength, 0xFFFFu);
    EXPECT_FALSE(RequestEnvelope::encode(Json{{"k", std::string(fits + 1, 'x')}}));
}

TEST(RequestEnvelopeTest, MacCommandCoversTheFoldedMD5OfTheBytesSent) {
    const Bytes card = requestEnvelopeHex("0000123456789012");
    const auto mac = RequestEnvelope::macRequest(Bytes{'a', 'b', 'c'}, card);
    EXPECT_EQ(mac.code, 1);
    EXPECT_EQ(mac.index, 0);
    // MD5("abc") = 900150983cd24fb0 d6963f7d28e17f72, halves XORed.
    EXPECT_EQ(mac.data, requestEnvelopeHex("46976fe5143330c2"));
    EXPECT_EQ(mac.panBlock, card);
    EXPECT_FALSE(mac.random);

    // No card number: the PAN block is 8 zero bytes. MD5 of nothing still folds.
    const auto noCard = RequestEnvelope::macRequest(Bytes{}, std::nullopt);
    EXPECT_EQ(noCard.panBlock, Bytes(8, 0));
    // MD5 of no bytes is d41d8cd98f00b204 e9800998ecf8427e; the first bytes give d4 XOR e9 = 3d.
    EXPECT_EQ(noCard.data, requestEnvelopeHex("3d9d854163f8f07a"));
}

TEST(RequestEnvelopeTest, SealedRequestGoesOutAsLengthJsonAndMac) {
    const Bytes body = *RequestEnvelope::encode(Json{{"trace", 12}, {"trans_name", "消费"}});
    const Bytes mac = requestEnvelopeHex("a1b2c3d4e5f60718");
    const auto message = RequestEnvelope::seal(body, mac);
    ASSERT_TRUE(message);
    const auto wire = HostFrame::encode(*message);
    ASSERT_TRUE(wire);
    const size_t n = body.size();
    ASSERT_EQ(wire->size(), 2 + n + 8);
    // The length counts the text and the MAC but not its own two bytes.
    EXPECT_EQ(HostFrame::bodyLength(Bytes(wire->begin(), wire->begin() + 2)), n + 8);
    EXPECT_EQ(Bytes(wire->begin() + 2, wire->begin() + 2 + static_cast<long>(n)), body);
    EXPECT_EQ(Bytes(wire->end() - 8, wire->end()), mac);
    // The first four bytes of the MAC, as lower-case hex.
    EXPECT_EQ(RequestEnvelope::featureCode(mac), "a1b2c3d4");
}

TEST(RequestEnvelopeTest, ReaderAnswerThatIsNoMacIsRefused) {
    const Bytes body{'{', '}'};
    // Only exactly eight bytes pass as a MAC; a longer answer is refused, not cut down.
    for (size_t length : {0u, 7u, 9u, 16u}) EXPECT_FALSE(RequestEnvelope::seal(body, Bytes(length, 1))) << length;
    // seal checks the limit itself, so a body that did not come from encode cannot overflow the
    // 16-bit length either.
    EXPECT_FALSE(RequestEnvelope::seal(Bytes(RequestEnvelope::kMaxBodyLength + 1, 'x'), Bytes(8, 1)));
    EXPECT_TRUE(RequestEnvelope::seal(Bytes(RequestEnvelope::kMaxBodyLength, 'x'), Bytes(8, 1)));
    EXPECT_STREQ(RequestEnvelope::kCodeUnusableMAC, "FF05");
    EXPECT_STREQ(RequestEnvelope::kCodeUnpackable, "FF32");
}

}  // namespace
}  // namespace pos
