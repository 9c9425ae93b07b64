/*
 * A request to show or hide a banner becomes a job on its edge's serial queue, which takes the
 * edge's semaphore before handing the work to the main queue. The semaphore is given back in
 * alertBannerDidShow or alertBannerDidHide, so the edge stays occupied until one of them is
 * called. Around the move, the callbacks keep a list of banners for each view, and its
 * oldest-first order decides which banners shift, which one has the shadow and how they are laid
 * out again after a rotation.
 */
#include "ui/widgets/AlertBannerManager.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Device.h"
#include "platform/ui/Layer.h"
#include "ui/widgets/AlertBanner.h"
#include "ui/widgets/BannerSupport.h"

namespace pos {

using namespace platform;

std::shared_ptr<AlertBannerManager> AlertBannerManager::sharedManager() {
    static const std::shared_ptr<AlertBannerManager> manager = std::make_shared<AlertBannerManager>();
    return manager;
}

AlertBannerManager::AlertBannerManager()
    : topWaitingLine_(DispatchQueue::serial("AlertBanner.top")),
      bottomWaitingLine_(DispatchQueue::serial("AlertBanner.bottom")),
      navBarWaitingLine_(DispatchQueue::serial("AlertBanner.navBar")) {
    Device::current().beginGeneratingDeviceOrientationNotifications();
    rotationToken_ = NotificationCenter::defaultCenter().addObserver(
        Device::orientationDidChangeNotification, DispatchQueue::main(), [this](const Notification&) { didRotate(); });
}

AlertBannerManager::~AlertBannerManager() {
    // The observer's callback holds a bare this, so it has to be removed before the object goes
    // away.
    NotificationCenter::defaultCenter().removeObserver(rotationToken_);
    Device::current().endGeneratingDeviceOrientationNotifications();
}

// Any position other than bottom and under the navigation bar counts as top. waitingLineFor has to
// sort positions the same way, or a job would sit in one edge's queue while waiting for another
// edge's semaphore.
Semaphore& AlertBannerManager::semaphoreFor(int position) {
    if (position == AlertBannerPositionBottom) return bottomPositionSemaphore_;
    if (position == AlertBannerPositionUnderNavBar) return navBarPositionSemaphore_;
    return topPositionSemaphore_;
}

const std::shared_ptr<DispatchQueue>& AlertBannerManager::waitingLineFor(int position) {
    if (position == AlertBannerPositionBottom) return bottomWaitingLine_;
    if (position == AlertBannerPositionUnderNavBar) return navBarWaitingLine_;
    return topWaitingLine_;
}

// Unlike alertBannersInView, this adds an empty list for a view not yet known, and the returned
// reference lets callers change the stored list.
std::vector<std::shared_ptr<AlertBanner>>& AlertBannerManager::alertBanners(View& view) { return viewBanners_[&view]; }

std::vector<std::shared_ptr<AlertBanner>> AlertBannerManager::bannersAtPosition(View& view, int position) {
    std::vector<std::shared_ptr<AlertBanner>> at;
    for (auto& banner : alertBanners(view))
        if (banner->position == position) at.push_back(banner);
    return at;
}

void AlertBannerManager::showAlertBanner(AlertBanner& banner, double hideAfter) {
    // The queued blocks share ownership, so the banner stays alive while it waits its turn.
    auto shown = std::static_pointer_cast<AlertBanner>(banner.shared());
    Semaphore* edge = &semaphoreFor(banner.position);
    std::weak_ptr<AlertBannerManager> weakSelf = sharedManager();
    waitingLineFor(banner.position)->async([edge, shown, hideAfter, weakSelf] {
        // Blocks only this edge's queue; the main queue stays free to run the banner work already
        // under way.
        edge->wait();
        DispatchQueue::main()->async([shown, hideAfter, weakSelf] {
            shown->showAlertBanner();
            auto self = weakSelf.lock();
            // The countdown starts here, after the wait for the edge: with hideAfter 3 and a wait
            // of 2 seconds, the hide is asked for about 5 seconds after the request. Zero or less
            // sets no timer, and the banner stays until something else hides it.
            if (!self || hideAfter <= 0) return;
            std::weak_ptr<AlertBanner> weakBanner = shown;
            self->timedHides_[shown.get()] = Timer::scheduled(seconds(hideAfter), false, [weakBanner, weakSelf](Timer&) {
                auto banner = weakBanner.lock();
                auto manager = weakSelf.lock();
                if (banner && manager) manager->hideAlertBanner(*banner);
            }, RunLoop::main());
        });
    });
}

void AlertBannerManager::hideAlertBanner(AlertBanner& banner) {
    // Set at the request and not when the hide runs, so a second call, by hand or by timer, queues
    // no second job for the edge.
    if (banner.isScheduledToHide) return;
    if (auto timer = timedHides_.find(&banner); timer != timedHides_.end()) {
        // A hide asked for early cancels the pending timed one.
        timer->second->invalidate();
        timedHides_.erase(timer);
    }
    banner.isScheduledToHide = true;
    auto hidden = std::static_pointer_cast<AlertBanner>(banner.shared());
    Semaphore* edge = &semaphoreFor(banner.position);
    waitingLineFor(banner.position)->async([edge, hidden] {
        edge->wait();
        DispatchQueue::main()->async([hidden] { hidden->hideAlertBanner(); });
    });
}

void AlertBannerManager::alertBannerWillShow(AlertBanner& banner, View& view) {
    auto viewRef = view.shared();
    // Each view is listed once, however many banners it shows; hideAllAlertBanners and didRotate
    // walk this list.
    if (std::none_of(bannerViews_.begin(), bannerViews_.end(), [&](auto& w) { return w.lock() == viewRef; }))
        bannerViews_.push_back(viewRef);
    // Copied before the new banner is added, so that the loop below pushes only the older ones.
    auto older = alertBanners(view);
    alertBanners(view).push_back(std::static_pointer_cast<AlertBanner>(banner.shared()));
    // Only the first banner at a position gets the shadow. If A is showing and B, 60 high,
    // arrives, B gets none and A is pushed by 60.
    banner.setShowShadow(bannersAtPosition(view, banner.position).size() == 1);
    for (auto& shown : older)
        if (shown->position == banner.position) shown->pushAlertBanner(banner.frame().height(), true, banner.fadeInDuration);
}

// Releases the edge taken in showAlertBanner. The position is read again here, so it must not
// change between the request and this call, or another edge would be released.
void AlertBannerManager::alertBannerDidShow(AlertBanner& banner, View&) { semaphoreFor(banner.position).signal(); }

// Closes the gap before the banner leaves; the banner stays in the list until alertBannerDidHide.
void AlertBannerManager::alertBannerWillHide(AlertBanner& banner, View& view) {
    auto stack = bannersAtPosition(view, banner.position);
    auto it = std::find_if(stack.begin(), stack.end(), [&](auto& b) { return b.get() == &banner; });
    if (it == stack.end()) return;
    const size_t index = static_cast<size_t>(it - stack.begin());
    // The oldest banner has none older to move back, so only the shadow passes on, to the next
    // oldest.
    if (index == 0) {
        if (stack.size() > 1) stack[1]->setShowShadow(true);
        banner.setShowShadow(false);
        return;
    }
    // Only banners older than this one were pushed by it. In a stack A, B, C where B is 50 high,
    // hiding B moves A by -50 and leaves C alone.
    for (size_t i = 0; i < index; ++i) stack[i]->pushAlertBanner(-banner.frame().height(), false, 0);
}

void AlertBannerManager::alertBannerDidHide(AlertBanner& banner, View& view) {
    auto& list = alertBanners(view);
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& b) { return b.get() == &banner; }), list.end());
    // A hide requested before the show ran found no timer to cancel, so an entry may still be here
    // under this banner's address.
    timedHides_.erase(&banner);
    if (list.empty()) {
        // The key is a bare address, so an entry left behind could be taken for that of a later
        // view at the same address.
        viewBanners_.erase(&view);
        bannerViews_.erase(std::remove_if(bannerViews_.begin(), bannerViews_.end(),
                                          [&](auto& w) { return w.expired() || w.lock().get() == &view; }),
                           bannerViews_.end());
    }
    semaphoreFor(banner.position).signal();
}

std::vector<std::shared_ptr<AlertBanner>> AlertBannerManager::alertBannersInView(View& view) {
    auto found = viewBanners_.find(&view);
    return found == viewBanners_.end() ? std::vector<std::shared_ptr<AlertBanner>>{} : found->second;
}

void AlertBannerManager::hideAlertBannersInView(View& view) {
    for (auto& banner : alertBannersInView(view)) hideAlertBanner(*banner);
}

void AlertBannerManager::hideAllAlertBanners() {
    // Works on a copy, as alertBannerDidHide edits the original list.
    auto views = bannerViews_;
    for (auto& weak : views)
        if (auto view = weak.lock()) hideAlertBannersInView(*view);
}

void AlertBannerManager::didRotate() {
    for (auto& weak : bannerViews_) {
        auto view = weak.lock();
        if (!view) continue;
        auto banners = alertBannersInView(*view);
        double topY = BannerSupport::iOSVersion() >= 7.0f ? BannerSupport::navigationBarHeight() + 20 : 0;
        double bottomY = view->bounds().height();
        // Newest first, because the newest banner sits at the edge. From a topY of 64, banners 50
        // and 40 high go to 64 and 114.
        for (auto it = banners.rbegin(); it != banners.rend(); ++it) {
            auto& banner = *it;
            if (banner->position == AlertBannerPositionTop) {
                banner->updateSizeAndSubviewsAnimated(true);
                banner->updatePositionAfterRotationWithY(topY, true);
                topY += banner->layer()->bounds().height();
            } else if (banner->position == AlertBannerPositionBottom) {
                banner->updateSizeAndSubviewsAnimated(true);
                // Subtracted before placing, where the top case adds afterwards: in a view 480
                // high, a banner 50 high goes to 430. The size is updated first because its height
                // is used here.
                bottomY -= banner->layer()->bounds().height();
                banner->updatePositionAfterRotationWithY(bottomY, true);
            }
        }
    }
}

}  // namespace pos
