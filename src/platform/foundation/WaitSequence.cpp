#include "platform/foundation/WaitSequence.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace platform {

namespace {

// The steady clock counts the monotonic clock, which an absolute futex wait measures by.
timespec monotonicInstant(WaitSequence::RealTime instant) {
    const auto sinceEpoch = instant.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - secs);
    timespec converted{};
    converted.tv_sec = static_cast<time_t>(secs.count());
    converted.tv_nsec = static_cast<long>(nanos.count());
    return converted;
}

long futexCall(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* instant) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value,
                     instant, nullptr, FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

void WaitSequence::waitWhile(std::uint32_t seen, RealTime until) {
    // Counted before the counter is looked at again (both sequentially consistent): a waker
    // that moves the counter after this either sees the sleeper or the kernel sees the move.
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (value_.load(std::memory_order_seq_cst) == seen) {
        if (until == RealTime::max()) {
            futexCall(value_, FUTEX_WAIT_BITSET, seen, nullptr);
        } else if (until > std::chrono::steady_clock::now()) {
            const timespec instant = monotonicInstant(until);
            futexCall(value_, FUTEX_WAIT_BITSET, seen, &instant);
        }
    }
    sleepers_.fetch_sub(1, std::memory_order_release);
}

void WaitSequence::advanceAndWake(int count) {
    value_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    futexCall(value_, FUTEX_WAKE, static_cast<std::uint32_t>(count), nullptr);
}

}  // namespace platform
