#pragma once
// The audio-jack frame format: cuts outgoing messages into numbered frames with their LRC,
// checks and reassembles incoming frames by the acceptance rules, and converts between
// frame bytes and the 11-cell characters that the modem carries. The frame numbers and the
// frames of an unfinished message are process-wide state, shared by the link's send task
// (packing) and its decoder queue (unpacking) behind one lock.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "reader/audiojack/CommData.h"
#include "reader/audiojack/CommFrame.h"

namespace pos {

class FrameUtil {
public:
    // Unpack results.
    static constexpr int kWhole = 0;
    static constexpr int kPartAccepted = 1;
    static constexpr int kRepeat = 11;
    static constexpr int kNoSTX = -1;
    static constexpr int kBadLength = -2;
    static constexpr int kBadType = -3;
    static constexpr int kBadLRC = -4;
    static constexpr int kBadEnd = -5;
    static constexpr int kIgnoredProgress = -11;
    static constexpr int kWrongNumber = -12;
    // Cell results.
    static constexpr int kBitLength = -6;
    static constexpr int kBitInvalid = -7;
    static constexpr int kBitStart = -8;

    static void init(int maxFrameLength, int16_t sendFrameNumber, int16_t recvFrameNumber, uint8_t commProtocol);
    // The frames of one message, or nothing for a type this side never sends ('M').
    static std::optional<std::vector<CommFrame>> PackAudioJackFrame(const CommData& message);
    static int UnPackAudioJackFrame(const platform::Bytes& frame, CommData& message);
    // 11 cells per byte: start 0, 8 data bits least significant first, even parity, stop 1.
    static std::vector<uint8_t> Frame2Bit(const platform::Bytes& bytes);
    static int Bit2Frame(const std::vector<uint8_t>& bits, platform::Bytes& frameData);
    static void resetRecvDataFlag();
    // True when no data frame has been accepted since the last reset.
    static bool getReceDataFlag();

    // Read-outs of the process-wide state.
    static int16_t maxFrameLength();
    static uint16_t sendFrameNumber();
    static int16_t recvFrameNumber();
    static size_t pendingFrameCount();

    // Exclusive or of the type, number, length and data bytes.
    static uint8_t lrc(uint8_t type, uint16_t number, uint16_t length, const uint8_t* data, size_t count,
                       uint8_t seed = 0);

    FrameUtil() = delete;
};

}  // namespace pos
