// The reader log never shows a whole card number or any track.
#include <gtest/gtest.h>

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
