#pragma once
// Log texts of command frames and answers with card numbers and track data masked.
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

class KLLogMask {
public:
    // Hex text of a frame (header, body, Le); the values of card-number, PAN-block and track
    // tags in a TLV body are masked ("**" per hidden byte).
    static std::string frameText(const platform::Bytes& frame);
    // Hex text of an answer (data followed by SW1 SW2), masked the same way; in answer data
    // that is no TLV list, the middle of every run of 15 or more ASCII digits (card numbers, not clock texts) is masked.
    static std::string answerText(const platform::Bytes& answer);
    // Hex text of answer data or a TLV body, masked as above.
    static std::string dataText(const platform::Bytes& data);
};

}  // namespace pos
