#pragma once
// The progress of one transfer: units done out of a total (-1 while unknown), and pausing
// and cancelling that reach the work it reports on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pos {

class HXProgress {
public:
    HXProgress() = default;
    explicit HXProgress(int64_t total) : totalUnitCount(total) {}

    std::atomic<int64_t> totalUnitCount{-1};
    std::atomic<int64_t> completedUnitCount{0};

    // Run (once) by pause() and cancel(); set by the owner of the work.
    void setPausingHandler(std::function<void()> handler);
    void setCancellationHandler(std::function<void()> handler);
    void pause();
    void cancel();
    bool isPaused() const { return paused_.load(); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    mutable std::mutex mutex_;
    std::function<void()> pausingHandler_;
    std::function<void()> cancellationHandler_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> cancelled_{false};
};

}  // namespace pos
