#pragma once
// What the phone offers for capture: whether a capture session exists at all, whether the
// user allows camera access, and the cameras (a back camera by default).
#include <memory>
#include <mutex>
#include <vector>

#include "platform/camera/CaptureDevice.h"

namespace platform {

class CaptureEnvironment {
public:
    static CaptureEnvironment& shared();

    // False on a platform without a capture session (the readers fall back to still pictures).
    bool captureAvailable() const;
    void setCaptureAvailable(bool available);
    bool accessDenied() const;
    void setAccessDenied(bool denied);

    std::vector<std::shared_ptr<CaptureDevice>> videoDevices() const;
    // The first back camera, else the first camera; null without cameras.
    std::shared_ptr<CaptureDevice> defaultVideoDevice() const;
    void setVideoDevices(std::vector<std::shared_ptr<CaptureDevice>> devices);

    // Back to one back camera with an empty feed, capture available, access allowed.
    void reset();

private:
    CaptureEnvironment();
    mutable std::mutex mutex_;
    bool captureAvailable_ = true;
    bool accessDenied_ = false;
    std::vector<std::shared_ptr<CaptureDevice>> devices_;
};

}  // namespace platform
