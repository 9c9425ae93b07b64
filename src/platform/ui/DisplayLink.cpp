#include "platform/ui/DisplayLink.h"

#include "platform/foundation/RunLoop.h"

namespace platform {

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) { return std::make_shared<DisplayLink>(std::move(callback)); }

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

void DisplayLink::addToMainRunLoop() {
    if (timer_) return;
    // The run loop keeps the link alive until it is invalidated, as on the phone.
    auto self = shared_from_this();
    timer_ = Timer::scheduled(seconds(1.0 / 60), true, [self](Timer&) {
        if (self->paused) return;
        if (++self->frames_ % std::max(1, self->frameInterval) != 0) return;
        self->timestamp_ = Clock::now();
        if (self->callback_) self->callback_(*self);
    }, RunLoop::main());
}

void DisplayLink::invalidate() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace platform
