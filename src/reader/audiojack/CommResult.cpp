/*
 * Looks up the English text for a link result code and can store it beside the code.
 */
#include "reader/audiojack/CommResult.h"

namespace pos {

std::string CommResult::textForCode(int32_t code) {
    // Codes without a case of their own share the default text, among them 8, the value a new
    // result starts with.
    switch (code) {
        case 2: return "Parse the wave data is already over!";
        case 3: return "Failed to decode audio waveform, prompt send command again.";
        case 4: return "Not enough memory, call closeAudioResource and open device again.";
        case 5: return "Timeout, prompt check the device is power on.";
        case 6: return "Byte format error, prompt send command again.";
        case 7: return "Frame format error, prompt send command again.";
        case 9: return "AudioTrack write data error, you must call openDevice again.";
        case 10: return "AudioRecord read data error, you must call openDevice again.";
        case 11: return "Exchange state error, prompt send command again.";
        case 12: return "Cancel success.";
        case 13: return "Cancel failed.";
        case 14: return "No device detected.";
        default: return "Unknown Error, call closeAudioResource and open device again.";
    }
}

// A new result has code 8 and an empty text; to keep the two in step, pass the same code here as
// to setResultCode.
void CommResult::autoDespriction(int32_t code) { resultDespriction_ = textForCode(code); }

}  // namespace pos
