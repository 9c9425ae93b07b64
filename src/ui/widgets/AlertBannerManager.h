#pragma once
// The process-wide coordinator of the banners: at each edge, shows and hides run one at a time
// and in the order they were asked for (each waits for the edge in that edge's own serial
// line, then works on the main queue), and the banners of a view's edge are kept stacked in
// order.
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "ui/widgets/AlertBannerViewDelegate.h"

namespace pos {

class AlertBannerManager : public AlertBannerViewDelegate {
public:
    static std::shared_ptr<AlertBannerManager> sharedManager();
    AlertBannerManager();
    ~AlertBannerManager() override;

    void showAlertBanner(AlertBanner& banner, double hideAfter) override;
    void hideAlertBanner(AlertBanner& banner) override;
    void alertBannerWillShow(AlertBanner& banner, platform::View& view) override;
    void alertBannerDidShow(AlertBanner& banner, platform::View& view) override;
    void alertBannerWillHide(AlertBanner& banner, platform::View& view) override;
    void alertBannerDidHide(AlertBanner& banner, platform::View& view) override;

    // The view's banners, oldest first (a copy).
    std::vector<std::shared_ptr<AlertBanner>> alertBannersInView(platform::View& view);
    void hideAlertBannersInView(platform::View& view);
    void hideAllAlertBanners();
    void didRotate();

    // The banners a view holds, oldest first.
    std::vector<std::shared_ptr<AlertBanner>>& alertBanners(platform::View& view);

private:
    platform::Semaphore& semaphoreFor(int position);
    // Where the shows and hides of an edge wait their turn, first asked first served.
    const std::shared_ptr<platform::DispatchQueue>& waitingLineFor(int position);
    std::vector<std::shared_ptr<AlertBanner>> bannersAtPosition(platform::View& view, int position);

    platform::Semaphore topPositionSemaphore_{1};
    platform::Semaphore bottomPositionSemaphore_{1};
    platform::Semaphore navBarPositionSemaphore_{1};
    std::shared_ptr<platform::DispatchQueue> topWaitingLine_;
    std::shared_ptr<platform::DispatchQueue> bottomWaitingLine_;
    std::shared_ptr<platform::DispatchQueue> navBarWaitingLine_;
    std::vector<std::weak_ptr<platform::View>> bannerViews_;
    std::map<const platform::View*, std::vector<std::shared_ptr<AlertBanner>>> viewBanners_;
    std::map<const AlertBanner*, std::shared_ptr<platform::Timer>> timedHides_;
    platform::NotificationCenter::Token rotationToken_ = 0;
};

}  // namespace pos
