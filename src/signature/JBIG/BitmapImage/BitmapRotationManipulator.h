#pragma once
// Turns a bitmap about its centre by an angle in degrees, into a bitmap just large enough.
#include <memory>

#include "signature/JBIG/BitmapImage/BitmapContextManipulator.h"
#include "signature/JBIG/BitmapImage/BitmapContextFactory.h"

namespace pos {

class BitmapRotationManipulator : public BitmapContextManipulator {
public:
    using BitmapContextManipulator::BitmapContextManipulator;

    void rotate(double degrees);
    // The turned picture as a new image; the bitmap is unchanged.
    std::shared_ptr<platform::Image> imageByRotating(double degrees);

private:
    BitmapContextFactory::Context rotatedContext(double degrees);
};

}  // namespace pos
