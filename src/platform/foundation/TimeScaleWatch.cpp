/*
 * Keeps a process-wide list of wake functions, each tied to a weakly held owner. Adding and
 * collecting happen under one mutex; the wakes run after it is released.
 */
#include "platform/foundation/TimeScaleWatch.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct ScaleWatchers {
    std::mutex mutex;
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> entries;
    std::size_t pruneAt = 16;
};

ScaleWatchers& scaleWatchers() {
    static ScaleWatchers* instance = new ScaleWatchers;  // never destroyed, as the clock
    return *instance;
}

}  // namespace

void TimeScaleWatch::add(const std::shared_ptr<void>& owner, std::function<void()> wake) {
    if (!owner || !wake) return;
    ScaleWatchers& w = scaleWatchers();
    std::lock_guard<std::mutex> lock(w.mutex);
    // Sweeping only at a threshold that follows the live count keeps adding cheap: 10 survivors
    // set the next sweep at 20 entries.
    if (w.entries.size() >= w.pruneAt) {
        std::erase_if(w.entries, [](const auto& entry) { return entry.first.expired(); });
        w.pruneAt = std::max<std::size_t>(16, 2 * w.entries.size());
    }
    w.entries.emplace_back(owner, std::move(wake));
}

void TimeScaleWatch::wakeAll() {
    ScaleWatchers& w = scaleWatchers();
    // The strong references keep each owner alive until its wake has returned, even if it is
    // released elsewhere meanwhile.
    std::vector<std::pair<std::shared_ptr<void>, std::function<void()>>> live;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        for (const auto& [owner, wake] : w.entries) {
            if (auto held = owner.lock()) live.emplace_back(std::move(held), wake);
        }
    }
    for (const auto& [owner, wake] : live) wake();
}

}  // namespace platform
