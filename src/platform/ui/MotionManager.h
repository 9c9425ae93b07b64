#pragma once
// Device motion: the device's attitude as a quaternion, while updates run. The device is the
// stand-in's own: tests (and the window's control strip) tilt it and switch its sensor off.
#include <memory>
#include <mutex>

namespace platform {

struct Quaternion {
    double x = 0, y = 0, z = 0, w = 1;
};

class MotionManager {
public:
    // The attitude reference frame with an arbitrary x axis and a vertical z axis.
    static constexpr int kReferenceFrameXArbitraryZVertical = 1;

    double deviceMotionUpdateInterval = 0.01;
    bool isDeviceMotionAvailable() const;
    bool isDeviceMotionActive() const { return active_; }
    // Nothing starts when motion is not available.
    void startDeviceMotionUpdates(int referenceFrame = kReferenceFrameXArbitraryZVertical);
    void stopDeviceMotionUpdates() { active_ = false; }
    // The attitude now; the resting attitude while updates do not run.
    Quaternion attitude() const;

    // The stand-in device's sensor.
    static void setDeviceMotionAvailable(bool available);
    static void setDeviceAttitude(const Quaternion& attitude);
    // Tilted about its y axis by an angle (positive tilts the top away).
    static Quaternion tiltedBy(double radians);

private:
    bool active_ = false;
};

}  // namespace platform
