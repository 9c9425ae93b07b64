// The reader log never shows a whole card number, a track, a PIN block, a key or a name.
#include <gtest/gtest.h>

#include <cctype>

#include "reader/command/KLLogMask.h"
#include "support/Hex.h"

using commandtest::hex;
using platform::Bytes;
using pos::KLLogMask;

namespace {

const std::string kPan = "6222021234567890128";
const std::string kPanHex = "36323232303231323334353637383930313238";

Bytes ascii(const std::string& text) { return platform::bytesFromString(text); }

Bytes item(const char* tag, const Bytes& value) {
    Bytes out = hex(tag);
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::string hidden(size_t bytes) { return std::string(bytes * 2, '*'); }

// Lower-case hex of a tag or header written in upper case.
std::string lowerHex(const char* hexText) {
    std::string text(hexText);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Bytes withStatus(Bytes data) {
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}

}  // namespace

TEST(KLLogMaskTest, CardNumbersKeepOnlyTheirEnds) {
    const std::string text = KLLogMask::answerText(withStatus(item("FF03", ascii(kPan))));
    EXPECT_EQ(text.find(kPanHex), std::string::npos) << text;
    // first six and last four characters stay readable, the status word too
    EXPECT_EQ(text, "ff0313" "363232323032" + std::string(18, '*') + "30313238" "9000");
}

TEST(KLLogMaskTest, TracksAndBlocksAreHiddenWhole) {
    for (const char* tag : {"FF0B", "FF0C", "FF0D", "FF23", "FF24", "FF25", "FF0F", "FF18", "FF19"}) {
        const Bytes value = ascii(kPan + "=2812101");
        const std::string text = KLLogMask::dataText(item(tag, value));
        EXPECT_EQ(text.find("3632"), std::string::npos) << tag << " " << text;
        EXPECT_EQ(text.size(), 6 + value.size() * 2) << tag;
    }
}

// EMV data handed back by the chip: the PAN and track-2 equivalent inside FF56 are masked.
TEST(KLLogMaskTest, NestedEmvDataIsMasked) {
    Bytes dol = item("5A", hex("6222021234567890128F"));
    const Bytes track2 = item("57", hex("6222021234567890128D28121010"));
    dol.insert(dol.end(), track2.begin(), track2.end());
    const std::string text = KLLogMask::answerText(withStatus(item("FF56", dol)));
    EXPECT_EQ(text.find("021234567890"), std::string::npos) << text;
    EXPECT_NE(text.find("5a0a622202**********128f"), std::string::npos) << text;
}

// The chip's online data comes back in FF56 behind one leading byte: the items after it are
// masked all the same.
TEST(KLLogMaskTest, EmvDataBehindALeadingByteIsMasked) {
    Bytes dol{0x00};
    for (const Bytes& part : {item("9F26", hex("1122334455667788")), item("5A", hex("6222021234567890128F")),
                              item("57", hex("6222021234567890128D28121010"))})
        dol.insert(dol.end(), part.begin(), part.end());
    Bytes answer = item("FF71", hex("A0"));
    const Bytes online = item("FF56", dol);
    answer.insert(answer.end(), online.begin(), online.end());
    const std::string text = KLLogMask::answerText(withStatus(answer));
    EXPECT_EQ(text.find("021234567890"), std::string::npos) << text;
    EXPECT_NE(text.find("ff5628" "00" "9f26081122334455667788" "5a0a622202**********128f"), std::string::npos) << text;
    // A list kind and tags (the data-object list sent to the reader) still read as they are.
    EXPECT_EQ(KLLogMask::dataText(item("FF56", hex("029F269F27"))), "ff5605029f269f27");
}

// Answer data that is no TLV list: long digit runs are masked, short ones (a clock) stay.
TEST(KLLogMaskTest, RawDigitRuns) {
    EXPECT_EQ(KLLogMask::dataText(ascii("20150102030405")), "3230313530313032303330343035");
    const std::string text = KLLogMask::dataText(ascii("x" + kPan + "=2812"));
    EXPECT_EQ(text.find(kPanHex), std::string::npos) << text;
}

TEST(KLLogMaskTest, FramesMaskTheirBody) {
    Bytes frame = hex("FF8A0300 000B");
    const Bytes body = item("FF18", hex("0000123456789012"));
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(0x00);
    EXPECT_EQ(KLLogMask::frameText(frame), "ff8a0300000bff1808" + std::string(16, '*') + "00");
    EXPECT_EQ(KLLogMask::frameText(hex("FF000300000000")), "ff000300000000");
    EXPECT_EQ(KLLogMask::frameText(hex("F6000753")), "f6000753");
}

// Bytes after the last whole item (here one byte, or a cut item) do not stop the masking of
// the items before them, and are hidden themselves.
TEST(KLLogMaskTest, ItemsBeforeTrailingBytesAreStillMasked) {
    Bytes data = item("FF03", ascii(kPan));
    for (const Bytes& part : {item("5A", hex("6222021234567890128F")), item("57", hex("6222021234567890128D2812"))})
        data.insert(data.end(), part.begin(), part.end());
    for (const Bytes& trailer : {hex("00"), hex("5A0A62220212")}) {
        Bytes answer = data;
        answer.insert(answer.end(), trailer.begin(), trailer.end());
        const std::string text = KLLogMask::answerText(withStatus(answer));
        EXPECT_EQ(text.find("021234567890"), std::string::npos) << text;
        EXPECT_EQ(text.find(kPanHex), std::string::npos) << text;
        EXPECT_EQ(text.find("3132333435"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - trailer.size() * 2 - 4), hidden(trailer.size()) + "9000") << text;
    }
    // The same inside the chip's data, behind its leading byte.
    Bytes dol{0x00};
    dol.insert(dol.end(), data.begin(), data.end());
    dol.push_back(0x01);
    const std::string text = KLLogMask::dataText(item("FF56", dol));
    EXPECT_EQ(text.find("021234567890"), std::string::npos) << text;
}

// A 14-digit card number shows only its first 6 and last 4 digits, in an item and in raw
// answer data; a clock text of as many digits still reads as it is.
TEST(KLLogMaskTest, FourteenDigitCardNumbers) {
    const std::string pan = "62220212345671";
    const std::string masked = "363232323032" + hidden(4) + "35363731";
    EXPECT_EQ(KLLogMask::dataText(item("FF03", ascii(pan))), "ff030e" + masked);
    EXPECT_EQ(KLLogMask::dataText(ascii(pan)), masked);
    EXPECT_EQ(KLLogMask::dataText(ascii("20260102030405")), "3230323630313032303330343035");
}

// Track data around a card number in raw data is hidden up to its end sentinel.
TEST(KLLogMaskTest, RawTracksAreHidden) {
    const std::string track2 = kPan + "=28121010000000000000";
    const std::string text = KLLogMask::dataText(ascii(track2 + "?" + "OK"));
    EXPECT_EQ(text, "363232323032" + hidden(9) + "30313238" + hidden(22) + "4f4b");
    const std::string track1 = "%B" + kPan + "^ZHANG/SAN^2812101000000000?";
    EXPECT_EQ(KLLogMask::dataText(ascii(track1)).find("5a48414e47"), std::string::npos);  // "ZHANG"
}

// PIN blocks, the offline PIN and the cardholder's name are hidden whole.
TEST(KLLogMaskTest, PinBlocksAndNamesAreHiddenWhole) {
    for (const char* tag : {"FF07", "FF70", "5F20", "9F0B"}) {
        const Bytes value = hex("5A48414E472F53414E");
        EXPECT_EQ(KLLogMask::dataText(item(tag, value)), lowerHex(tag) + "09" + hidden(value.size())) << tag;
    }
}

// A work key or a new master key travels as the whole body of its command: never shown.
TEST(KLLogMaskTest, KeyImportBodiesAreHidden) {
    const Bytes sealed = hex("0101" "00112233445566778899AABBCCDDEEFF" "A1B2C3D4");
    for (const char* header : {"FF8A0102", "FF8B0400"}) {
        Bytes frame = hex(header);
        frame.push_back(0x00);
        frame.push_back(static_cast<uint8_t>(sealed.size()));
        frame.insert(frame.end(), sealed.begin(), sealed.end());
        frame.push_back(0x00);
        EXPECT_EQ(KLLogMask::frameText(frame), lowerHex(header) + "0016" + hidden(sealed.size()) + "00") << header;
    }
}
