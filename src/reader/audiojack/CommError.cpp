/*
 * Builds an error value by using the driver code as index into a fixed table of texts. Domain and
 * code are filled in even when there is no text for the code.
 */
#include "reader/audiojack/CommError.h"

namespace pos {

platform::Error CommError::errorWithCommErrorCode(long code) {
    // A text's position is its code, so the null entry at 9 must stay to keep 10 to 13 in place.
    static const char* const texts[] = {
        "Success",
        "Parse the wave data isn't over!",
        "Parse the wave data is already over!",
        "Failed to decode audio waveform, prompt send command again.",
        "Not enough memory, call closeAudioResource and open device again.",
        "Timeout, prompt check the device is power on.",
        "Byte format error, prompt send command again.",
        "Frame format error, prompt send command again.",
        "Unknown Error, call closeAudioResource and open device again.",
        nullptr,
        "AudioRecord read data error, you must call openDevice again.",
        "Exchange state error, prompt send command again.",
        "Cancel success.",
        "Cancel failed.",
    };
    platform::Error error;
    error.domain = kDomain;
    error.code = code;
    // The range is tested before the table is read; 14 or -3 gets no description.
    if (code >= 0 && code <= 13 && texts[code]) {
        error.description = texts[code];
        error.userInfo["NSLocalizedDescription"] = texts[code];
    }
    return error;
}

}  // namespace pos
