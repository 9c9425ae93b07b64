#pragma once
// Takes every overlay a widget test may have raised off the screen, so the next case starts
// from a bare screen: a presented controller, modal alerts, queued alerts with their backdrop,
// and alert banners (waited out for up to `bannersGoneWithin`).
#include <chrono>

#include "platform/ui/ViewController.h"
#include "tests/support/RealTimeWait.h"
#include "ui/widgets/AlertBanner.h"
#include "ui/widgets/ModalAlertViewStack.h"
#include "ui/widgets/QueuedAlertView.h"

namespace widgettest {

inline void takeEveryOverlayOff(platform::ViewController& screen, std::chrono::seconds bannersGoneWithin) {
    if (screen.presentedViewController()) screen.dismissViewController(false);
    auto& stack = pos::ModalAlertViewStack::sharedInstance();
    while (!stack.alertViews().empty()) stack.pop(stack.alertViews().back().get());
    pos::QueuedAlertView::cleanAllPenddingAlert();
    pos::QueuedAlertView::setCurrentAlertView(nullptr);
    pos::QueuedAlertView::setAnimating(false);
    pos::QueuedAlertView::hideBackgroundAnimated(false);
    pos::AlertBanner::hideAllAlertBanners();
    testsupport::runUntilReal([&] { return pos::AlertBanner::alertBannersInView(*screen.view()).empty(); },
                              bannersGoneWithin);
}

}  // namespace widgettest
