#pragma once
// The platform's image picker: a picture taken with the camera (the default camera's next
// feed picture) or chosen from the photo library (a folder of pictures in the app's home),
// handed to its delegate in a result dictionary.
#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

namespace platform {

class ImagePickerController;

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class ImagePickerCameraDevice { Rear = 0, Front = 1 };

using MediaInfo = std::map<std::string, std::any>;

// Called on the main thread with the picker (or a controller that acts as one). The optional
// calls are asked for first.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual bool answersDidFinishPicking() const { return true; }
    virtual void imagePickerDidFinishPickingMedia(ViewController& /*picker*/, const MediaInfo&) {}
    virtual bool answersDidCancel() const { return true; }
    virtual void imagePickerDidCancel(ViewController& /*picker*/) {}
};

class ImagePickerController : public ViewController {
public:
    static constexpr const char* OriginalImageKey = "UIImagePickerControllerOriginalImage";

    // The camera needs a camera the user allows; the library and album are always there.
    static bool isSourceTypeAvailable(ImagePickerSourceType source);
    static bool isCameraDeviceAvailable(ImagePickerCameraDevice device);
    static bool isFlashAvailableForCameraDevice(ImagePickerCameraDevice device);
    // "<home>/Media/PhotoLibrary": its PNG and JPEG files, in name order, are the library.
    static std::filesystem::path photoLibraryFolder();
    static std::vector<std::filesystem::path> libraryPhotos();

    ImagePickerSourceType sourceType() const { return sourceType_; }
    virtual void setSourceType(ImagePickerSourceType source) { sourceType_ = source; }
    ImagePickerControllerDelegate* delegate() const { return delegate_; }
    virtual void setDelegate(ImagePickerControllerDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<View>& cameraOverlayView() const { return cameraOverlayView_; }
    void setCameraOverlayView(std::shared_ptr<View> overlay);
    bool showsCameraControls() const { return showsCameraControls_; }
    void setShowsCameraControls(bool shows) { showsCameraControls_ = shows; }
    ImagePickerCameraDevice cameraDevice = ImagePickerCameraDevice::Rear;

    // The camera's shutter: the picture reaches the delegate on the main queue; false
    // without a camera or with nothing filmed.
    virtual bool takePicture();
    // A person's choice of the library photo at that index, or their cancel.
    bool choosePhoto(size_t index);
    void cancel();

    void loadView() override;
    std::string className() const override { return "ImagePickerController"; }

protected:
    void deliverPicture(const std::shared_ptr<Image>& picture);

private:
    ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
    ImagePickerControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<View> cameraOverlayView_;
    bool showsCameraControls_ = true;
};

}  // namespace platform
