// Audio-jack input from the line: frame bytes through the frame reader (first byte picks
// whether the receive numbers are fresh), cells through the character decoder, and the
// same bytes as samples through the demodulator.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/audiojack/F2FDemodulator.h"
#include "reader/audiojack/FrameUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) pos::FrameUtil::resetRecvDataFlag();
    const platform::Bytes frame(data + 1, data + size);
    pos::CommData message;
    pos::FrameUtil::UnPackAudioJackFrame(frame, message);

    std::vector<uint8_t> cells(frame.begin(), frame.end());
    for (auto& cell : cells) cell = cell % 3;  // mostly 0 and 1, some invalid
    platform::Bytes bytes;
    pos::FrameUtil::Bit2Frame(cells, bytes);

    std::vector<int16_t> samples(frame.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(frame[2 * i] | frame[2 * i + 1] << 8);
    pos::F2FDemodulator demodulator;
    std::vector<uint8_t> output(pos::F2FDemodulator::kOutputCells);
    demodulator.Demodulate(output.data(), samples.data(), static_cast<int>(samples.size()), true);
    demodulator.Demodulate(output.data(), samples.data(), static_cast<int>(samples.size()), false);
    return 0;
}
