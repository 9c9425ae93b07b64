#pragma once
// Modem settings of F2F readers (the base values).
#include "reader/audiojack/CSetting.h"

namespace pos {

class CF2FSetting : public CSetting {};

}  // namespace pos
