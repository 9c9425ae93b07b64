#include "platform/ui/OnScreenWatch.h"

#include <memory>
#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

struct Watched {
    std::set<View*> views;
    std::shared_ptr<void> idleCheck;
};

Watched& watched() {
    static Watched* state = new Watched();
    return *state;
}

void followAll() {
    // Following may start or stop others; walk a copy and skip any that left meanwhile.
    const auto views = watched().views;
    for (View* view : views)
        if (watched().views.count(view)) view->onScreenDidChange();
}

}  // namespace

void OnScreenWatch::add(View* view) {
    auto& state = watched();
    state.views.insert(view);
    if (!state.idleCheck) state.idleCheck = RunLoop::main()->addIdleCheck(followAll);
}

void OnScreenWatch::remove(View* view) {
    auto& state = watched();
    state.views.erase(view);
    if (state.views.empty()) state.idleCheck.reset();
}

}  // namespace platform
