/*
 * Gets one picture, from a camera's feed or from a folder of image files, and hands it to a
 * delegate. takePicture and choosePhoto check the source type, fetch the picture and share
 * deliverPicture, which posts the delegate call to the main queue; cancel calls the delegate
 * directly. Camera questions go to the shared CaptureEnvironment on each call, so a change there
 * shows at once.
 */
#include "platform/camera/ImagePickerController.h"

#include <algorithm>

#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {

// An exact match: with only a front camera, asking for Rear gives null, where defaultVideoDevice
// would give the front one.
std::shared_ptr<CaptureDevice> cameraAt(ImagePickerCameraDevice device) {
    const auto wanted = device == ImagePickerCameraDevice::Front ? CaptureDevicePosition::Front : CaptureDevicePosition::Back;
    for (const auto& camera : CaptureEnvironment::shared().videoDevices())
        if (camera->position() == wanted)
            return camera;
    return nullptr;
}

}  // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType source) {
    if (source != ImagePickerSourceType::Camera)
        return true;
    auto& environment = CaptureEnvironment::shared();
    return !environment.accessDenied() && environment.defaultVideoDevice() != nullptr;
}

bool ImagePickerController::isCameraDeviceAvailable(ImagePickerCameraDevice device) {
    return !CaptureEnvironment::shared().accessDenied() && cameraAt(device) != nullptr;
}

bool ImagePickerController::isFlashAvailableForCameraDevice(ImagePickerCameraDevice device) {
    auto camera = cameraAt(device);
    return camera && camera->hasTorch();
}

std::filesystem::path ImagePickerController::photoLibraryFolder() { return Paths::home() / "Media" / "PhotoLibrary"; }

std::vector<std::filesystem::path> ImagePickerController::libraryPhotos() {
    std::vector<std::filesystem::path> photos;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(photoLibraryFolder(), ec)) {
        auto ext = entry.path().extension().string();
        // Lets a name such as "A.JPG" through; the unsigned char matters because tolower is
        // undefined for most negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg")
            photos.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives the indexes passed to choosePhoto a stable
    // meaning while the folder is unchanged.
    std::sort(photos.begin(), photos.end());
    return photos;
}

void ImagePickerController::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    root->setBackgroundColor(Color::blackColor());
    setView(root);
    // An overlay set before the view was loaded is attached here, as setCameraOverlayView attaches
    // only to a loaded view.
    if (cameraOverlayView_)
        root->addSubview(cameraOverlayView_);
}

void ImagePickerController::setCameraOverlayView(std::shared_ptr<View> overlay) {
    if (cameraOverlayView_)
        cameraOverlayView_->removeFromSuperview();
    cameraOverlayView_ = std::move(overlay);
    if (cameraOverlayView_ && isViewLoaded())
        view()->addSubview(cameraOverlayView_);
}

bool ImagePickerController::takePicture() {
    if (sourceType_ != ImagePickerSourceType::Camera || !isSourceTypeAvailable(sourceType_))
        return false;
    auto camera = cameraAt(cameraDevice);
    auto picture = camera ? camera->nextFeedPicture() : nullptr;
    if (!picture)
        return false;
    deliverPicture(picture);
    return true;
}

bool ImagePickerController::choosePhoto(size_t index) {
    const auto photos = libraryPhotos();
    if (sourceType_ == ImagePickerSourceType::Camera || index >= photos.size())
        return false;
    auto picture = Image::fromFile(photos[index]);
    if (!picture)
        return false;
    deliverPicture(picture);
    return true;
}

void ImagePickerController::deliverPicture(const std::shared_ptr<Image>& picture) {
    std::weak_ptr<ViewController> weak = shared();
    // The picker may be gone by the time this runs, so it is held weakly. The delegate is read
    // then too, so one set or cleared in the meantime counts.
    DispatchQueue::main()->async([weak, picture] {
        auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
        if (!self || !self->delegate_ || !self->delegate_->answersDidFinishPicking())
            return;
        self->delegate_->imagePickerDidFinishPickingMedia(*self, MediaInfo{{OriginalImageKey, picture}});
    });
}

void ImagePickerController::cancel() {
    // A delegate that answers is left to dismiss the picker; otherwise the picker dismisses
    // itself.
    if (delegate_ && delegate_->answersDidCancel())
        delegate_->imagePickerDidCancel(*this);
    else
        dismissViewController(true);
}

}  // namespace platform
