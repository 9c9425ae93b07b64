#pragma once
// Resizes a bitmap: stretched to a size, or scaled to fit or fill a frame, centred.
#include "signature/JBIG/BitmapImage/BitmapContextManipulator.h"

namespace pos {

class BitmapScaleManipulator : public BitmapContextManipulator {
public:
    using BitmapContextManipulator::BitmapContextManipulator;

    void setSize(BitmapPoint size);
    void setSizeFittingFrame(BitmapPoint frame);
    void setSizeFillingFrame(BitmapPoint frame);

private:
    void drawScaled(BitmapPoint frame, bool fill);
};

}  // namespace pos
