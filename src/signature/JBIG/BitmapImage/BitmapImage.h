#pragma once
// A bitmap with colour-component pixel access, whole-bitmap edits and the operations of
// its crop, scale, rotation and draw manipulators (made on first use).
#include <memory>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "signature/JBIG/BitmapImage/BitmapCropManipulator.h"
#include "signature/JBIG/BitmapImage/BitmapDrawManipulator.h"
#include "signature/JBIG/BitmapImage/BitmapPixel.h"
#include "signature/JBIG/BitmapImage/BitmapRep.h"
#include "signature/JBIG/BitmapImage/BitmapRotationManipulator.h"
#include "signature/JBIG/BitmapImage/BitmapScaleManipulator.h"

namespace pos {

class BitmapImage : public BitmapRep {
public:
    // Null when the bitmap cannot be made.
    static std::unique_ptr<BitmapImage> bitmapImageWithImage(const platform::Image& image);
    // Width and height truncated to whole numbers; null for a zero dimension.
    static std::unique_ptr<BitmapImage> bitmapImageWithCGSize(platform::Size size);
    ~BitmapImage() override;

    // Components from 0 to 1, red, green and blue not premultiplied (not numbers when
    // alpha is 0). The point must lie in the bitmap.
    BitmapPixel getPixelAtPoint(BitmapPoint point) const;
    // Every component must lie in 0..1.
    void setPixel(const BitmapPixel& pixel, BitmapPoint point);
    std::shared_ptr<platform::Image> image();

    void invertColors();
    // Scales down by the quality (0..1) and back up, losing detail.
    void setQuality(double quality);
    // Multiplies red, green and blue by the brightness (0..2), limited to 1.
    void setBrightness(double brightness);
    // A new bitmap of the same size holding this bitmap's picture.
    std::unique_ptr<BitmapImage> copy();

    void cropFrame(const platform::Rect& frame) { crop().cropFrame(frame); }
    void cropTopFrame(const platform::Rect& frame) { crop().cropTopFrame(frame); }
    void cropTopEllipse(const platform::Rect& frame) { crop().cropTopEllipse(frame); }
    std::shared_ptr<platform::Image> croppedImageWithFrame(const platform::Rect& frame) {
        return crop().croppedImageWithFrame(frame);
    }
    void setSize(BitmapPoint size) { scale().setSize(size); }
    void setSizeFittingFrame(BitmapPoint frame) { scale().setSizeFittingFrame(frame); }
    void setSizeFillingFrame(BitmapPoint frame) { scale().setSizeFillingFrame(frame); }
    void rotate(double degrees) { rotation().rotate(degrees); }
    std::shared_ptr<platform::Image> imageByRotating(double degrees) { return rotation().imageByRotating(degrees); }
    void drawImage(const platform::Image& image, const platform::Rect& frame) { draw().drawImage(image, frame); }
    void drawEllipseInFrame(const platform::Rect& frame, const platform::Color& color) {
        draw().drawEllipseInFrame(frame, color);
    }

private:
    using BitmapRep::BitmapRep;
    struct Manipulators;
    Manipulators& baseClasses();
    BitmapCropManipulator& crop();
    BitmapScaleManipulator& scale();
    BitmapRotationManipulator& rotation();
    BitmapDrawManipulator& draw();

    std::unique_ptr<Manipulators> baseClasses_;
};

}  // namespace pos
