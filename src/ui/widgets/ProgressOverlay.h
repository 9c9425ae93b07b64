#pragma once
// A busy or progress overlay over a host view: a rounded translucent panel at its centre with
// a spinner, a progress indicator or a custom view, a main label and a multi-line details
// label; it can run a task and hide itself when the task ends, with a grace time before it
// shows and a minimum time it stays.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "ui/widgets/ProgressOverlayDelegate.h"

namespace pos {

class ProgressOverlay : public platform::View {
public:
    enum Mode {
        Indeterminate = 0,
        Determinate = 1,
        DeterminateHorizontalBar = 2,
        AnnularDeterminate = 3,
        CustomView = 4,
        Text = 5
    };
    enum AnimationType { Fade = 0, Zoom = 1, ZoomOut = 1, ZoomIn = 2 };
    using Block = std::function<void()>;

    // Creates an overlay over the view, adds it as the view's last subview and shows it.
    static std::shared_ptr<ProgressOverlay> showHUDAddedTo(const std::shared_ptr<platform::View>& view, bool animated);
    // Hides the topmost overlay of the view (removing it once hidden); false when there is none.
    static bool hideHUDForView(const std::shared_ptr<platform::View>& view, bool animated);
    // Hides every overlay of the view and gives their count.
    static size_t hideAllHUDsForView(const std::shared_ptr<platform::View>& view, bool animated);
    static std::shared_ptr<ProgressOverlay> HUDForView(const std::shared_ptr<platform::View>& view);
    static std::vector<std::shared_ptr<ProgressOverlay>> allHUDsForView(const std::shared_ptr<platform::View>& view);

    explicit ProgressOverlay(const platform::Rect& frame);
    ~ProgressOverlay() override;
    static std::shared_ptr<ProgressOverlay> initWithView(const std::shared_ptr<platform::View>& view);
    static std::shared_ptr<ProgressOverlay> initWithWindow(const std::shared_ptr<platform::View>& window) {
        return initWithView(window);
    }

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Runs the task on a new thread, shows the overlay and hides it when the task has ended.
    void showWhileExecuting(Block task, bool animated);
    // Runs the block on the queue (the default global queue when none is given), shows the
    // overlay, hides it on the main thread when the block has returned, then runs completion.
    void showAnimated(bool animated, Block block, std::shared_ptr<platform::DispatchQueue> queue = nullptr,
                      Block completion = nullptr);

    // Properties. Setters called off the main thread take effect on the main thread.
    int mode() const { return mode_; }
    void setMode(int mode);
    int animationType = Fade;
    std::shared_ptr<platform::View> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<platform::View> view);
    std::weak_ptr<ProgressOverlayDelegate> delegate;
    const std::string& labelText() const { return labelText_; }
    void setLabelText(const std::string& text);
    const std::string& detailsLabelText() const { return detailsLabelText_; }
    void setDetailsLabelText(const std::string& text);
    platform::Font labelFont() const { return labelFont_; }
    void setLabelFont(const platform::Font& font);
    platform::Color labelColor() const { return labelColor_; }
    void setLabelColor(const platform::Color& color);
    platform::Font detailsLabelFont() const { return detailsLabelFont_; }
    void setDetailsLabelFont(const platform::Font& font);
    platform::Color detailsLabelColor() const { return detailsLabelColor_; }
    void setDetailsLabelColor(const platform::Color& color);
    float progress() const { return progress_; }
    void setProgress(float progress);

    float opacity = 0.8f;
    std::optional<platform::Color> color;
    float xOffset = 0;
    float yOffset = 0;
    float margin = 20;
    float cornerRadius = 10;
    bool dimBackground = false;
    float graceTime = 0;
    float minShowTime = 0;
    bool taskInProgress = false;
    bool removeFromSuperViewOnHide = false;
    platform::Size minSize;
    bool square = false;
    bool isSquare() const { return square; }
    Block completionBlock;

    // State a test or a caller may read.
    const std::shared_ptr<platform::View>& indicator() const { return indicator_; }
    platform::Size size() const { return size_; }
    bool isFinished() const { return isFinished_; }
    bool isShowing() const { return showStarted_.has_value(); }
    const std::shared_ptr<platform::Label>& label() const { return label_; }
    const std::shared_ptr<platform::Label>& detailsLabel() const { return detailsLabel_; }
    const std::shared_ptr<platform::Timer>& graceTimer() const { return graceTimer_; }
    const std::shared_ptr<platform::Timer>& minShowTimer() const { return minShowTimer_; }

    void layoutSubviews() override;
    void setFrame(const platform::Rect& frame) override;
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    void didMoveToSuperview() override;
    std::string className() const override { return "ProgressOverlay"; }

private:
    // Runs the change now on the main thread, else posts it there.
    void onMain(std::function<void(ProgressOverlay&)> change);
    void updateIndicators();
    // The spinner turns only while the overlay shows: a hidden one would wake the main loop
    // twelve times a second for nothing.
    void turnSpinner(bool on);
    void relayout();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    unsigned long long newVisibilityCall();
    void cleanUp();
    void applyWindowRotation();
    void deviceOrientationDidChange();
    void fitToHost();
    // The angle from the window's own shape to the interface orientation's.
    static double windowTurn(const platform::Window& host);
    std::shared_ptr<ProgressOverlay> self() { return std::static_pointer_cast<ProgressOverlay>(shared()); }

    int mode_ = Indeterminate;
    std::shared_ptr<platform::View> customView_;
    std::string labelText_, detailsLabelText_;
    platform::Font labelFont_ = platform::Font::boldSystemFont(16);
    platform::Color labelColor_ = platform::Color::whiteColor();
    platform::Font detailsLabelFont_ = platform::Font::boldSystemFont(12);
    platform::Color detailsLabelColor_ = platform::Color::whiteColor();
    float progress_ = 0;

    std::shared_ptr<platform::View> indicator_;
    std::shared_ptr<platform::Label> label_, detailsLabel_;
    std::shared_ptr<platform::Timer> graceTimer_, minShowTimer_;
    std::optional<platform::TimePoint> showStarted_;
    platform::Size size_;
    bool useAnimation_ = false;
    bool isFinished_ = false;
    unsigned long long visibilityCall_ = 0;
    platform::AffineTransform rotationTransform_;
    double rotationAngle_ = 0;
    unsigned long long orientationObserver_ = 0;
};

}  // namespace pos
