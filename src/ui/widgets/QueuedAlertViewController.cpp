/*
 * Makes the alert its window's root view and passes loading and rotation on to it; alertView must
 * be set first.
 */
#include "ui/widgets/QueuedAlertViewController.h"

#include "ui/widgets/QueuedAlertView.h"

namespace pos {

void QueuedAlertViewController::loadView() { setView(alertView); }

void QueuedAlertViewController::viewDidLoad() { alertView->setup(); }

void QueuedAlertViewController::willRotateToInterfaceOrientation(platform::InterfaceOrientation, double) {
    alertView->resetTransition();
    // Heights and positions worked out for the old orientation may not fit the new one.
    alertView->invalidateLayout();
}

}  // namespace pos
