#include "reader/bluetooth/LinkFrameAssembler.h"

#include <cmath>

#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/RLogCtrl.h"

namespace pos {

LinkFrameAssembler::LinkFrameAssembler() : parseLastTime(platform::Clock::now()) {}

void LinkFrameAssembler::resetRecvParamers() {
    recvQueue.EmptyQueue();
    parseBodySize = 0;
    parseByteCount = 0;
    parseBuffer.fill(0);
    parseLastTime = platform::Clock::now();
}

bool LinkFrameAssembler::parseDataTimeout(double intervalTimeout) {
    const platform::TimePoint now = platform::Clock::now();
    const double gap = std::fabs(platform::toSeconds(now - parseLastTime));
    bool tooLong = false;
    if (gap > intervalTimeout) {
        RLogCtrl::makeLog("BluetoothManager:parseDataTimeout [%lf|%lf]", gap, intervalTimeout);
        resetRecvParamers();
        tooLong = true;
    }
    parseLastTime = now;
    return tooLong;
}

void LinkFrameAssembler::parseRecvData(const platform::Bytes& piece, double intervalTimeout) {
    parseDataTimeout(intervalTimeout);
    for (uint8_t byte : piece) takeByte(byte);
}

void LinkFrameAssembler::takeByte(uint8_t byte) {
    if (parseByteCount >= kBufferSize) {
        RLogCtrl::makeLog("data parse error???data is too long.");
        parseByteCount = 0;
        parseBodySize = 0;
    }
    if (parseByteCount == 0) {
        if (byte != LinkFrame::kStart) return;
        parseBuffer[0] = byte;
        parseByteCount = 1;
        RLogCtrl::makeLog("byte = %d", byte);
        return;
    }
    parseBuffer[static_cast<size_t>(parseByteCount++)] = byte;
    if (parseByteCount == 6) {
        parseBodySize = (parseBuffer[4] << 8) | parseBuffer[5];
        RLogCtrl::makeLog("bodySize = %d", parseBodySize);
    }
    if (parseByteCount >= 6 && parseByteCount == parseBodySize + static_cast<int32_t>(LinkFrame::kOverhead)) {
        if (byte == LinkFrame::kEnd)
            recvQueue.EnterQueue(platform::Bytes(parseBuffer.begin(), parseBuffer.begin() + parseByteCount));
        parseByteCount = 0;
        parseBodySize = 0;
    }
}

}  // namespace pos
