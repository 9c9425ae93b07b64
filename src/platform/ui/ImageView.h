#pragma once
// A view that shows an image by its content mode, or plays a list of images as frames.
#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

class Timer;

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = Rect());
    explicit ImageView(std::shared_ptr<Image> image);
    ~ImageView() override;

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> highlightedImage;
    bool highlighted = false;

    // Frame animation: every image shows for duration / count seconds; a repeat count of 0
    // plays for ever. The frames only turn while the view is on screen: off screen it stays
    // animating but its timer rests.
    std::vector<std::shared_ptr<Image>> animationImages;
    double animationDuration = 0;
    int animationRepeatCount = 0;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The image on screen now (the current frame while animating).
    std::shared_ptr<Image> displayedImage() const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "ImageView"; }
    void onScreenDidChange() override;

private:
    // Runs the frame timer while animating on screen, and only then.
    void followScreen();

    std::shared_ptr<Image> image_;
    std::shared_ptr<Timer> timer_;
    bool animating_ = false;
    size_t frame_ = 0;
    int played_ = 0;
};

}  // namespace platform
