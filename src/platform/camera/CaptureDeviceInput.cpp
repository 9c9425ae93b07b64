/*
 * Guards the making of camera inputs: a null camera is reported before refused access, so a caller
 * with both problems sees -11814, not -11852.
 */
#include "platform/camera/CaptureDeviceInput.h"

#include "platform/camera/CaptureEnvironment.h"

namespace platform {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(const std::shared_ptr<CaptureDevice>& device,
                                                               Error* error) {
    if (!device) {
        if (error)
            *error = Error{"AVFoundationErrorDomain", -11814, "Cannot find a camera.", {}};
        return nullptr;
    }
    // Checked at creation only; an input made earlier keeps its device when access is refused
    // later.
    if (CaptureEnvironment::shared().accessDenied()) {
        if (error)
            *error = Error{"AVFoundationErrorDomain", -11852, "Cannot use the camera: access was refused.", {}};
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(device);
}

}  // namespace platform
