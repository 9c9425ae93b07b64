#pragma once
// The cheapest way two threads hand a turn to each other through the kernel: a mutex and a
// condition variable of the standard library, each thread waiting for its turn and giving it
// to the other. The baseline a thread hand-off of the system is held against.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench {

class BareHandOff {
public:
    // Passes the turn back and forth `rounds` times on each of two threads (the calling one
    // and one of its own): 2 * rounds hand-offs in all.
    static void run(int rounds) {
        std::mutex mutex;
        std::condition_variable condition;
        int turn = 0;
        std::thread other([&] { passTurns(mutex, condition, turn, 1, rounds); });
        passTurns(mutex, condition, turn, 0, rounds);
        other.join();
    }

private:
    static void passTurns(std::mutex& mutex, std::condition_variable& condition, int& turn, int me, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [&] { return turn == me; });
            turn = 1 - me;
            condition.notify_one();
        }
    }
};

}  // namespace bench
