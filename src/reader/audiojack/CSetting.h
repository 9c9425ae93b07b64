#pragma once
// The audio-jack modem's numbers: baud and sample rates, frame length, send volume and the
// voltage value that the boot message carries. The base holds the F2F readers' values.
#include <cstdint>

namespace pos {

class CSetting {
public:
    CSetting() = default;
    virtual ~CSetting() = default;

    int32_t GetSendBaudRate() const { return sendBaudRate; }
    int32_t GetSendSampleRate() const { return sendSampleRate; }
    int32_t GetRecvBaudRate() const { return recvBaudRate; }
    int32_t GetMaxFrameLength() const { return maxFrameLength; }
    float GetVolume() const { return volume; }
    int32_t GetVoltage() const { return voltage; }

protected:
    int32_t sendBaudRate = 3675;
    int32_t sendSampleRate = 44100;
    int32_t recvBaudRate = 3675;
    int32_t recvSampleRate = 44100;
    int32_t maxFrameLength = 512;
    float volume = 0.7f;
    int32_t voltage = 500;
};

}  // namespace pos
