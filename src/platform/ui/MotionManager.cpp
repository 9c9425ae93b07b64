/*
 * Serves one simulated motion sensor, shared by the whole process behind a mutex, to any number of
 * managers. Each manager holds only its own running flag, so starting or stopping one leaves the
 * others alone.
 */
#include "platform/ui/MotionManager.h"

#include <cmath>

namespace platform {

namespace {

struct MotionSensor {
    std::mutex mutex;
    bool available = true;
    Quaternion attitude;
};

MotionSensor& motionSensor() {
    static MotionSensor sensor;
    return sensor;
}

}  // namespace

bool MotionManager::isDeviceMotionAvailable() const {
    std::lock_guard lock(motionSensor().mutex);
    return motionSensor().available;
}

// Availability is read once, at this call; starting while the sensor is off also clears a flag set
// earlier.
void MotionManager::startDeviceMotionUpdates(int) { active_ = isDeviceMotionAvailable(); }

Quaternion MotionManager::attitude() const {
    if (!active_) return {};
    std::lock_guard lock(motionSensor().mutex);
    return motionSensor().attitude;
}

void MotionManager::setDeviceMotionAvailable(bool available) {
    std::lock_guard lock(motionSensor().mutex);
    motionSensor().available = available;
}

void MotionManager::setDeviceAttitude(const Quaternion& attitude) {
    std::lock_guard lock(motionSensor().mutex);
    motionSensor().attitude = attitude;
}

// A unit quaternion holds the sine and cosine of half the angle: a quarter turn gives y and w of
// about 0.707, and zero gives the resting attitude.
Quaternion MotionManager::tiltedBy(double radians) { return {0, std::sin(radians / 2), 0, std::cos(radians / 2)}; }

}  // namespace platform
