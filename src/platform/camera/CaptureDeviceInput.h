#pragma once
// A camera as the input of a capture session.
#include <memory>

#include "platform/camera/CaptureDevice.h"
#include "platform/foundation/Error.h"

namespace platform {

class CaptureDeviceInput {
public:
    // Null (with the error) without a camera or when the user refused camera access.
    static std::shared_ptr<CaptureDeviceInput> create(const std::shared_ptr<CaptureDevice>& device,
                                                      Error* error = nullptr);
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace platform
