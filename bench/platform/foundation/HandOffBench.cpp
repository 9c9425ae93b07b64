// CPU per thread hand-off: two threads pass a turn back and forth, each waiting for its turn
// on a Condition (and, in the second pass, on a pair of Semaphores), as the reader link's
// threads hand a command to one another. Prints the process CPU and the wall time per hand-off,
// and the CPU against the same hand-offs on a bare mutex and condition variable in this run.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/support/BareHandOff.h"
#include "platform/foundation/Condition.h"

namespace {

constexpr int kRounds = 100000;

double processCpuSeconds() {
    timespec instant{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &instant);
    return static_cast<double>(instant.tv_sec) + static_cast<double>(instant.tv_nsec) * 1e-9;
}

// One side waits for its turn, then gives the turn to the other.
void passTurns(platform::Condition& condition, int& turn, int me) {
    for (int round = 0; round < kRounds; ++round) {
        condition.lock();
        while (turn != me) condition.wait();
        turn = 1 - me;
        condition.signal();
        condition.unlock();
    }
}

void passSemaphores(platform::Semaphore& mine, platform::Semaphore& theirs) {
    for (int round = 0; round < kRounds; ++round) {
        mine.wait();
        theirs.signal();
    }
}

// Returns the CPU seconds per hand-off.
template <typename Body>
double report(const char* name, Body body) {
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    body();
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double handOffs = 2.0 * kRounds;
    std::printf("%-10s %d hand-offs: CPU %.2f us each, wall %.2f us each\n", name, 2 * kRounds,
                cpu / handOffs * 1e6, wall / handOffs * 1e6);
    return cpu / handOffs;
}

}  // namespace

int main() {
    const double bare = report("bare", [] { bench::BareHandOff::run(kRounds); });
    const double condition = report("condition", [] {
        platform::Condition condition;
        int turn = 0;
        std::thread other([&] { passTurns(condition, turn, 1); });
        passTurns(condition, turn, 0);
        other.join();
    });
    const double semaphore = report("semaphore", [] {
        platform::Semaphore first(1);
        platform::Semaphore second;
        std::thread other([&] { passSemaphores(second, first); });
        passSemaphores(first, second);
        other.join();
    });
    std::printf("CPU per hand-off against the bare baseline: condition %.2f, semaphore %.2f\n", condition / bare,
                semaphore / bare);
    return 0;
}
