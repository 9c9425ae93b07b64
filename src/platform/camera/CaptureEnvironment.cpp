/*
 * Holds one process-wide, settable picture of what the device can film, which input creation and
 * the image picker consult. One mutex guards the flags and the camera list, but each accessor
 * locks for its own call, so two calls in a row may see different states. Getters hand out copies.
 */
#include "platform/camera/CaptureEnvironment.h"

namespace platform {

CaptureEnvironment& CaptureEnvironment::shared() {
    static CaptureEnvironment* environment = new CaptureEnvironment();  // lives as long as the process
    return *environment;
}

CaptureEnvironment::CaptureEnvironment() { reset(); }

// The constructor runs this too, so a reset leaves the same state as a fresh start.
void CaptureEnvironment::reset() {
    std::lock_guard lock(mutex_);
    captureAvailable_ = true;
    accessDenied_ = false;
    devices_ = {std::make_shared<CaptureDevice>("camera.back", CaptureDevicePosition::Back)};
}

bool CaptureEnvironment::captureAvailable() const {
    std::lock_guard lock(mutex_);
    return captureAvailable_;
}

void CaptureEnvironment::setCaptureAvailable(bool available) {
    std::lock_guard lock(mutex_);
    captureAvailable_ = available;
}

bool CaptureEnvironment::accessDenied() const {
    std::lock_guard lock(mutex_);
    return accessDenied_;
}

void CaptureEnvironment::setAccessDenied(bool denied) {
    std::lock_guard lock(mutex_);
    accessDenied_ = denied;
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureEnvironment::videoDevices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::shared_ptr<CaptureDevice> CaptureEnvironment::defaultVideoDevice() const {
    std::lock_guard lock(mutex_);
    // A list of front then back gives the back camera; front alone gives the front one. Entries
    // must not be null, as position() is called on them.
    for (const auto& device : devices_)
        if (device->position() == CaptureDevicePosition::Back)
            return device;
    return devices_.empty() ? nullptr : devices_.front();
}

void CaptureEnvironment::setVideoDevices(std::vector<std::shared_ptr<CaptureDevice>> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

}  // namespace platform
