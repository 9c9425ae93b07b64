/*
 * Remembers when animations were added to a layer and works out from the platform clock what they
 * show now. Start times sit in one table, keyed by layer and animation key, beside the records the
 * layer itself keeps. Adding writes to both; the queries trust a table entry only while the layer
 * still holds that same animation under the key. Values are computed on demand and not written
 * back to the layer.
 */
#include "platform/ui/LayerPresentation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/Layer.h"

namespace platform {

namespace {

// The pointer is weak so that this table does not keep an animation alive after the layer lets go
// of it.
struct StartedAnimation {
    std::weak_ptr<Animation> animation;
    TimePoint startedAt;
};

// Layers are used from the main thread only, as their animations are.
std::map<const Layer*, std::map<std::string, StartedAnimation>>& startedAnimations() {
    // The layer's address serves only as a key and is not dereferenced, so the table neither owns
    // layers nor reads through a stale pointer.
    static std::map<const Layer*, std::map<std::string, StartedAnimation>> started;
    return started;
}

// The cubic timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1), solved for x = t.
double cubicCurve(double x1, double y1, double x2, double y2, double t) {
    auto at = [](double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; };
    double lo = 0, hi = 1, s = t;
    // Bisection needs x to rise with s, which holds for control points with x1 and x2 in 0..1.
    // Forty halvings narrow s to about 1e-12. For (0.42, 0, 0.58, 1) and t = 0.5, s = 0.5 gives x
    // = 0.5, and the y returned is also 0.5.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (at(x1, x2, s) < t) lo = s;
        else hi = s;
    }
    return at(y1, y2, s);
}

const StartedAnimation* runningEntry(const Layer& layer, const std::string& key) {
    auto& started = startedAnimations();
    auto byLayer = started.find(&layer);
    if (byLayer == started.end()) return nullptr;
    auto entry = byLayer->second.find(key);
    if (entry == byLayer->second.end()) return nullptr;
    auto animation = entry->second.animation.lock();
    // Comparing identity, not just presence, rejects an entry whose animation was removed or
    // replaced directly on the layer.
    if (!animation || layer.animationForKey(key) != animation) return nullptr;
    return &entry->second;
}

}  // namespace

void LayerPresentation::addAnimation(Layer& layer, const std::shared_ptr<Animation>& animation, const std::string& key) {
    auto& forLayer = startedAnimations()[&layer];
    // Entries of animations that have gone are dropped as new ones come.
    for (auto it = forLayer.begin(); it != forLayer.end();)
        it = it->second.animation.expired() ? forLayer.erase(it) : std::next(it);
    // Adding again under the same key overwrites the start time, so the count begins anew.
    forLayer[key] = {animation, Clock::now()};
    layer.addAnimation(animation, key);
}

std::optional<double> LayerPresentation::elapsedSeconds(const Layer& layer, const std::string& key) {
    const StartedAnimation* entry = runningEntry(layer, key);
    if (!entry) return std::nullopt;
    // The animation's beginTime is not subtracted here, unlike in presentationPosition.
    return std::chrono::duration<double>(Clock::now() - entry->startedAt).count();
}

double LayerPresentation::timingProgress(TimingFunction function, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (function) {
        case TimingFunction::Linear: return t;
        case TimingFunction::EaseIn: return cubicCurve(0.42, 0, 1, 1, t);
        case TimingFunction::EaseOut: return cubicCurve(0, 0, 0.58, 1, t);
        case TimingFunction::EaseInEaseOut: return cubicCurve(0.42, 0, 0.58, 1, t);
        case TimingFunction::Default: return cubicCurve(0.25, 0.1, 0.25, 1, t);
    }
    return t;
}

Point LayerPresentation::presentationPosition(const Layer& layer) {
    auto byLayer = startedAnimations().find(&layer);
    if (byLayer == startedAnimations().end()) return layer.position();
    // Entries come in key order, and the first running "position" animation with two Point ends
    // decides; later ones are not combined with it.
    for (const auto& [key, entry] : byLayer->second) {
        if (!runningEntry(layer, key)) continue;
        auto basic = std::dynamic_pointer_cast<BasicAnimation>(entry.animation.lock());
        if (!basic || basic->keyPath != "position") continue;
        const Point* from = std::get_if<Point>(&basic->fromValue);
        const Point* to = std::get_if<Point>(&basic->toValue);
        if (!from || !to) continue;
        // With beginTime 0.5 and duration 2, 1.5 seconds after the start gives elapsed 1 and share
        // 0.5; a linear move from x = 10 to 30 then shows 20. Before beginTime the share is
        // negative and clamps to 0, which shows fromValue.
        const double elapsed = std::chrono::duration<double>(Clock::now() - entry.startedAt).count() - basic->beginTime;
        // A duration of zero or less avoids the division and shows toValue at once.
        const double share = basic->duration > 0 ? elapsed / basic->duration : 1;
        const double k = timingProgress(basic->timingFunction, share);
        return {from->x + (to->x - from->x) * k, from->y + (to->y - from->y) * k};
    }
    return layer.position();
}

}  // namespace platform
