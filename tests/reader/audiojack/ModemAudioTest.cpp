// test-labels: threads
// The player and the recorder on the headset cable: starting and stopping, a play that the
// output never takes, decoding a reader frame, the reception time-out, and decode work
// queued when the recorder is destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/HeadsetCable.h"
#include "platform/audio/MusicPlayerController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/Timeout.h"
#include "reader/audiojack/CF2FSetting.h"
#include "reader/audiojack/CMD2WAV.h"
#include "reader/audiojack/Encode_F2F.h"
#include "reader/audiojack/FrameUtil.h"
#include "reader/audiojack/WAV2CMD.h"
#include "sim/audioreader/AudioFrame.h"
#include "sim/audioreader/ReaderWaveEncoder.h"
#include "tests/reader/audiojack/support/AudioTimeScale.h"
#include "tests/reader/audiojack/support/SamplePeer.h"

namespace pos {
namespace {

using platform::Bytes;

// Polls until the condition holds, for at most that long in real time.
bool modemAudioEventually(const std::function<bool()>& condition, double seconds = 20) {
    const platform::TimePoint deadline =
        platform::Clock::deadlineAfter(platform::Timeout::length(platform::seconds(seconds)));
    while (!condition()) {
        if (platform::Clock::now() > deadline) return false;
        platform::Clock::sleepFor(platform::milliseconds(10));
    }
    return true;
}

class ModemAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setTimeScale(test::kAudioTimeScale);
        platform::Timeout::setRealTime(true);  // plays and answers keep their real time-outs
        peer = std::make_shared<test::SamplePeer>();
        platform::HeadsetCable::shared().plug(peer);
    }
    void TearDown() override {
        platform::HeadsetCable::shared().stallOutput(false);
        platform::HeadsetCable::shared().unplug();
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }
    std::shared_ptr<test::SamplePeer> peer;
};

TEST_F(ModemAudioTest, PlayedFrameReachesTheCableAsItsEncodedSamples) {
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(1.0f);
    CMD2WAV player;
    ASSERT_EQ(player.StartSend(), 0);
    EXPECT_EQ(player.StartSend(), 0);
    const Bytes frame = sim::AudioFrame::build('D', 3, {0x11, 0x22}, true);
    ASSERT_EQ(player.TransportF2FData(frame), 0);
    CF2FSetting setting;
    Encode_F2F encoder(setting);
    std::vector<int16_t> expected(static_cast<size_t>(encoder.GetWaveLength(frame.data(), 10)));
    encoder.EncodeData(expected.data(), 0, frame.data(), 10);
    // The frame's last buffer is padded with zeros and silence follows it.
    const long after = 2 * static_cast<long>(CMD2WAV::kBufferFrames);
    ASSERT_TRUE(modemAudioEventually([&] {
        const auto heard = peer->heard();
        const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
        return heard.end() - first >= static_cast<long>(expected.size()) + after;
    }));
    const auto heard = peer->heard();
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
    EXPECT_EQ(std::vector<int16_t>(first, first + static_cast<long>(expected.size())), expected);
    const auto end = first + static_cast<long>(expected.size());
    EXPECT_TRUE(std::all_of(end, end + after, [](int16_t s) { return s == 0; }));
    player.StopSend();
    EXPECT_EQ(player.TransportF2FData(frame), CMD2WAV::kStopped);
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(0.5f);
}

// A play whose samples the output never takes must not look like a frame that went out.
TEST_F(ModemAudioTest, PlayThatTheOutputNeverTakesTimesOutAsAFailure) {
    CMD2WAV player;
    ASSERT_EQ(player.StartSend(), 0);
    platform::Timeout::setRealTime(false);  // the play's own time-out is what runs out here
    platform::HeadsetCable::shared().stallOutput(true);
    const Bytes frame = sim::AudioFrame::build('A', 1, {}, true);
    EXPECT_EQ(player.TransportF2FData(frame), CMD2WAV::kPlayTimeout);
    // Its samples are still pending: the next frame is refused until they have played.
    EXPECT_EQ(player.TransportF2FData(frame), CMD2WAV::kBusy);
    platform::Timeout::setRealTime(true);
    platform::HeadsetCable::shared().stallOutput(false);
    ASSERT_TRUE(modemAudioEventually([&] { return player.TransportF2FData(frame) == 0; }));
}

struct Results {
    platform::Condition condition;
    std::vector<std::pair<int, std::shared_ptr<CommData>>> calls;
    void add(int result, std::shared_ptr<CommData> data) {
        std::lock_guard<platform::Condition> guard(condition);
        calls.emplace_back(result, std::move(data));
    }
    size_t count() {
        std::lock_guard<platform::Condition> guard(condition);
        return calls.size();
    }
};

TEST_F(ModemAudioTest, ReaderFrameOnTheLineIsHandedOverAsAMessage) {
    FrameUtil::init(512, 0, 0, 1);
    FrameUtil::resetRecvDataFlag();
    auto results = std::make_shared<Results>();
    WAV2CMD recorder;
    recorder.SetDelegate(nullptr, [results](int r, std::shared_ptr<CommData> d) { results->add(r, std::move(d)); });
    EXPECT_EQ(recorder.StartParse(), -1);
    ASSERT_EQ(recorder.StartRecv(), 0);
    ASSERT_EQ(recorder.StartParse(), 0);
    EXPECT_EQ(recorder.StartParse(), -2);
    recorder.SetTimeout(30000);
    peer->play(sim::ReaderWaveEncoder().encode(sim::AudioFrame::build('D', 0x21, {0x90, 0x00}, true)));
    ASSERT_TRUE(modemAudioEventually([&] { return results->count() > 0; }));
    ASSERT_EQ(results->calls[0].first, WAV2CMD::kReceived);
    ASSERT_TRUE(results->calls[0].second);
    EXPECT_EQ(results->calls[0].second->commtype, 'D');
    EXPECT_EQ(results->calls[0].second->commdata, (Bytes{0x90, 0x00}));
    EXPECT_GT(recorder.totalSamples(), 0);
}

TEST_F(ModemAudioTest, ReceptionTimeOutIsReportedOnceAndNotWhileSilenced) {
    auto results = std::make_shared<Results>();
    WAV2CMD recorder;
    recorder.SetDelegate(nullptr, [results](int r, std::shared_ptr<CommData> d) { results->add(r, std::move(d)); });
    ASSERT_EQ(recorder.StartRecv(), 0);
    ASSERT_EQ(recorder.StartParse(), 0);
    recorder.SetProcesingState(1);
    platform::Clock::sleepFor(platform::milliseconds(300));
    EXPECT_EQ(results->count(), 0u);  // no watch armed
    recorder.SetTimeout(100);
    ASSERT_TRUE(modemAudioEventually([&] { return results->count() > 0; }));
    platform::Clock::sleepFor(platform::milliseconds(500));
    ASSERT_EQ(results->count(), 1u);
    EXPECT_EQ(results->calls[0].first, WAV2CMD::kTimeout);
    EXPECT_EQ(recorder.procesingState(), 1);
}

// Decode steps still queued when the recorder goes must not run against it.
TEST_F(ModemAudioTest, DecodeWorkNeverRunsAfterTheRecorderIsGone) {
    struct Gate {
        std::atomic<int> calls{0};
        std::atomic<int> returned{0};
        std::atomic<bool> release{false};
    };
    auto gate = std::make_shared<Gate>();
    auto recorder = std::make_unique<WAV2CMD>();
    recorder->SetDelegate(nullptr, [gate](int, std::shared_ptr<CommData>) {
        ++gate->calls;
        // Hold the decode queue so that steps for later buffers pile up behind this one.
        while (!gate->release.load()) std::this_thread::yield();
        ++gate->returned;
    });
    ASSERT_EQ(recorder->StartRecv(), 0);
    ASSERT_EQ(recorder->StartParse(), 0);
    recorder->SetTimeout(0);
    ASSERT_TRUE(modemAudioEventually([&] { return gate->calls.load() == 1; }));
    ASSERT_TRUE(modemAudioEventually([&] { return recorder->totalSamples() > 20 * 200; }));
    recorder.reset();  // steps for the last buffers are still queued
    gate->release = true;
    ASSERT_TRUE(modemAudioEventually([&] { return gate->returned.load() == 1; }));
    platform::Clock::sleepFor(platform::milliseconds(500));
    EXPECT_EQ(gate->calls.load(), 1);
}

}  // namespace
}  // namespace pos
