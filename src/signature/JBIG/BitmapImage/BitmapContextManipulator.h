#pragma once
// The base of the bitmap manipulators: works on a bitmap it refers to without owning it.
#include "signature/JBIG/BitmapImage/BitmapRep.h"

namespace pos {

class BitmapContextManipulator {
public:
    explicit BitmapContextManipulator(BitmapRep& bitmapContext) : bitmapContext_(bitmapContext) {}
    virtual ~BitmapContextManipulator() = default;

    BitmapRep& bitmapContext() const { return bitmapContext_; }

protected:
    BitmapRep& bitmapContext_;
};

}  // namespace pos
