#pragma once
// The tracks the reader read: enciphered (hex text) or plain characters.
#include <optional>
#include <string>

namespace pos {

struct KLC_TrackDataInfo {
    bool isCipher = false;
    std::optional<std::string> track1;
    std::optional<std::string> track2;
    std::optional<std::string> track3;
};

}  // namespace pos
