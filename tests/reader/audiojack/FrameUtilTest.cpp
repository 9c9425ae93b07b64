// The audio-jack frame format: packing, the acceptance rules of unpacking, tampered frames
// and the 11-cell characters.
#include <gtest/gtest.h>

#include <vector>

#include "reader/audiojack/CommError.h"
#include "reader/audiojack/CommResult.h"
#include "reader/audiojack/FrameUtil.h"

namespace pos {
namespace {

using platform::Bytes;

// Values climb by 7 from 3 and wrap at 256 (3, 10, 17, ...). Because 7 is odd, no value repeats
// within 256 consecutive bytes, so a lost or shifted byte shows up in a comparison.
Bytes frameUtilPattern(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// A frame as the reader would send it; lrc -1 computes its own.
Bytes frame(char type, uint16_t number, const Bytes& data, bool last, int lrc = -1) {
    // Number and length both go out high byte first, so the header is six bytes and the data
    // starts at index 6. With three data bytes the LRC lands at index 9 and the end byte at index
    // 10, the positions the tampering test edits.
    Bytes out = {0x02, static_cast<uint8_t>(type), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                 static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    // A caller passes its own LRC for the last sub-frame of a longer message, where the value has
    // to cover the whole message and not just this frame's data.
    out.push_back(lrc >= 0 ? static_cast<uint8_t>(lrc)
                           : FrameUtil::lrc(static_cast<uint8_t>(type), number, static_cast<uint16_t>(data.size()),
                                            data.data(), data.size()));
    // 0x03 closes a message and 0x17 says that more sub-frames follow.
    out.push_back(last ? 0x03 : 0x17);
    return out;
}

// FrameUtil keeps its numbers and collected sub-frames in static state, so each test has to start
// from the same point or its expected numbers would depend on the tests run before it.
class FrameUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first argument is the most data one frame carries, and the third is the next
        // expected reader number. From this state the first packed message gets number 8.
        FrameUtil::init(512, 0, 0, 1);
        // After this the next reader frame may carry any number, and that number becomes the new
        // base.
        FrameUtil::resetRecvDataFlag();
        CommData flush;
        FrameUtil::UnPackAudioJackFrame({}, flush);  // forgets frames of an unfinished message
    }
};

TEST_F(FrameUtilTest, LongDataMessageIsCutIntoNumberedFramesWithAWholeMessageLrcOnTheLast) {
    const Bytes data = frameUtilPattern(1300);
    // 1300 bytes at 512 a frame give 512 + 512 + 276, numbered 8, 9 and 10.
    const auto frames = FrameUtil::PackAudioJackFrame(CommData(CommData::kData, data));
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 3u);
    const int lengths[] = {512, 512, 276};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*frames)[i].frameNumber, static_cast<int16_t>(8 + i));
        EXPECT_EQ((*frames)[i].frameLength, lengths[i]);
        EXPECT_EQ((*frames)[i].frameETX, i < 2 ? 0x17 : 0x03);
    }
    // A frame that is not the last covers only its own 512 bytes, under its own number.
    EXPECT_EQ((*frames)[0].frameLRC, FrameUtil::lrc('D', 8, 512, data.data(), 512));
    // The last LRC is computed with the first frame's number 8 and the total length 1300, not with
    // 10 and 276, so it also catches a missing or mixed-up earlier frame.
    EXPECT_EQ((*frames)[2].frameLRC, FrameUtil::lrc('D', 8, 1300, data.data(), 1300));
    const Bytes wire = (*frames)[2].toByteArray();
    EXPECT_EQ(wire.size(), 8u + 276u);
    // The header still describes this frame alone: number 0x000A is 10 and length 0x0114 is 276.
    // Six header bytes, the LRC and the end byte make up the 8 added above.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 6), (Bytes{0x02, 'D', 0x00, 0x0A, 0x01, 0x14}));
}

TEST_F(FrameUtilTest, ControlMessagesAreOneEmptyFrameAndProgressIsNeverPacked) {
    const auto cancel = FrameUtil::PackAudioJackFrame(CommData(CommData::kCancel));
    ASSERT_TRUE(cancel);
    ASSERT_EQ(cancel->size(), 1u);
    const Bytes wire = cancel->front().toByteArray();
    // The LRC is an XOR over type, number, length and data, without the start and end bytes. Here
    // only 'C' and the number's low byte are not zero, giving 0x43 ^ 0x08 = 0x4B.
    EXPECT_EQ(wire, (Bytes{0x02, 'C', 0x00, 0x08, 0x00, 0x00, static_cast<uint8_t>('C' ^ 0x08), 0x03}));
    EXPECT_FALSE(FrameUtil::PackAudioJackFrame(CommData(CommData::kProgress, {1})));
    // Each packed message moves the number by 8: 0 to 8 for the cancel, then 8 to 16 for the
    // progress message that was turned down.
    EXPECT_EQ(FrameUtil::sendFrameNumber(), 16);  // the counter moved for the refused message too
    // Acknowledgements take their number from the next expected reader frame.
    FrameUtil::init(512, 0, 0x33, 1);
    EXPECT_EQ(FrameUtil::PackAudioJackFrame(CommData(CommData::kAck))->front().frameNumber, 0x33);
}

TEST_F(FrameUtilTest, BootMessageOfTheF2FSettings) {
    const Bytes boot = {0x00, 0x0E, 0x5B, 0x0E, 0x5B, 0x01, 0xF4, 0x01, 0x02, 0x00};
    const auto frames = FrameUtil::PackAudioJackFrame(CommData(CommData::kBoot, boot));
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->front().frameData, boot);
    // Ten data bytes plus the eight of framing.
    EXPECT_EQ(frames->front().toByteArray().size(), 18u);
}

TEST_F(FrameUtilTest, AcknowledgementsMoveTheSendNumberAndRepeatsAreRecognised) {
    FrameUtil::PackAudioJackFrame(CommData(CommData::kData, {1, 2}));  // base 8
    CommData message;
    // The acknowledgement of frame 8 carries 9, the number after the one it confirms, and the send
    // number follows it.
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('A', 9, {}, true), message), FrameUtil::kWhole);
    EXPECT_EQ(FrameUtil::sendFrameNumber(), 9);
    // The send number is already 9, so the same acknowledgement no longer advances anything and is
    // reported as a repeat.
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('A', 9, {}, true), message), FrameUtil::kRepeat);
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('A', 30, {}, true), message), FrameUtil::kWhole);
    EXPECT_EQ(FrameUtil::sendFrameNumber(), 9);  // a wrong number is delivered but moves nothing
}

TEST_F(FrameUtilTest, AnswerInSubFramesIsReassembledAndChecked) {
    const Bytes data = frameUtilPattern(700);
    const Bytes first(data.begin(), data.begin() + 512);
    const Bytes rest(data.begin() + 512, data.end());
    CommData message;
    // SetUp cleared the receive state, so 0x40 is taken as the starting number although nothing
    // announced it.
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('D', 0x40, first, false), message), FrameUtil::kPartAccepted);
    EXPECT_EQ(message.isFrameOver, 0);
    EXPECT_EQ(FrameUtil::recvFrameNumber(), 0x41);
    // The same sub-frame again is a repeat; a skipped number is wrong.
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('D', 0x40, first, false), message), FrameUtil::kRepeat);
    // Neither the repeat nor the skipped number discards the 512 bytes already collected; the
    // frame with 0x41 below still completes the message.
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('D', 0x45, first, false), message), FrameUtil::kWrongNumber);
    // As in packing, the closing LRC uses the first sub-frame's number 0x40 and the full 700
    // bytes, while the frame that carries it has number 0x41 and 188 bytes.
    const uint8_t whole = FrameUtil::lrc('D', 0x40, 700, data.data(), data.size());
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('D', 0x41, rest, true, whole), message), FrameUtil::kWhole);
    EXPECT_EQ(message.commdata, data);
    EXPECT_EQ(message.isFrameOver, 1);
    // Completing a message empties the store, so the next one cannot pick up its pieces.
    EXPECT_EQ(FrameUtil::pendingFrameCount(), 0u);
}

TEST_F(FrameUtilTest, LastFrameWithAWrongNumberButItsOwnLrcIsDeliveredWithoutMovingNumbers) {
    CommData message;
    // Number 5 is taken as the start, which makes 6 the next expected number.
    ASSERT_EQ(FrameUtil::UnPackAudioJackFrame(frame('D', 5, {1}, true), message), FrameUtil::kWhole);
    // 9 is not the expected 6, but the frame is a last one and its LRC fits its own data, so it is
    // delivered as a message of its own.
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('D', 9, {2, 3}, true), message), FrameUtil::kWhole);
    EXPECT_EQ(message.commdata, (Bytes{2, 3}));
    EXPECT_EQ(FrameUtil::recvFrameNumber(), 6);
    // With the receive state cleared, the very same frame now sets the base, and the expected
    // number becomes 10.
    FrameUtil::resetRecvDataFlag();
    EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(frame('D', 9, {2, 3}, true), message), FrameUtil::kWhole);
    EXPECT_EQ(FrameUtil::recvFrameNumber(), 10);
}

// Every damaged frame is refused with its code; progress frames are only ever ignored.
TEST_F(FrameUtilTest, TamperedFramesAreRefused) {
    // Eleven bytes: start, type, number at 2 and 3, length at 4 and 5, data at 6 to 8, LRC at 9
    // and end at 10. Each variant below starts from a valid frame, so its result can be tied to
    // one change.
    const Bytes good = frame('D', 1, {0x10, 0x20, 0x30}, true);
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
    };
    Bytes badStx = good;
    badStx[0] = 0x7E;
    Bytes badType = good;
    // The LRC was computed for 'D' and no longer fits either, so the expected kBadType also fixes
    // that the type is checked before the LRC.
    badType[1] = 'Z';
    Bytes longLength = good;
    // The header now claims 64 data bytes where three are present.
    longLength[5] = 0x40;
    Bytes negativeLength = good;
    // The length field becomes 0x8003, which is -32765 as a signed 16-bit value and 32771 as an
    // unsigned one; neither fits this frame.
    negativeLength[4] = 0x80;
    Bytes badLrc = good;
    badLrc[9] ^= 0x01;
    Bytes badEnd = good;
    badEnd[10] = 0x04;
    Bytes flippedData = good;
    flippedData[7] ^= 0x40;
    // The helper gives this frame a correct LRC, so only the rule that acknowledgements carry no
    // data can turn it down.
    Bytes ackWithData = frame('A', 1, {1}, true);
    Bytes badProgress = frame('M', 1, {1, 2}, true);
    // Two data bytes put the LRC at index 8.
    badProgress[8] ^= 0xFF;
    const std::vector<Case> cases = {
        {"empty", {}, FrameUtil::kBadLength},
        {"one byte", {0x02}, FrameUtil::kBadLength},
        {"no STX", badStx, FrameUtil::kNoSTX},
        {"unknown type", badType, FrameUtil::kBadType},
        {"short header", {0x02, 'D', 0, 1, 0}, FrameUtil::kBadLength},
        {"short progress", {0x02, 'M', 0, 1, 0}, FrameUtil::kIgnoredProgress},
        {"length past the end", longLength, FrameUtil::kBadLength},
        {"negative length", negativeLength, FrameUtil::kBadLength},
        {"LRC", badLrc, FrameUtil::kBadLRC},
        {"end byte", badEnd, FrameUtil::kBadEnd},
        {"data bit", flippedData, FrameUtil::kBadLRC},
        {"acknowledgement with data", ackWithData, FrameUtil::kBadLength},
        {"progress LRC", badProgress, FrameUtil::kIgnoredProgress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommData message;
        EXPECT_EQ(FrameUtil::UnPackAudioJackFrame(c.bytes, message), c.result);
    }
}

TEST_F(FrameUtilTest, CharactersCarryStartDataLeastSignificantFirstParityAndStop) {
    EXPECT_EQ(FrameUtil::Frame2Bit({0x00}), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Bit 7 is sent last of the eight data cells, at index 8. Parity is even: one data cell is
    // set, so the parity cell is 1 too.
    EXPECT_EQ(FrameUtil::Frame2Bit({0x80}), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    const Bytes bytes = frameUtilPattern(9);
    std::vector<uint8_t> bits = FrameUtil::Frame2Bit(bytes);
    bits.push_back(0);  // a trailing cell, as the demodulator leaves one
    Bytes back;
    EXPECT_EQ(FrameUtil::Bit2Frame(bits, back), 0);
    EXPECT_EQ(back, bytes);
}

TEST_F(FrameUtilTest, CellCountsAndBadCells) {
    Bytes out;
    // Two whole characters are 22 cells, yet the decoder wants one more cell after them; 23 cells
    // pass below.
    EXPECT_EQ(FrameUtil::Bit2Frame(std::vector<uint8_t>(22, 0), out), FrameUtil::kBitLength);
    EXPECT_EQ(FrameUtil::Bit2Frame(std::vector<uint8_t>(10, 0), out), FrameUtil::kBitLength);
    out.clear();
    // The stop cells are 0 here and the bytes are still accepted, so a wrong stop cell alone does
    // not end decoding.
    EXPECT_EQ(FrameUtil::Bit2Frame(std::vector<uint8_t>(23, 0), out), 0);
    EXPECT_EQ(out.size(), 2u);
    // A bad start cell after eight whole bytes still leaves a frame's worth.
    std::vector<uint8_t> bits = FrameUtil::Frame2Bit(frameUtilPattern(8));
    // 88 good cells, 11 set cells and one trailing cell make 100, which passes the length rule, so
    // the start cell is what stops the decoder.
    std::vector<uint8_t> broken(11, 1);
    bits.insert(bits.end(), broken.begin(), broken.end());
    bits.push_back(0);
    out.clear();
    EXPECT_EQ(FrameUtil::Bit2Frame(bits, out), 0);
    // Eight bytes is the smallest frame: six of header, LRC and end byte.
    EXPECT_EQ(out.size(), 8u);
    // Before eight bytes, the stop code comes back.
    out.clear();
    // 12 cells are one character and the trailing cell, so the length passes and the first cell
    // decides.
    std::vector<uint8_t> early = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(FrameUtil::Bit2Frame(early, out), FrameUtil::kBitStart);
    std::vector<uint8_t> invalid = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(FrameUtil::Bit2Frame(invalid, out), FrameUtil::kBitInvalid);
}

TEST(CommRecordsTest, ResultTextsAndDefaults) {
    CommResult fresh;
    EXPECT_EQ(fresh.resultCode(), 8);
    EXPECT_EQ(fresh.resultDespriction(), "");
    const std::string unknown = "Unknown Error, call closeAudioResource and open device again.";
    // These codes share one fallback text, and filling in the text leaves the result code at its
    // default of 8.
    for (int code : {0, 1, 8, 15, -3}) {
        CommResult result;
        result.autoDespriction(code);
        EXPECT_EQ(result.resultDespriction(), unknown) << code;
        EXPECT_EQ(result.resultCode(), 8);
    }
    CommResult cancelled;
    cancelled.autoDespriction(12);
    EXPECT_EQ(cancelled.resultDespriction(), "Cancel success.");
    CommData data;
    EXPECT_EQ(data.commtype, 'A');
    EXPECT_TRUE(data.commdata.empty());
    EXPECT_EQ(CommError::errorWithCommErrorCode(3).description,
              "Failed to decode audio waveform, prompt send command again.");
    EXPECT_EQ(CommError::errorWithCommErrorCode(3).domain, "com.zelqahaus.ios.audiojackdriver");
    // Unlike CommResult, CommError has no fallback text: code 9 simply gets an empty description.
    EXPECT_TRUE(CommError::errorWithCommErrorCode(9).description.empty());
    EXPECT_TRUE(CommError::errorWithCommErrorCode(14).userInfo.empty());
}

}  // namespace
}  // namespace pos
