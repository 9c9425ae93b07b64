/*
 * Works out how long an animation runs and builds animation records with their key path or
 * transition type filled in, leaving the other settings at their defaults.
 */
#include "platform/ui/Animation.h"

#include <cmath>

namespace platform {

double Animation::activeDuration() const {
    // A speed of zero or less counts as 1. A duration of 0.25 at speed 2 with autoreverse gives
    // 0.125 * 2 = 0.25.
    double once = duration / (speed > 0 ? speed : 1) * (autoreverses ? 2 : 1);
    double repeats = repeatCount > 0 ? repeatCount : 1;
    // Tested before multiplying, since a zero duration times infinity would be NaN.
    if (std::isinf(repeats)) return forever;
    return once * repeats;
}

std::shared_ptr<BasicAnimation> BasicAnimation::withKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<BasicAnimation>();
    a->keyPath = keyPath;
    return a;
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::withKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<KeyframeAnimation>();
    a->keyPath = keyPath;
    return a;
}

std::shared_ptr<TransitionAnimation> TransitionAnimation::withType(const std::string& type, const std::string& subtype) {
    auto a = std::make_shared<TransitionAnimation>();
    a->type = type;
    a->subtype = subtype;
    return a;
}

}  // namespace platform
