/*
 * Carries out a transition according to its kind, with the navigation controller taken from the
 * source. Without one, a push turns into a modal presentation and a replacement does nothing.
 */
#include "platform/ui/StoryboardSegue.h"

#include "platform/ui/NavigationController.h"

namespace platform {

StoryboardSegue::StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                                 std::shared_ptr<ViewController> destination, SegueKind kind)
    : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)), kind_(kind) {}

void StoryboardSegue::perform() {
    if (!source_ || !destination_) return;
    NavigationController* nav = source_->navigationController();
    switch (kind_) {
    case SegueKind::Push:
        if (nav) nav->pushViewController(destination_, true);
        else source_->presentViewController(destination_, true);
        break;
    case SegueKind::Replace:
        if (nav) {
            auto stack = nav->viewControllers();
            // Only the top screen is exchanged: A, B becomes A, D for a destination D.
            if (!stack.empty()) stack.back() = destination_;
            nav->setViewControllers(stack, true);
        }
        break;
    case SegueKind::Modal:
    case SegueKind::Custom: source_->presentViewController(destination_, true); break;
    case SegueKind::Unwind: {
        NavigationController* destNav = destination_->navigationController();
        // A plain animated pop is enough when both screens share a stack and nothing is presented
        // over the destination. Otherwise the presented screens are dismissed with animation and
        // the stack is popped without it, so one movement is seen.
        if (destNav && destNav == nav && destination_->presentedViewController() == nullptr) {
            destNav->popToViewController(destination_.get(), true);
        } else {
            destination_->dismissViewController(true);
            if (destNav) destNav->popToViewController(destination_.get(), false);
        }
        break;
    }
    }
}

}  // namespace platform
