/*
 * Checks how the bytes of a host reply become JSON. The last eight bytes are a MAC over the folded
 * MD5 of the text before them, and the text is parsed only when that MAC matches. The helpers play
 * both ends with one key: hostReply signs a text, and openAsATradeDoes takes the command from
 * macRequest, computes the reader's answer and passes it to open. A MAC that fails gives FF14 and
 * a text that is no JSON object gives FF31, while a single text value that cannot be decoded costs
 * only its own key. The sign-in reply goes through openUnchecked, which compares no MAC.
 */
#include "trade/engine/ReplyEnvelope.h"

#include <gtest/gtest.h>

#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/reader/ReaderCrypto.h"

namespace pos {
namespace {

using platform::Bytes;
using platform::Json;
using platform::TextEncoding;

// Shared by hostReply and readerMac: with two different keys every signed reply here would end in
// FF14.
const Bytes kReplyEnvelopeMacKey = StringUtil::hexStr2NSData("00112233445566778899AABBCCDDEEFF").value();

// Reply text assembled from pieces, each already in the encoding the host sends it in.
Bytes text(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}
// Copies the bytes as they are, so a Chinese literal passed here stays UTF-8, as the merchant name
// does; gb is for the values sent in GB18030.
Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes gb(std::string_view utf8) { return TextEncoding::toGB18030(utf8); }

// The host's side: the text followed by the MAC over its folded MD5, computed the way the
// reader computes it.
Bytes hostReply(const Bytes& body) {
    Bytes reply = body;
    const Bytes mac = sim::ReaderCrypto::mac(kReplyEnvelopeMacKey, Algorithm::calcMD5(body).value()).value();
    reply.insert(reply.end(), mac.begin(), mac.end());
    return reply;
}

// The reader's side: the MAC of a MAC command.
Bytes readerMac(const KLC_CalculateMAC& command) {
    // A PAN block, when the command has one, goes in front of the data. Reply commands have none,
    // so the MAC covers the digest alone, which is what hostReply signs.
    Bytes input = command.panBlock.value_or(Bytes{});
    input.insert(input.end(), command.data->begin(), command.data->end());
    return sim::ReaderCrypto::mac(kReplyEnvelopeMacKey, input).value();
}

// Without a command there is no MAC to compare, so the result is FF14 and open is not called.
ReplyEnvelope::Opened openAsATradeDoes(const Bytes& recvData) {
    auto command = ReplyEnvelope::macRequest(recvData);
    if (!command) return {std::nullopt, ReplyEnvelope::kCodeBadMAC};
    return ReplyEnvelope::open(recvData, readerMac(*command));
}

// Two encodings in one text: merchant_name is UTF-8 while trans_name, bank_name and
// return_describe are GB18030, so decoding the whole text in either one would spoil some of the
// values.
const Bytes kGoldenText =
    text({ascii("{\n  \"return_code\" : \"00\",\n  \"trans_name\" : \""), gb("消费"),
          ascii("\",\n  \"bank_name\" : \""), gb("中国银行"), ascii("\",\n  \"return_describe\" : \""), gb("交易成功€"),
          ascii("\",\n  \"merchant_name\" : \"测试商户\",\n  \"amount\" : \"000000000100\","
                "\n  \"trace\" : 12,\n  \"EMVData\" : \"9f2608a1b2\"\n}")});

TEST(ReplyEnvelopeTest, GoldenReplyDecodesWithItsChineseTextsRestored) {
    const auto reply = openAsATradeDoes(hostReply(kGoldenText));
    ASSERT_TRUE(reply.ok()) << reply.code;
    const Json expected = {{"return_code", "00"},
                           {"trans_name", "消费"},
                           {"bank_name", "中国银行"},
                           {"return_describe", "交易成功€"},
                           {"merchant_name", "测试商户"},
                           {"amount", "000000000100"},
                           {"trace", 12},
                           {"EMVData", "9f2608a1b2"}};
    EXPECT_EQ(*reply.receiveJson, expected);
}

TEST(ReplyEnvelopeTest, MacCommandCoversTheTextWithoutTheMacAndNoPanBlock) {
    const Bytes reply = hostReply(kGoldenText);
    const auto command = ReplyEnvelope::macRequest(reply);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->code, 1);
    EXPECT_EQ(command->index, 0);
    EXPECT_FALSE(command->panBlock);
    // The digest is of kGoldenText, not of `reply`: taking in the eight MAC bytes would change it
    // and no genuine reply would match.
    EXPECT_EQ(command->data, Algorithm::calcMD5(kGoldenText));
}

TEST(ReplyEnvelopeTest, TamperedRepliesFailWithTheirCode) {
    const Bytes good = hostReply(kGoldenText);
    Bytes badMac = good;
    badMac.back() ^= 0x01;
    Bytes badText = good;
    // Turns the "r" of return_code into "R". The text is still valid JSON, so nothing but the MAC
    // can catch the change.
    badText[5] ^= 0x20;
    struct Case {
        const char* name;
        Bytes reply;
        const char* code;
    };
    // The first five fail at the MAC. The others are signed correctly, so they pass it and fail at
    // the text; the last three stop in the middle of an escape or a character, where decoding must
    // not read past the end.
    const Case cases[] = {
        {"empty", {}, "FF14"},
        {"shorter than its MAC", Bytes(7, 0x7B), "FF14"},
        {"only a MAC", Bytes(8, 0x7B), "FF14"},
        {"MAC changed", badMac, "FF14"},
        {"text changed", badText, "FF14"},
        {"not JSON, MAC right", hostReply(ascii("<html>busy</html>")), "FF31"},
        {"JSON array", hostReply(ascii("[1,2]")), "FF31"},
        {"JSON cut short", hostReply(Bytes(kGoldenText.begin(), kGoldenText.end() - 3)), "FF31"},
        {"text ends inside an escape", hostReply(ascii("{\"a\":\"\\u00")), "FF31"},
        {"text ends after a lone backslash", hostReply(ascii("{\"a\":\"\\")), "FF31"},
        {"text ends inside a GB18030 character", hostReply(text({ascii("{\"trans_name\":\""), Bytes{0x81}})), "FF31"},
    };
    for (const auto& c : cases) {
        const auto reply = openAsATradeDoes(c.reply);
        EXPECT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.code, c.code) << c.name;
    }
}

TEST(ReplyEnvelopeTest, BadMacIsReportedBeforeTheTextIsRead) {
    // Not JSON either: a MAC mismatch must win, since the text is never parsed.
    Bytes reply = hostReply(ascii("not json"));
    const auto wrongMac = Bytes(8, 0xAB);
    EXPECT_EQ(ReplyEnvelope::open(reply, wrongMac).code, "FF14");
    // An answer one byte short or one byte long is a mismatch too, not compared over the part that
    // fits.
    EXPECT_EQ(ReplyEnvelope::open(reply, Bytes(7, 0)).code, "FF14");
    EXPECT_EQ(ReplyEnvelope::open(reply, Bytes(9, 0)).code, "FF14");
}

TEST(ReplyEnvelopeTest, TextThatDoesNotDecodeIsRemovedAndTheRestKept) {
    struct Case {
        const char* name;
        Bytes value;  // the bytes between the quotes
        const char* key;
    };
    // What counts as undecodable depends on the key: GB18030 bytes are right for trans_name but
    // not for merchant_name. In the cut character, 0x81 stands just before the closing quote,
    // which must still end the value and not be taken as its second byte.
    const Case cases[] = {
        {"merchant name not UTF-8", Bytes{0xC3, 0x28}, "merchant_name"},
        {"merchant name in GB18030", gb("测试商户"), "merchant_name"},
        {"trans name with a cut GB18030 character", text({gb("消费"), Bytes{0x81}}), "trans_name"},
        {"bank name with an invalid GB18030 pair", Bytes{0x81, 0x7F}, "bank_name"},
        {"escaped character above U+00FF", ascii("\\u6d88"), "return_describe"},
    };
    for (const auto& c : cases) {
        const Bytes body = text({ascii("{\"return_code\":\"00\",\""), ascii(c.key), ascii("\":\""), c.value,
                                 ascii("\",\"trans_name_en\":\"x\"}")});
        const auto reply = openAsATradeDoes(hostReply(body));
        ASSERT_TRUE(reply.ok()) << c.name;
        EXPECT_FALSE(reply.receiveJson->contains(c.key)) << c.name;
        EXPECT_EQ(reply.receiveJson->value("return_code", ""), "00") << c.name;
        // This key follows the bad value, so finding it shows that the parser picked up again at
        // the right place.
        EXPECT_EQ(reply.receiveJson->value("trans_name_en", ""), "x") << c.name;
    }
}

// A number, a null and an object are valid JSON, but these keys are meant to hold text. They are
// removed, so a caller finds them absent and not of another type; trace is no such key and keeps
// its number.
TEST(ReplyEnvelopeTest, RepairedKeysThatHoldNoTextAreRemoved) {
    const auto reply =
        openAsATradeDoes(hostReply(ascii("{\"trans_name\":12,\"bank_name\":null,"
                                         "\"merchant_name\":{\"a\":1},\"trace\":5}")));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply.receiveJson, (Json{{"trace", 5}}));
}

TEST(ReplyEnvelopeTest, SignInReplyDropsItsLastEightBytesUnchecked) {
    // The eight 0xEE bytes are no computed MAC; they only take up its place and must be cut off
    // before parsing.
    Bytes reply = text({ascii("{\"return_code\":\"00\",\"merchant_name\":\"测试商户\"}"), Bytes(8, 0xEE)});
    const auto opened = ReplyEnvelope::openUnchecked(reply);
    ASSERT_TRUE(opened.ok()) << opened.code;
    EXPECT_EQ(*opened.receiveJson, (Json{{"return_code", "00"}, {"merchant_name", "测试商户"}}));

    // Eight bytes or fewer leave no text once the tail is dropped. The code is FF31 and not FF14,
    // as no MAC was compared.
    for (size_t length : {0u, 5u, 8u}) EXPECT_EQ(ReplyEnvelope::openUnchecked(Bytes(length, '{')).code, "FF31");
    EXPECT_EQ(ReplyEnvelope::openUnchecked(text({ascii("busy"), Bytes(8, 0)})).code, "FF31");
}

}  // namespace
}  // namespace pos
