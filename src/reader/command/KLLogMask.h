#pragma once
// Log texts of command frames and answers with card data, PINs and keys masked.
#include <string>

#include "platform/foundation/Bytes.h"

namespace pos {

class KLLogMask {
public:
    // Hex text of a frame (header, body, Le). In a TLV body a card number keeps its first 6 and
    // last 4 digits and every other secret value (tracks, PAN and PIN blocks, cardholder name)
    // is hidden ("**" per byte), inside nested lists too; bytes after the last whole item are
    // hidden; the body of a key import is hidden whole.
    static std::string frameText(const platform::Bytes& frame);
    // Hex text of an answer (data followed by SW1 SW2), masked the same way; in answer data
    // that is no TLV list, card numbers in ASCII digits keep their ends and the track data
    // after them is hidden.
    static std::string answerText(const platform::Bytes& answer);
    // Hex text of answer data or a TLV body, masked as above.
    static std::string dataText(const platform::Bytes& data);
};

}  // namespace pos
