/*
 * Splits messages into numbered frames, puts received frames together again, and converts bytes to
 * 11-cell characters and back. Received bytes run start byte, type, number, length, data, check
 * byte and end byte, with number and length in two bytes, high byte first. Packing and unpacking
 * share one process-wide state under a mutex, because received frames move the numbers that
 * outgoing ones carry. Parts of a long message collect in that state until its closing frame
 * arrives.
 */
#include "reader/audiojack/FrameUtil.h"

#include <algorithm>
#include <mutex>

#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

namespace {

struct FrameState {
    // Not recursive: code that holds it must not call a public method that locks it again.
    std::mutex mutex;
    // 0 or less turns splitting off.
    int16_t maxFrameLength = 512;
    // First number of the message packed last, until a received 'A' or 'P' frame moves it on.
    uint16_t sendFrameNumber = 0;
    // Number expected of the next 'D' frame, also put into outgoing 'A' and 'N' frames.
    int16_t recvFrameNumber = 0;
    // Set once a 'D' frame is accepted; before that, a 'D' frame may carry any number.
    bool recvDataFlag = false;
    // Accepted parts of a message whose closing frame is still to come.
    std::vector<CommFrame> frameList;
};

FrameState& state() {
    static FrameState* instance = new FrameState();  // shared by the link's threads until exit
    return *instance;
}

bool isKnownType(uint8_t type) {
    return type == 'A' || type == 'C' || type == 'D' || type == 'M' || type == 'N' || type == 'P' || type == 'S';
}

int framingError(uint8_t type, int otherwise) { return type == 'M' ? FrameUtil::kIgnoredProgress : otherwise; }

// Only 'D' and 'A' frames can get a verdict other than Accepted; the numbers of other types are
// not compared.
enum class Verdict { Accepted, Repeat, Wrong };

}  // namespace

// XOR of the bytes, without start and end byte. With seed 0, type 'D' (0x44), number 8, length 2
// and data 01 02 give 0x4D.
uint8_t FrameUtil::lrc(uint8_t type, uint16_t number, uint16_t length, const uint8_t* data, size_t count,
                       uint8_t seed) {
    uint8_t value = seed ^ type ^ static_cast<uint8_t>(number >> 8) ^ static_cast<uint8_t>(number & 0xFF) ^
                    static_cast<uint8_t>(length >> 8) ^ static_cast<uint8_t>(length & 0xFF);
    for (size_t i = 0; i < count; ++i) value ^= data[i];
    return value;
}

// Leaves recvDataFlag and the collected parts as they are and ignores the last argument.
void FrameUtil::init(int maxFrameLength, int16_t sendFrameNumber, int16_t recvFrameNumber, uint8_t) {
    std::lock_guard<std::mutex> guard(state().mutex);
    state().maxFrameLength = static_cast<int16_t>(maxFrameLength);
    state().sendFrameNumber = static_cast<uint16_t>(sendFrameNumber);
    state().recvFrameNumber = recvFrameNumber;
}

std::optional<std::vector<CommFrame>> FrameUtil::PackAudioJackFrame(const CommData& message) {
    std::lock_guard<std::mutex> guard(state().mutex);
    FrameState& s = state();
    RLogCtrl::makeLog("DEBUG PackAudioJackFrame");
    // Moves on by 8 in each call, even for 'A' and 'N', which carry the receive number instead,
    // and for a type that is then refused.
    s.sendFrameNumber = static_cast<uint16_t>(s.sendFrameNumber + 8);
    uint16_t number = s.sendFrameNumber;
    platform::Bytes data;
    switch (message.commtype) {
        case 'D':
        case 'P':
            data = message.commdata;
            RLogCtrl::makeLog(message.commtype == 'D' ? "PackAudioJackFrame Data Length:%d"
                                                      : "PackAudioJackFrame Parameter Length:%d",
                              static_cast<int>(data.size()));
            break;
        case 'A':
        case 'N':
            data = message.commdata;
            number = static_cast<uint16_t>(s.recvFrameNumber);
            RLogCtrl::makeLog("PackAudioJackFrame COMMAND/NAK");
            break;
        case 'C':
        case 'S':
            RLogCtrl::makeLog(message.commtype == 'C' ? "PackAudioJackFrame CANCEL" : "PackAudioJackFrame SHUTDOWN");
            break;
        default:
            return std::nullopt;
    }
    const size_t chunk = s.maxFrameLength > 0 ? static_cast<size_t>(s.maxFrameLength) : std::max<size_t>(data.size(), 1);
    const uint8_t type = static_cast<uint8_t>(message.commtype);
    RLogCtrl::makeLog("before pack data remainderLen:%d", static_cast<int>(data.size()));
    std::vector<CommFrame> frames;
    size_t offset = 0;
    // Runs once even without data, so 'C' and 'S' still produce a frame and frames.back() is
    // valid. 1200 bytes at a limit of 512 give parts of 512, 512 and 176 with numbers N, N+1 and
    // N+2.
    do {
        const size_t length = std::min(chunk, data.size() - offset);
        CommFrame frame;
        frame.frameSTX = CommFrame::kSTX;
        frame.frameType = message.commtype;
        frame.frameNumber = static_cast<int16_t>(number + frames.size());
        frame.frameLength = static_cast<int16_t>(length);
        frame.frameData.assign(data.begin() + offset, data.begin() + offset + length);
        frame.frameETX = CommFrame::kETB;
        frame.frameLRC = lrc(type, static_cast<uint16_t>(frame.frameNumber), static_cast<uint16_t>(length),
                             frame.frameData.data(), length);
        frames.push_back(std::move(frame));
        offset += length;
        RLogCtrl::makeLog("remainder data length:%d", static_cast<int>(data.size() - offset));
    } while (offset < data.size());
    CommFrame& last = frames.back();
    last.frameETX = CommFrame::kETX;
    // The closing check byte covers the whole message with the first number and the total length,
    // N and 1200 in the example above; UnPackAudioJackFrame computes it the same way. For a single
    // frame it equals the frame's own value.
    last.frameLRC = lrc(type, number, static_cast<uint16_t>(data.size()), data.data(), data.size());
    return frames;
}

// Checks the shape, then the number, the end byte and the check byte. message.commtype and
// frameNum are filled in early, so they can hold values of a refused frame.
int FrameUtil::UnPackAudioJackFrame(const platform::Bytes& b, CommData& message) {
    std::lock_guard<std::mutex> guard(state().mutex);
    FrameState& s = state();
    const size_t count = b.size();
    if (count < 2) {
        s.frameList.clear();
        RLogCtrl::makeLog("frame length error");
        return kBadLength;
    }
    if (b[0] != CommFrame::kSTX) {
        s.frameList.clear();
        RLogCtrl::makeLog("frame stx error");
        return kNoSTX;
    }
    const uint8_t type = b[1];
    message.commtype = type;
    RLogCtrl::makeLog("debug CommDataFormat:%d", type);
    if (!isKnownType(type)) {
        s.frameList.clear();
        RLogCtrl::makeLog("frame type error");
        return kBadType;
    }
    // Eight bytes are a frame without data: six of header, the check byte and the end byte.
    if (count < 8) {
        s.frameList.clear();
        RLogCtrl::makeLog(type == 'M' ? "frame ignore error" : "frame length error");
        return framingError(type, kBadLength);
    }
    const uint16_t number = static_cast<uint16_t>(b[2] << 8 | b[3]);
    message.frameNum = static_cast<int16_t>(number);
    RLogCtrl::makeLog("current FrameNumber:%d", static_cast<int16_t>(number));

    Verdict verdict = Verdict::Accepted;
    const uint16_t expectedRecv = static_cast<uint16_t>(s.recvFrameNumber);
    if (type == 'D') {
        // The number before the expected one is a repeat, also across the 16-bit wrap: 65535 when
        // 0 is expected.
        if (s.recvDataFlag && number != expectedRecv)
            verdict = number == static_cast<uint16_t>(expectedRecv - 1) ? Verdict::Repeat : Verdict::Wrong;
    } else if (type == 'A') {
        // After packing with number 8 an 'A' frame has to carry 9. That becomes the send number,
        // so a second 9 is a repeat.
        if (number != static_cast<uint16_t>(s.sendFrameNumber + 1))
            verdict = number == s.sendFrameNumber ? Verdict::Repeat : Verdict::Wrong;
    }
    // Called only after the check byte has matched; otherwise a damaged frame would shift the
    // numbers and its resend would look wrong.
    const auto applyNumbers = [&] {
        if (type == 'D') {
            s.recvFrameNumber = static_cast<int16_t>(number + 1);
            s.recvDataFlag = true;
        } else if (type == 'A') {
            s.sendFrameNumber = number;
        } else if (type == 'P') {
            s.sendFrameNumber = static_cast<uint16_t>(s.sendFrameNumber + 1);
        }
    };

    // Signed, so a length from 0x8000 up turns negative and is refused.
    const int16_t length = static_cast<int16_t>(b[4] << 8 | b[5]);
    RLogCtrl::makeLog("Recv length:%d", length);
    const bool controlType = type == 'A' || type == 'C' || type == 'N' || type == 'S';
    // Eight bytes of framing have to remain beside the data: 20 received bytes allow a length of
    // up to 12. Bytes after the end byte are ignored.
    const bool lengthOk = controlType ? length == 0 : (length >= 0 && static_cast<size_t>(length) <= count - 8);
    if (!lengthOk) {
        s.frameList.clear();
        RLogCtrl::makeLog("packlist size:%d actually recv length:%d", static_cast<int>(count), length);
        RLogCtrl::makeLog(type == 'M' ? "frame ignore error" : "frame length error");
        return framingError(type, kBadLength);
    }
    const size_t n = static_cast<size_t>(length);
    const uint8_t* data = b.data() + 6;
    const uint8_t frameLrc = b[6 + n];
    const uint8_t end = b[7 + n];
    // Unlike the errors above, a bad end or check byte leaves the collected parts in place, so the
    // same frame can be sent again to continue the message.
    if (end != CommFrame::kETB && end != CommFrame::kETX) {
        RLogCtrl::makeLog(type == 'M' ? "frame ignore error" : "frame etx error");
        return framingError(type, kBadEnd);
    }
    const uint8_t ownLrc = lrc(type, number, static_cast<uint16_t>(n), data, n);

    if (end == CommFrame::kETB) {
        RLogCtrl::makeLog("Recv Frame ETB");
        message.isFrameOver = 0;
        if (ownLrc != frameLrc) {
            RLogCtrl::makeLog("frame lrc error");
            return kBadLRC;
        }
        // Judged after the check byte, since a damaged number means nothing. A repeat is not
        // stored, which keeps its data from appearing twice in the message.
        if (verdict == Verdict::Repeat) {
            RLogCtrl::makeLog("FrameNumber is Repeat");
            return kRepeat;
        }
        if (verdict == Verdict::Wrong) {
            RLogCtrl::makeLog("FrameNumber is Wrong");
            return kWrongNumber;
        }
        CommFrame frame;
        frame.frameSTX = b[0];
        frame.frameType = type;
        frame.frameNumber = static_cast<int16_t>(number);
        frame.frameLength = length;
        frame.frameData.assign(data, data + n);
        frame.frameLRC = frameLrc;
        frame.frameETX = end;
        s.frameList.push_back(frame);
        message.commtype = type;
        message.commdata = frame.frameData;
        message.frameNum = frame.frameNumber;
        applyNumbers();
        RLogCtrl::makeLog("frame not over");
        return kPartAccepted;
    }

    RLogCtrl::makeLog("Recv Frame ETX");
    message.isFrameOver = 1;
    // A closing frame with an unexpected number is checked on its own, drops the collected parts
    // and hands out just its own data. The numbers stay unchanged; a number that is no repeat
    // still answers kWhole.
    if (verdict != Verdict::Accepted) {
        if (ownLrc != frameLrc) {
            RLogCtrl::makeLog(type == 'M' ? "frame ignore error" : "frame lrc error");
            return framingError(type, kBadLRC);
        }
        s.frameList.clear();
        message.commtype = type;
        message.commdata.assign(data, data + n);
        message.frameNum = static_cast<int16_t>(number);
        RLogCtrl::makeLog("===LRC is right,success, but framenum is wrong,ETX===");
        return verdict == Verdict::Repeat ? kRepeat : kWhole;
    }
    platform::Bytes whole;
    for (const CommFrame& part : s.frameList) whole.insert(whole.end(), part.frameData.begin(), part.frameData.end());
    whole.insert(whole.end(), data, data + n);
    // PackAudioJackFrame computes the closing check byte with the first frame's number, so the
    // closing frame's own number would not match here.
    const uint8_t firstType = s.frameList.empty() ? type : static_cast<uint8_t>(s.frameList.front().frameType);
    const uint16_t firstNumber =
        s.frameList.empty() ? number : static_cast<uint16_t>(s.frameList.front().frameNumber);
    const uint8_t wholeLrc = lrc(firstType, firstNumber, static_cast<uint16_t>(whole.size()), whole.data(), whole.size());
    RLogCtrl::makeLog("All Frame Size:%d", static_cast<int>(whole.size()));
    RLogCtrl::makeLog("calclrc:%d, comparelrc:%d", wholeLrc, frameLrc);
    if (wholeLrc != frameLrc) {
        RLogCtrl::makeLog(type == 'M' ? "frame ignore error!" : "frame lrc error!");
        return framingError(type, kBadLRC);
    }
    s.frameList.clear();
    message.commtype = type;
    message.commdata = std::move(whole);
    applyNumbers();
    RLogCtrl::makeLog("success");
    return kWhole;
}

// A character is a 0 start cell, eight data bits from the lowest up, a parity cell that makes the
// count of ones even, and a 1 stop cell. 0x02 becomes 0 01000000 1 1.
std::vector<uint8_t> FrameUtil::Frame2Bit(const platform::Bytes& bytes) {
    std::vector<uint8_t> bits;
    bits.reserve(bytes.size() * 11);
    for (uint8_t byte : bytes) {
        bits.push_back(0);
        int ones = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t value = (byte >> bit) & 1;
            ones += value;
            bits.push_back(value);
        }
        bits.push_back(static_cast<uint8_t>(ones & 1));
        bits.push_back(1);
    }
    return bits;
}

int FrameUtil::Bit2Frame(const std::vector<uint8_t>& bits, platform::Bytes& frameData) {
    const size_t k = bits.size();
    // An exact multiple of 11 is refused too, so at least one cell has to follow the last
    // character: 90 cells use 88 and give 8 bytes.
    if (k < 11 || k % 11 == 0) {
        RLogCtrl::makeLog("FrameUtil::Bit2Frame BIT_LENGTH_ERROR actualLength = %d", 0);
        return kBitLength;
    }
    const size_t used = k / 11 * 11;
    int stop = 0;
    for (size_t from = 0; from < used && stop == 0; from += 11) {
        if (bits[from] != 0) {
            RLogCtrl::makeLog("fromIndex = %d actualLength = %d", static_cast<int>(from), static_cast<int>(used));
            RLogCtrl::makeLog("FrameUtil::Bit2Frame BIT_STX_ERROR");
            stop = kBitStart;
            break;
        }
        // Only the start cell and the eight data cells are read; the parity and stop cells have no
        // effect on the result.
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t cell = bits[from + 1 + bit];
            if (cell > 1) {
                RLogCtrl::makeLog("FrameUtil::Bit2Frame BIT_INVAILEDCHAR_ERROR");
                stop = kBitInvalid;
                break;
            }
            byte |= static_cast<uint8_t>(cell << bit);
        }
        if (stop == 0) frameData.push_back(byte);
    }
    // Eight bytes can already be a frame, so a bad character after them still answers 0;
    // UnPackAudioJackFrame finds the end by the length field. Bytes that were in frameData before
    // the call count as well.
    if (frameData.size() >= 8) {
        RLogCtrl::makeLog("FrameUtil::Bit2Frame size >= 8 ok");
        return 0;
    }
    RLogCtrl::makeLog("FrameUtil::Bit2Frame size < 8 fail");
    return stop;
}

// The next 'D' frame is then accepted whatever its number, and counting goes on from there.
void FrameUtil::resetRecvDataFlag() {
    std::lock_guard<std::mutex> guard(state().mutex);
    state().recvDataFlag = false;
}

// Answers the opposite of the stored flag: true as long as no 'D' frame has been accepted since
// the start or the last reset.
bool FrameUtil::getReceDataFlag() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return !state().recvDataFlag;
}

int16_t FrameUtil::maxFrameLength() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().maxFrameLength;
}

uint16_t FrameUtil::sendFrameNumber() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().sendFrameNumber;
}

int16_t FrameUtil::recvFrameNumber() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().recvFrameNumber;
}

// Above 0 while a message is partly received; a completed message or a header error brings it back
// to 0.
size_t FrameUtil::pendingFrameCount() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().frameList.size();
}

}  // namespace pos
