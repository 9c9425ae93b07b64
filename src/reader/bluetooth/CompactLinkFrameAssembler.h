#pragma once
// The link frame assembler set up for compact link frames: length at offsets 3-4, and the end
// byte 0x03 before the check byte.
#include "reader/bluetooth/LinkFrameAssembler.h"

namespace pos {

class CompactLinkFrameAssembler : public LinkFrameAssembler {
public:
    CompactLinkFrameAssembler() : LinkFrameAssembler(kCompactLayout) {}
};

}  // namespace pos
