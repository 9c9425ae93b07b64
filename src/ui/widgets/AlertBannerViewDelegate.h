#pragma once
// What a banner asks of its coordinator and tells it as it enters and leaves.
namespace platform {
class View;
}

namespace pos {

class AlertBanner;

class AlertBannerViewDelegate {
public:
    virtual ~AlertBannerViewDelegate() = default;
    virtual void showAlertBanner(AlertBanner& banner, double hideAfter) = 0;
    virtual void hideAlertBanner(AlertBanner& banner) = 0;
    virtual void alertBannerWillShow(AlertBanner& banner, platform::View& view) = 0;
    virtual void alertBannerDidShow(AlertBanner& banner, platform::View& view) = 0;
    virtual void alertBannerWillHide(AlertBanner& banner, platform::View& view) = 0;
    virtual void alertBannerDidHide(AlertBanner& banner, platform::View& view) = 0;
};

}  // namespace pos
