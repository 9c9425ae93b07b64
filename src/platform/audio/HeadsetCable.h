#pragma once
// The virtual headset cable: the phone's audio hardware and the wire to a peer. Its own
// thread runs in slices paced by platform::Clock (speed 1 is real time, more is faster):
// each slice it plays the running output queues' samples to the peer and records what the
// peer sends into the running input queues. Plugging a peer routes the audio session to
// the headset; unplugging routes it to the speaker and the line goes quiet.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/HeadsetPeer.h"
#include "platform/audio/LineImpairment.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"

namespace platform {

class HeadsetCable {
public:
    struct Settings {
        double sampleRate = 44100.0;
        double speed = 1.0;          // samples carried per logical second = sampleRate * speed
        uint32_t sliceFrames = 441;  // frames carried per slice
        LineImpairment::Settings toPeer;
        LineImpairment::Settings toPhone;
    };
    struct Stats {
        uint64_t slices = 0;
        uint64_t framesToPeer = 0;    // while a peer was plugged
        uint64_t framesToPhone = 0;   // recorded by input queues
        uint64_t outputBuffersPlayed = 0;
        uint64_t inputBuffersRecorded = 0;
    };

    static HeadsetCable& shared();

    void plug(std::shared_ptr<HeadsetPeer> peer, const std::string& route = "HeadsetInOut");
    void unplug();
    std::shared_ptr<HeadsetPeer> peer() const;

    Settings settings() const;
    // Takes effect at the next slice; a new speed restarts the pacing.
    void setSettings(const Settings& settings);
    Stats stats() const;
    // Fault: while stalled the output hardware takes no samples and returns no buffers.
    void stallOutput(bool stalled);

    bool isCableThread() const { return std::this_thread::get_id() == threadId_; }

    ~HeadsetCable();
    HeadsetCable(const HeadsetCable&) = delete;
    HeadsetCable& operator=(const HeadsetCable&) = delete;

private:
    friend class AudioQueue;
    HeadsetCable();
    void attach(const std::shared_ptr<AudioQueue>& queue);
    void detach(const AudioQueue* queue);
    void wake();

    void run();
    bool waitForWork();
    void runSlice(uint32_t frames);

    mutable Condition condition_;
    std::vector<std::shared_ptr<AudioQueue>> queues_;
    std::shared_ptr<HeadsetPeer> peer_;
    Settings settings_;
    bool settingsChanged_ = true;
    bool paceReset_ = true;
    bool stalled_ = false;
    bool quit_ = false;
    Stats stats_;

    // Cable thread only.
    LineImpairment toPeerLine_;
    LineImpairment toPhoneLine_;
    TimePoint epoch_{};
    uint64_t framesDone_ = 0;

    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace platform
