#pragma once
// A coloured notification banner that slides into a view from its top or bottom edge (or from
// under the window's navigation bar), stays a while and slides away; newer banners at an edge
// push the older ones further in. A tap dismisses it or runs the caller's block.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "ui/widgets/AlertBannerViewDelegate.h"

namespace pos {

class AlertBannerManager;

enum AlertBannerStyle { AlertBannerStyleSuccess = 0, AlertBannerStyleFailure = 1, AlertBannerStyleNotify = 2, AlertBannerStyleWarning = 3 };
enum AlertBannerPosition { AlertBannerPositionTop = 0, AlertBannerPositionBottom = 1, AlertBannerPositionUnderNavBar = 2 };
enum AlertBannerState {
    AlertBannerStateShowing = 0, AlertBannerStateHiding = 1, AlertBannerStateMovingForward = 2,
    AlertBannerStateMovingBackward = 3, AlertBannerStateVisible = 4, AlertBannerStateHidden = 5
};

class AlertBanner : public platform::View {
public:
    using TappedBlock = std::function<void(AlertBanner&)>;
    static constexpr const char* kShowKey = "showAlertBannerKey";
    static constexpr const char* kHideKey = "hideAlertBannerKey";
    static constexpr const char* kMoveKey = "moveAlertBannerKey";

    // A banner added to the view and laid out, not shown. Under the navigation bar needs a
    // window: for another view no banner is made.
    static std::shared_ptr<AlertBanner> alertBannerForView(const std::shared_ptr<platform::View>& view, int style,
                                                           int position, const std::optional<std::string>& title,
                                                           const std::optional<std::string>& subtitle = std::nullopt,
                                                           TappedBlock tappedBlock = nullptr);
    static std::vector<std::shared_ptr<AlertBanner>> alertBannersInView(platform::View& view);
    static void hideAlertBannersInView(platform::View& view);
    static void hideAllAlertBanners();

    AlertBanner();
    void show();
    void hide();

    int style() const { return style_; }
    void setStyle(int style);
    int position = AlertBannerPositionTop;
    int state = AlertBannerStateHidden;
    double secondsToShow = 2.0;
    bool allowTapToDismiss() const { return allowTapToDismiss_; }
    void setAllowTapToDismiss(bool allow);
    double showAnimationDuration = 0.25;
    double hideAnimationDuration = 0.2;
    double fadeInDuration = 0;
    double fadeOutDuration = 0.2;
    double bannerOpacity = 0.93;
    bool isScheduledToHide = false;
    bool showShadow() const { return showShadow_; }
    void setShowShadow(bool show);
    TappedBlock tappedBlock;
    AlertBannerViewDelegate* delegate = nullptr;  // the shared manager
    bool isAnimating() const { return state <= AlertBannerStateMovingBackward; }

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> subtitleLabel;
    std::shared_ptr<platform::ImageView> styleImageView;
    platform::Rect parentFrameUponCreation;

    // Called by the manager.
    void showAlertBanner();
    void hideAlertBanner();
    void pushAlertBanner(double distance, bool forward, double delay);
    void updateSizeAndSubviewsAnimated(bool animated);
    void updatePositionAfterRotationWithY(double y, bool animated);
    // The end of one of the banner's animations, by its name.
    void animationDidStop(const std::string& anim, bool finished);

    std::string description() const;
    static std::optional<platform::Color> styleColor(int style);

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    // Hiding, the banner covers where it is drawn as it slides away, not the place it goes to.
    bool pointInside(platform::Point p, const platform::Event* event) const override;
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "AlertBanner"; }
    static platform::Logger& log();

private:
    void setupSubviews();
    void setInitialLayout();
    double bannerHeight() const;
    double labelWidth() const;
    double titleHeight() const;
    double subtitleHeight() const;
    void animatePosition(platform::Point from, platform::Point to, double duration, platform::TimingFunction timing,
                         const std::string& anim, bool reportsToBanner);
    void finishHiding();

    int style_ = -1;
    bool hasSubtitle_ = false;
    bool allowTapToDismiss_ = true;
    bool showShadow_ = false;
    std::shared_ptr<AlertBannerManager> manager_;
};

}  // namespace pos
