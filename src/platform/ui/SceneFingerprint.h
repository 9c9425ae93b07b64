#pragma once
// What the screen shows, summed up in one number without drawing it: every visible window's
// place and level, and for each visible layer its geometry, appearance, contents picture,
// sublayers and redraw requests, with the first responder and the status bar's orientation.
// The desktop window draws a frame only when the number moved.
#include <cstdint>

namespace platform {

class Layer;

class SceneFingerprint {
public:
    static uint64_t ofScreen();
    static uint64_t ofLayer(const Layer& layer);

    SceneFingerprint() = delete;
};

}  // namespace platform
