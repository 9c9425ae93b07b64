/*
 * Converts touch positions from window to view coordinates and picks out an event's touches by
 * view.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace platform {

Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFrom(windowLocation, nullptr) : windowLocation;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet out;
    for (auto& t : touches)
        if (t->view.lock().get() == view) out.push_back(t);
    return out;
}

}  // namespace platform
