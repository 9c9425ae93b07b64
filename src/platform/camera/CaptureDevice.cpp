/*
 * Holds a camera's focus and torch modes, its configuration flag, its frame rate and a looping
 * list of pictures. A mode changes only between a successful lockForConfiguration and
 * unlockForConfiguration, while the feed and frame rate can be set without it. One mutex guards
 * the changing state, and it isn't recursive, so code holding it must not call a method that takes
 * it.
 */
#include "platform/camera/CaptureDevice.h"

#include <algorithm>

namespace platform {

CaptureDevice::CaptureDevice(std::string uniqueID, CaptureDevicePosition position, bool hasTorch)
    : uniqueID_(std::move(uniqueID)), position_(position), hasTorch_(hasTorch) {}

bool CaptureDevice::isFocusModeSupported(CaptureFocusMode) const { return true; }

bool CaptureDevice::isTorchModeSupported(CaptureTorchMode mode) const {
    // Off is accepted even without a torch; On and Auto need one.
    return hasTorch_ || mode == CaptureTorchMode::Off;
}

CaptureFocusMode CaptureDevice::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}

CaptureTorchMode CaptureDevice::torchMode() const {
    std::lock_guard lock(mutex_);
    return torchMode_;
}

bool CaptureDevice::setFocusMode(CaptureFocusMode mode) {
    std::lock_guard lock(mutex_);
    if (!locked_ || !isFocusModeSupported(mode))
        return false;
    focusMode_ = mode;
    return true;
}

bool CaptureDevice::setTorchMode(CaptureTorchMode mode) {
    std::lock_guard lock(mutex_);
    if (!locked_ || !isTorchModeSupported(mode))
        return false;
    torchMode_ = mode;
    return true;
}

bool CaptureDevice::lockForConfiguration(Error* error) {
    std::lock_guard lock(mutex_);
    // A scripted refusal is used up by each attempt, even when the lock is already held. After
    // failNextLocks(2) on an unlocked camera, two calls fail and the third succeeds.
    if (failingLocks_ > 0 || locked_) {
        if (failingLocks_ > 0)
            --failingLocks_;
        if (error)
            *error = Error{"AVFoundationErrorDomain", -11817, "The camera is in use by another holder.", {}};
        return false;
    }
    locked_ = true;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    locked_ = false;
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

void CaptureDevice::failNextLocks(int n) {
    std::lock_guard lock(mutex_);
    // Replaces any remaining count instead of adding to it; 0 ends the refusals.
    failingLocks_ = n;
}

void CaptureDevice::setFeed(std::vector<std::shared_ptr<Image>> pictures) {
    std::lock_guard lock(mutex_);
    feed_ = std::move(pictures);
    nextPicture_ = 0;
}

bool CaptureDevice::setFeedFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty range instead of throwing,
    // so the result is false.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        auto ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg")
            files.push_back(entry.path());
    }
    // Directory iteration has no specified order.
    std::sort(files.begin(), files.end());
    std::vector<std::shared_ptr<Image>> pictures;
    for (const auto& file : files)
        if (auto picture = Image::fromFile(file))
            pictures.push_back(picture);
    // The previous feed and its position stay in place when nothing loads.
    if (pictures.empty())
        return false;
    // Files are decoded before setFeed takes the mutex, so loading doesn't block other callers.
    setFeed(std::move(pictures));
    return true;
}

double CaptureDevice::frameRate() const {
    std::lock_guard lock(mutex_);
    return frameRate_;
}

void CaptureDevice::setFrameRate(double framesPerSecond) {
    std::lock_guard lock(mutex_);
    // Zero and negative rates become 0.1, one frame in ten seconds.
    frameRate_ = std::max(0.1, framesPerSecond);
}

std::shared_ptr<Image> CaptureDevice::nextFeedPicture() {
    std::lock_guard lock(mutex_);
    if (feed_.empty())
        return nullptr;
    auto picture = feed_[nextPicture_ % feed_.size()];
    // With three pictures the index runs 0, 1, 2, 0.
    nextPicture_ = (nextPicture_ + 1) % feed_.size();
    return picture;
}

}  // namespace platform
