#pragma once
// What the reader controllers tell their client, in the image picker's manner: a read as the
// picker's result dictionary with the symbols added, a cancel, and (still pictures only) a
// picture that held no code.
#include "platform/camera/ImagePickerController.h"

namespace pos {

// The result dictionary's key of the symbols read.
inline constexpr const char* kBarcodeReaderControllerResults = "BarcodeReaderControllerResults";

class BarcodeReaderDelegate : public platform::ImagePickerControllerDelegate {
public:
    virtual bool answersDidFailToRead() const { return false; }
    virtual void readerControllerDidFailToRead(platform::ViewController& /*reader*/, bool /*retry*/) {}
};

}  // namespace pos
