#pragma once
// Modem settings of MH readers: shorter frames and voltage value 1.
#include "reader/audiojack/CSetting.h"

namespace pos {

class CMHSetting : public CSetting {
public:
    CMHSetting() {
        maxFrameLength = 236;
        voltage = 1;
    }
};

}  // namespace pos
