#pragma once
// A camera: its position, focus and torch modes (kept and observable), the configuration
// lock, and the feed of pictures it films at its frame rate.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

namespace platform {

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class CaptureFocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class CaptureTorchMode { Off = 0, On = 1, Auto = 2 };

class CaptureDevice {
public:
    CaptureDevice(std::string uniqueID, CaptureDevicePosition position, bool hasTorch = true);

    const std::string& uniqueID() const { return uniqueID_; }
    CaptureDevicePosition position() const { return position_; }
    bool hasVideo() const { return true; }
    bool hasTorch() const { return hasTorch_; }

    bool isFocusModeSupported(CaptureFocusMode mode) const;
    bool isTorchModeSupported(CaptureTorchMode mode) const;
    CaptureFocusMode focusMode() const;
    CaptureTorchMode torchMode() const;
    // Mode changes need the configuration lock; false without it or for an unsupported mode.
    bool setFocusMode(CaptureFocusMode mode);
    bool setTorchMode(CaptureTorchMode mode);

    // Fails (with an error) while refusals are scripted or another holder has the lock.
    [[nodiscard]] bool lockForConfiguration(Error* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;
    // The next n lock attempts fail.
    void failNextLocks(int n);

    // What the camera films: the pictures in turn, again from the first after the last.
    void setFeed(std::vector<std::shared_ptr<Image>> pictures);
    // Every PNG and JPEG file of the folder, in name order; false when none loads.
    bool setFeedFolder(const std::filesystem::path& folder);
    double frameRate() const;
    void setFrameRate(double framesPerSecond);
    // The next picture of the feed, null for an empty feed.
    std::shared_ptr<Image> nextFeedPicture();

private:
    const std::string uniqueID_;
    const CaptureDevicePosition position_;
    const bool hasTorch_;
    mutable std::mutex mutex_;
    CaptureFocusMode focusMode_ = CaptureFocusMode::AutoFocus;
    CaptureTorchMode torchMode_ = CaptureTorchMode::Off;
    bool locked_ = false;
    int failingLocks_ = 0;
    std::vector<std::shared_ptr<Image>> feed_;
    size_t nextPicture_ = 0;
    double frameRate_ = 15;
};

}  // namespace platform
