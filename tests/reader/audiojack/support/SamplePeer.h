/*
 * Stands in for a device at the far end of the cable with two independent sample streams: play
 * queues samples that sendToPhone hands out in order, and receiveFromPhone appends to a record
 * that heard copies. One mutex guards both, so a test can queue and inspect while the cable runs.
 */
#pragma once
// A bare device on the headset cable: plays the samples it is given and keeps what it hears.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/HeadsetPeer.h"

namespace pos::test {

class SamplePeer : public platform::HeadsetPeer {
public:
    void play(const std::vector<int16_t>& samples) {
        std::lock_guard<std::mutex> guard(mutex_);
        pending_.insert(pending_.end(), samples.begin(), samples.end());
    }
    std::vector<int16_t> heard() {
        std::lock_guard<std::mutex> guard(mutex_);
        return heard_;
    }
    bool idle() {
        std::lock_guard<std::mutex> guard(mutex_);
        return pending_.empty();
    }
    void receiveFromPhone(const int16_t* samples, size_t count) override {
        std::lock_guard<std::mutex> guard(mutex_);
        heard_.insert(heard_.end(), samples, samples + count);
    }
    void sendToPhone(int16_t* samples, size_t count) override {
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = 0; i < count; ++i) {
            // An empty queue yields zeros, so the phone hears silence and the buffer is always
            // filled.
            samples[i] = pending_.empty() ? 0 : pending_.front();
            if (!pending_.empty()) pending_.pop_front();
        }
    }

private:
    std::mutex mutex_;
    std::deque<int16_t> pending_;
    std::vector<int16_t> heard_;
};

}  // namespace pos::test
