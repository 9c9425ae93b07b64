// test-labels: threads
// The audio platform: route and its notices, media volume, output and input queues on the
// headset cable (pacing, buffers handed back, is-running notices, dispose), line effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetCable.h"
#include "platform/audio/LineImpairment.h"
#include "platform/audio/MusicPlayerController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

// The far end of the cable. It keeps what the phone plays and sends back a running count, so a
// lost or repeated sample shows as a break in the count. Both calls lock the mutex, and a test
// must hold it too when it reads heard while a queue may still be playing.
class Loopback : public HeadsetPeer {
public:
    void receiveFromPhone(const int16_t* samples, size_t count) override {
        std::lock_guard<std::mutex> guard(mutex);
        heard.insert(heard.end(), samples, samples + count);
    }
    void sendToPhone(int16_t* samples, size_t count) override {
        std::lock_guard<std::mutex> guard(mutex);
        // The count runs on from one call to the next and wraps: 1, 2, up to 999, then 0, 1. That
        // drop from 999 to 0 is the one break in the sequence that the input test accepts.
        for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(next++ % 1000);
    }
    std::mutex mutex;
    std::vector<int16_t> heard;
    uint32_t next = 1;
};

// Real seconds: the suite runs on a shortened clock, and a loaded machine may still be slow to
// play what the clock asked for.
bool eventually(const std::function<bool()>& condition, double seconds = 30) {
    // The deadline is taken from steady_clock because Clock is rescaled by the fixture. The
    // condition is tested before the deadline, so it runs at least once, and no lock is held
    // around it, so it may take its own.
    const auto deadline = std::chrono::steady_clock::now() + platform::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Clock::sleepFor(milliseconds(5));
    }
    return true;
}

// Two channels of 16 bits make 4 bytes a frame, and a packet holds a single frame, so both sizes
// are 4. The other fields keep their defaults.
AudioStreamDescription stereo() {
    AudioStreamDescription format;
    format.channelsPerFrame = 2;
    format.bytesPerFrame = 4;
    format.bytesPerPacket = 4;
    return format;
}

class HeadsetCableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The time scale is set before the plug, so whatever the cable times from then on runs on
        // the short clock.
        Clock::setTimeScale(0.1);
        peer = std::make_shared<Loopback>();
        HeadsetCable::shared().plug(peer);
    }
    void TearDown() override {
        // The scripted failures, the cable's settings and the time scale outlive a test, so each
        // is put back here. A failure that was scripted but never met would otherwise hit the next
        // test's queue.
        AudioQueue::clearFailures();
        HeadsetCable::shared().setSettings(HeadsetCable::Settings());
        HeadsetCable::shared().unplug();
        Clock::setTimeScale(1.0);
    }
    std::shared_ptr<Loopback> peer;
};

TEST_F(HeadsetCableTest, PluggingRoutesToTheHeadsetAndEveryChangeIsNoticed) {
    std::vector<std::string> routes;
    // The observer is added after SetUp has plugged the cable, so the list holds no notice for
    // that plug and starts with the change to Speaker. It writes to the local routes, so it has to
    // be removed before the test returns.
    auto token = NotificationCenter::defaultCenter().addObserver(
        AudioSession::kRouteChangeNotification, nullptr,
        [&](const Notification& note) { routes.push_back(std::any_cast<std::string>(note.userInfo.at("route"))); });
    std::string route;
    ASSERT_EQ(AudioSession::sharedInstance().getCurrentRoute(route), 0);
    EXPECT_EQ(route, "HeadsetInOut");
    HeadsetCable::shared().unplug();
    AudioSession::sharedInstance().setRoute("Headphone");
    AudioSession::sharedInstance().setRoute("Headphone");  // no change, no notice
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(routes, (std::vector<std::string>{"Speaker", "Headphone"}));
    // The switch sits on the shared session, so it is turned off again or later route queries
    // would fail too.
    AudioSession::sharedInstance().setQueriesFail(true);
    EXPECT_NE(AudioSession::sharedInstance().getCurrentRoute(route), 0);
    AudioSession::sharedInstance().setQueriesFail(false);
    // A volume above the range is accepted and read back as its upper limit, 1.0.
    MusicPlayerController::applicationMusicPlayer().setVolume(1.5f);
    EXPECT_FLOAT_EQ(MusicPlayerController::applicationMusicPlayer().volume(), 1.0f);
}

TEST_F(HeadsetCableTest, OutputBuffersPlayInOrderAtTheSampleRateScaledByTheVolumes) {
    // The music volume and the queue's own volume multiply: 0.5 * 0.5 = 0.25, so the buffers
    // filled with 1000, 2000 and 3000 are heard as 250, 500 and 750.
    MusicPlayerController::applicationMusicPlayer().setVolume(0.5f);
    std::atomic<int> returned{0};
    std::shared_ptr<AudioQueue> queue;
    ASSERT_EQ(AudioQueue::newOutput(stereo(), [&](AudioQueue&, AudioQueueBuffer*) { ++returned; }, queue), 0);
    for (int b = 0; b < 3; ++b) {
        AudioQueueBuffer* buffer = nullptr;
        ASSERT_EQ(queue->allocateBuffer(400 * 4, &buffer), 0);
        for (int i = 0; i < 400; ++i) {
            buffer->samples()[2 * i] = static_cast<int16_t>(1000 * (b + 1));
            buffer->samples()[2 * i + 1] = 7;  // the right channel does not reach the cable
        }
        // The size in bytes has to be set before the buffer is queued, since a buffer without data
        // is refused. 400 stereo frames take 1600 bytes.
        buffer->audioDataByteSize = 400 * 4;
        ASSERT_EQ(queue->enqueueBuffer(buffer), 0);
        // A buffer that is already queued belongs to the queue until the callback hands it back,
        // so queuing it again is an error.
        EXPECT_EQ(queue->enqueueBuffer(buffer), kAudioQueueErrInvalidBuffer);
    }
    // The volume is set before the start so that it already applies to the first sample, which is
    // checked below.
    ASSERT_EQ(queue->setParameter(AudioQueueParameter::Volume, 0.5f), 0);
    const TimePoint started = Clock::now();
    ASSERT_EQ(queue->start(), 0);
    ASSERT_TRUE(eventually([&] { return returned.load() == 3; }));
    // 1200 frames at 44.1 kHz take about 27 ms of logical time.
    EXPECT_GE(Clock::now() - started, milliseconds(20));
    std::vector<int16_t> heard;
    {
        // The samples are copied under the lock because the queue is still running and the cable
        // may add more.
        std::lock_guard<std::mutex> guard(peer->mutex);
        heard = peer->heard;
    }
    // Silence around the buffers is dropped so that index 0 is the first sample played. No scaled
    // sample is 0, so nothing of the buffers is lost, and indexes 400 and 800 are where the second
    // and third begin.
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    ASSERT_GE(heard.size(), 1200u);
    EXPECT_EQ(heard[0], 250);
    EXPECT_EQ(heard[400], 500);
    EXPECT_EQ(heard[800], 750);
    queue->dispose();
    MusicPlayerController::applicationMusicPlayer().setVolume(0.5f);
}

TEST_F(HeadsetCableTest, InputBuffersComeBackFullOfThePeersSamplesAndStopIsNoticed) {
    std::mutex mutex;
    std::vector<int16_t> recorded;
    std::atomic<int> notices{0};
    std::shared_ptr<AudioQueue> queue;
    // The default format has 2 bytes a packet, so a buffer of 400 bytes comes back with 200
    // packets of one sample each.
    ASSERT_EQ(AudioQueue::newInput(AudioStreamDescription(),
                                   [&](AudioQueue& q, AudioQueueBuffer* buffer, uint32_t packets) {
                                       EXPECT_EQ(packets, 200u);
                                       std::lock_guard<std::mutex> guard(mutex);
                                       recorded.insert(recorded.end(), buffer->samples(), buffer->samples() + packets);
                                       // Handing the buffer back keeps the recording going.
                                       // Without it the three buffers would be used up after 600
                                       // samples and the wait for 5000 would time out.
                                       q.enqueueBuffer(buffer);
                                   },
                                   queue),
              0);
    for (int b = 0; b < 3; ++b) {
        AudioQueueBuffer* buffer = nullptr;
        ASSERT_EQ(queue->allocateBuffer(400, &buffer), 0);
        ASSERT_EQ(queue->enqueueBuffer(buffer), 0);
    }
    // The listener is added before the start, so it counts two notices: one for starting and one
    // for stopping.
    ASSERT_EQ(queue->addIsRunningListener([&](AudioQueue&) { ++notices; }), 0);
    ASSERT_EQ(queue->start(), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(mutex);
        // 5000 samples are 25 full buffers, enough to reuse each buffer and to pass the wrap of
        // the peer's count several times.
        return recorded.size() >= 5000;
    }));
    uint32_t running = 0;
    queue->isRunning(running);
    EXPECT_EQ(running, 1u);
    queue->stop(true);
    ASSERT_TRUE(eventually([&] { return notices.load() == 2; }));
    queue->isRunning(running);
    EXPECT_EQ(running, 0u);
    queue->dispose();
    // The lock is taken after dispose and not held across it, because the callback wants the same
    // mutex.
    std::lock_guard<std::mutex> guard(mutex);
    // Three buffers of 200 frames and slices of 441 lose nothing: the samples are consecutive.
    for (size_t i = 1; i < recorded.size(); ++i)
        ASSERT_TRUE(recorded[i] == recorded[i - 1] + 1 || (recorded[i] == 0 && recorded[i - 1] == 999)) << i;
}

TEST_F(HeadsetCableTest, FailuresCanBeScriptedAndFormatsAreChecked) {
    std::shared_ptr<AudioQueue> queue;
    // A scripted error is used up by one call: the next newOutput gives -50, while the two after
    // it are judged by their format alone.
    AudioQueue::failNext(AudioQueue::Call::NewOutput, -50);
    EXPECT_EQ(AudioQueue::newOutput(stereo(), [](AudioQueue&, AudioQueueBuffer*) {}, queue), -50);
    AudioStreamDescription eightBit;
    eightBit.bitsPerChannel = 8;
    EXPECT_EQ(AudioQueue::newOutput(eightBit, [](AudioQueue&, AudioQueueBuffer*) {}, queue),
              kAudioQueueErrInvalidFormat);
    ASSERT_EQ(AudioQueue::newOutput(stereo(), [](AudioQueue&, AudioQueueBuffer*) {}, queue), 0);
    AudioQueueBuffer* buffer = nullptr;
    ASSERT_EQ(queue->allocateBuffer(16, &buffer), 0);
    // The buffer has room for 16 bytes, but its data size was never set, so it counts as empty.
    EXPECT_EQ(queue->enqueueBuffer(buffer), kAudioQueueErrBufferEmpty);
    AudioQueue::failNext(AudioQueue::Call::Start, -66681);
    EXPECT_EQ(queue->start(), -66681);
    queue->dispose();
    // The shared pointer keeps the object alive after dispose, so a late call gets an error code.
    EXPECT_EQ(queue->start(), kAudioQueueErrDisposed);
}

TEST_F(HeadsetCableTest, UnpluggedLineIsQuiet) {
    // The cable is pulled before the queue exists, so no sample of the peer's count can be waiting
    // in it. TearDown unplugs once more.
    HeadsetCable::shared().unplug();
    std::atomic<int> nonZero{0};
    std::atomic<int> buffers{0};
    std::shared_ptr<AudioQueue> queue;
    ASSERT_EQ(AudioQueue::newInput(AudioStreamDescription(),
                                   [&](AudioQueue& q, AudioQueueBuffer* buffer, uint32_t packets) {
                                       // The comparison adds 1 for each sample that is not
                                       // silence, so a single stray sample fails the test.
                                       for (uint32_t i = 0; i < packets; ++i) nonZero += buffer->samples()[i] != 0;
                                       ++buffers;
                                       q.enqueueBuffer(buffer);
                                   },
                                   queue),
              0);
    AudioQueueBuffer* buffer = nullptr;
    // One buffer is enough, as the callback queues it again each time. Ten returns are 2000
    // samples.
    ASSERT_EQ(queue->allocateBuffer(400, &buffer), 0);
    ASSERT_EQ(queue->enqueueBuffer(buffer), 0);
    ASSERT_EQ(queue->start(), 0);
    ASSERT_TRUE(eventually([&] { return buffers.load() >= 10; }));
    queue->dispose();
    EXPECT_EQ(nonZero.load(), 0);
}

TEST(LineImpairmentTest, GainStepNoiseAndJitterKeepTheCount) {
    std::vector<int16_t> input(1000, 10000);
    LineImpairment::Settings settings;
    settings.gain = 0.5;
    settings.gainAfterStep = 0.1;
    // The step position is the first sample with the new gain: sample 599 still gives 10000 * 0.5
    // = 5000, and sample 600 gives 10000 * 0.1 = 1000.
    settings.stepAtSample = 600;
    LineImpairment step(settings);
    std::vector<int16_t> out;
    step.process(input.data(), input.size(), out);
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(out[599], 5000);
    EXPECT_EQ(out[600], 1000);

    LineImpairment::Settings noisy;
    noisy.noise = 300;
    noisy.jitter = 2.0;
    noisy.seed = 3;
    // Two separate objects are needed to show that the seed alone decides the outcome, since one
    // object would carry its state from call to call.
    LineImpairment a(noisy), b(noisy);
    std::vector<int16_t> outA, outB;
    a.process(input.data(), input.size(), outA);
    b.process(input.data(), input.size(), outB);
    EXPECT_EQ(outA, outB);  // deterministic for a seed
    ASSERT_EQ(outA.size(), 1000u);
    // The input is constant, so a shift in time from the jitter can't change a value and what
    // remains is the noise, at most 300 either way. The first 20 samples are left out of this
    // bound.
    for (size_t i = 20; i < outA.size(); ++i) EXPECT_NEAR(outA[i], 10000, 300);
    EXPECT_TRUE(LineImpairment().isTransparent());
}

}  // namespace
}  // namespace platform
