/*
 * Carries sound between audio queues and a plugged peer on one thread of its own. run waits until
 * the clock says a slice is due, then runSlice serves starts and stops, mixes the output queues,
 * exchanges samples with the peer, fills the input queues and hands finished buffers back. Other
 * threads change the queue list, peer and settings under the condition's lock; each slice works on
 * copies taken under it and runs unlocked, so callbacks can call the cable and the queues.
 */
#include "platform/audio/HeadsetCable.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioSession.h"
#include "platform/audio/MusicPlayerController.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/Thread.h"

namespace platform {

HeadsetCable& HeadsetCable::shared() {
    // Never destroyed: queues and peers may still be attached while the process exits.
    static HeadsetCable* instance = new HeadsetCable();
    return *instance;
}

HeadsetCable::HeadsetCable() {
    thread_ = std::thread([this] {
        Thread::beginCurrent("audio.cable");
        run();
    });
    threadId_ = thread_.get_id();
}

HeadsetCable::~HeadsetCable() {
    condition_.lock();
    quit_ = true;
    condition_.broadcast();
    condition_.unlock();
    if (thread_.joinable()) thread_.join();
}

void HeadsetCable::plug(std::shared_ptr<HeadsetPeer> peer, const std::string& route) {
    condition_.lock();
    // The peer is in place before the route is announced, so an observer of the route change
    // already finds it. A slice under way keeps its own reference and may still call the previous
    // peer.
    peer_ = std::move(peer);
    condition_.unlock();
    AudioSession::sharedInstance().setRoute(route);
}

void HeadsetCable::unplug() {
    condition_.lock();
    peer_.reset();
    condition_.unlock();
    AudioSession::sharedInstance().setRoute(AudioSession::kRouteSpeaker);
}

std::shared_ptr<HeadsetPeer> HeadsetCable::peer() const {
    condition_.lock();
    auto current = peer_;
    condition_.unlock();
    return current;
}

HeadsetCable::Settings HeadsetCable::settings() const {
    condition_.lock();
    Settings current = settings_;
    condition_.unlock();
    return current;
}

void HeadsetCable::setSettings(const Settings& settings) {
    condition_.lock();
    // The frame count belongs to the old rate. After 100 seconds at 44100 it is 4410000; measured
    // from the same epoch at double speed, 8820000 would be due and the cable would seem far
    // behind.
    if (settings.speed != settings_.speed || settings.sampleRate != settings_.sampleRate) paceReset_ = true;
    settings_ = settings;
    // With a slice of 0 frames, waitForWork would find one due at every look and never wait.
    settings_.sliceFrames = std::max<uint32_t>(1, settings_.sliceFrames);
    // waitForWork divides by the rate, so the speed must stay above zero.
    if (settings_.speed <= 0) settings_.speed = 1.0;
    settingsChanged_ = true;
    condition_.broadcast();
    condition_.unlock();
}

HeadsetCable::Stats HeadsetCable::stats() const {
    condition_.lock();
    Stats current = stats_;
    condition_.unlock();
    return current;
}

void HeadsetCable::stallOutput(bool stalled) {
    condition_.lock();
    stalled_ = stalled;
    condition_.unlock();
}

void HeadsetCable::attach(const std::shared_ptr<AudioQueue>& queue) {
    condition_.lock();
    // A queue listed twice would be served and mixed twice in each slice.
    if (std::find(queues_.begin(), queues_.end(), queue) == queues_.end()) queues_.push_back(queue);
    condition_.broadcast();
    condition_.unlock();
}

void HeadsetCable::detach(const AudioQueue* queue) {
    condition_.lock();
    queues_.erase(std::remove_if(queues_.begin(), queues_.end(), [queue](const auto& q) { return q.get() == queue; }),
                  queues_.end());
    condition_.unlock();
}

void HeadsetCable::wake() {
    condition_.lock();
    condition_.broadcast();
    condition_.unlock();
}

// Called with the condition's lock held; answers false to quit. Returns when a slice is due.
bool HeadsetCable::waitForWork() {
    for (;;) {
        if (quit_) return false;
        if (queues_.empty()) {
            // Idle time must not count as frames owed, so pacing starts afresh when a queue
            // arrives.
            paceReset_ = true;
            condition_.wait();
            continue;
        }
        if (paceReset_) {
            paceReset_ = false;
            epoch_ = Clock::now();
            framesDone_ = 0;
        }
        const double rate = settings_.sampleRate * settings_.speed;
        const auto due = static_cast<uint64_t>(toSeconds(Clock::now() - epoch_) * rate);
        // At a rate of 44100 with slices of 441, one falls due about every 10 ms. If 30000 frames
        // are due and none are done, the gap exceeds 22050, so framesDone_ jumps to 29559 and the
        // slice that run adds brings it level at 30000.
        if (due >= framesDone_ + settings_.sliceFrames) {
            // More than half a second behind: let the time go rather than rush to catch up.
            if (due - framesDone_ > static_cast<uint64_t>(rate / 2)) framesDone_ = due - settings_.sliceFrames;
            return true;
        }
        // A queue asking to stop is served without waiting for the slice.
        const TimePoint next = epoch_ + seconds(static_cast<double>(framesDone_ + settings_.sliceFrames) / rate);
        condition_.waitUntil(next);
    }
}

void HeadsetCable::run() {
    condition_.lock();
    while (waitForWork()) {
        const uint32_t frames = settings_.sliceFrames;
        // Counted before the slice runs, so the time a slice takes does not push back the ones
        // after it.
        framesDone_ += frames;
        condition_.unlock();
        // A slice counts as running work for the program's end; once its gate has closed the
        // cable carries no more sound.
        std::function<void()> slice = [this, frames] { runSlice(frames); };
        ProcessExit::runWork(slice, false);
        condition_.lock();
    }
    condition_.unlock();
}

void HeadsetCable::runSlice(uint32_t frames) {
    condition_.lock();
    std::vector<std::shared_ptr<AudioQueue>> queues = queues_;
    std::shared_ptr<HeadsetPeer> peer = peer_;
    const bool stalled = stalled_;
    // The two lines belong to this thread, so setSettings leaves a flag and they are updated here,
    // between slices. The flag starts out true, which gives them their settings in the first
    // slice.
    if (settingsChanged_) {
        settingsChanged_ = false;
        toPeerLine_.setSettings(settings_.toPeer);
        toPhoneLine_.setSettings(settings_.toPhone);
    }
    condition_.unlock();

    // Start and stop notices, and queues that leave the cable.
    std::vector<std::shared_ptr<AudioQueue>> active;
    for (const auto& queue : queues) {
        bool keep = false;
        bool notice = false;
        queue->beginSlice(keep, notice);
        // Detaching comes before the notice: a listener that starts the queue again from its
        // callback attaches it anew, and a later detach would undo that.
        if (!keep) detach(queue.get());
        if (notice) queue->notifyListener();
        if (keep) active.push_back(queue);
    }

    std::vector<int32_t> mix(frames, 0);
    std::vector<std::pair<std::shared_ptr<AudioQueue>, std::vector<AudioQueueBuffer*>>> finished;
    for (const auto& queue : active) {
        // While stalled, output buffers stay enqueued and the mix is silent, but input queues
        // still record.
        if (queue->direction() != AudioQueue::Direction::Output || stalled) continue;
        std::vector<AudioQueueBuffer*> done;
        queue->pullOutput(frames, mix, done);
        if (!done.empty()) finished.emplace_back(queue, std::move(done));
    }

    std::vector<int16_t> played(frames);
    const float volume = MusicPlayerController::applicationMusicPlayer().volume();
    // Queues are summed in 32 bits and limited only here: two samples of 30000 at full volume make
    // 60000, which becomes 32767 instead of wrapping round.
    for (uint32_t i = 0; i < frames; ++i)
        played[i] = static_cast<int16_t>(std::clamp<long>(std::lround(mix[i] * volume), -32768, 32767));

    std::vector<int16_t> toPeer;
    toPeerLine_.process(played.data(), frames, toPeer);
    // Starts as silence, so samples the peer does not write are zero.
    std::vector<int16_t> fromPeer(frames, 0);
    std::vector<int16_t> microphone;
    if (peer) {
        peer->receiveFromPhone(toPeer.data(), toPeer.size());
        peer->sendToPhone(fromPeer.data(), frames);
        toPhoneLine_.process(fromPeer.data(), frames, microphone);
    } else {
        microphone.assign(frames, 0);
    }

    // Each recorded buffer goes back to its owner at once, as a sound card would hand it
    // over, so that it can be enqueued again within the same slice.
    uint64_t recorded = 0;
    for (const auto& queue : active) {
        if (queue->direction() != AudioQueue::Direction::Input) continue;
        // With 441 frames and 200-frame buffers enqueued, the rounds take 200, 200 and 41. A queue
        // with nothing enqueued answers all that is left, which ends the loop.
        for (size_t offset = 0; offset < frames;) {
            std::vector<AudioQueueBuffer*> done;
            offset += queue->pushInput(microphone.data() + offset, frames - offset, done);
            recorded += done.size();
            if (!done.empty()) queue->deliver(done);
        }
    }

    uint64_t played_buffers = 0;
    // Played buffers go back after the mix was sent, so a refill is heard in the next slice at the
    // earliest. An owner with a single 200-frame buffer enqueued leaves the other 241 frames of a
    // 441-frame slice silent.
    for (const auto& [queue, done] : finished) {
        if (queue->direction() == AudioQueue::Direction::Output) played_buffers += done.size();
        queue->deliver(done);
    }

    // The counters change together under the lock, so stats never shows a slice half counted.
    condition_.lock();
    ++stats_.slices;
    if (peer) stats_.framesToPeer += frames;
    stats_.framesToPhone += frames;
    stats_.outputBuffersPlayed += played_buffers;
    stats_.inputBuffersRecorded += recorded;
    condition_.unlock();
}

}  // namespace platform
