#pragma once
// One sample of a capture output: a video frame's pixel buffer with the sample's own checks.
#include <memory>

#include "platform/camera/PixelBuffer.h"

namespace platform {

struct SampleBuffer {
    int numSamples = 1;
    bool valid = true;
    bool dataReady = true;
    std::shared_ptr<PixelBuffer> imageBuffer;
};

}  // namespace platform
