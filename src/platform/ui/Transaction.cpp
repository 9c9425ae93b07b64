/*
 * Keeps a stack of open transactions, where settings and noted animations go to the innermost one.
 * Committing passes its latest stop time outward and schedules its completion block.
 */
#include "platform/ui/Transaction.h"

#include <cmath>
#include <vector>

#include "platform/ui/AnimationScheduler.h"

namespace platform {

namespace {

struct Open {
    std::function<void()> completion;
    double duration = 0.25;
    bool disableActions = false;
    double lastStop = 0;
};

std::vector<Open>& stack() {
    static std::vector<Open> s;
    return s;
}

}  // namespace

// Nothing is inherited: a nested transaction starts with duration 0.25 and actions enabled.
void Transaction::begin() { stack().push_back(Open{}); }

void Transaction::commit() {
    if (stack().empty()) return;
    Open t = std::move(stack().back());
    stack().pop_back();
    // The outer block must also wait for inner animations: 0.3 outside and 0.5 inside give 0.5. An
    // endless animation is not passed on, and its own transaction's block is never scheduled.
    if (!stack().empty() && std::isfinite(t.lastStop)) stack().back().lastStop = std::max(stack().back().lastStop, t.lastStop);
    if (t.completion && std::isfinite(t.lastStop)) AnimationScheduler::main().schedule(t.lastStop, std::move(t.completion));
}

void Transaction::setCompletionBlock(std::function<void()> block) {
    // A second block replaces the first. With no transaction open, the block is scheduled with
    // delay 0.
    if (!stack().empty()) stack().back().completion = std::move(block);
    else if (block) AnimationScheduler::main().schedule(0, std::move(block));
}

void Transaction::setAnimationDuration(double d) {
    if (!stack().empty()) stack().back().duration = d;
}

double Transaction::animationDuration() { return stack().empty() ? 0.25 : stack().back().duration; }

void Transaction::setDisableActions(bool d) {
    if (!stack().empty()) stack().back().disableActions = d;
}

bool Transaction::disableActions() { return !stack().empty() && stack().back().disableActions; }

void Transaction::noteAnimation(double stopsAfter) {
    if (!stack().empty()) stack().back().lastStop = std::max(stack().back().lastStop, stopsAfter);
}

}  // namespace platform
