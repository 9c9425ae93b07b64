// test-labels: threads
// The channel-0 manager's entry points: the headset check in device search, the answers of
// a link that is not open, the boot parameters, and the MH variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetCable.h"
#include "platform/audio/MusicPlayerController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timeout.h"
#include "reader/audiojack/AudioJackManager.h"
#include "reader/audiojack/MHAudioJackManager.h"
#include "reader/bluetooth/DeviceSearchListener.h"
#include "sim/audioreader/AudioFrame.h"
#include "sim/audioreader/AudioReader.h"
#include "sim/audioreader/ReaderWaveEncoder.h"
#include "tests/reader/audiojack/support/AudioTimeScale.h"
#include "tests/reader/audiojack/support/CallbackRecorder.h"
#include "tests/reader/audiojack/support/SamplePeer.h"

namespace pos {
namespace {

using platform::AudioSession;
using platform::Bytes;

class SearchRecorder : public DeviceSearchListener {
public:
    void discoverOneDevice(const RDeviceInfo& device) override { devices.push_back(device); }
    void discoverComplete() override { ++completions; }
    std::vector<RDeviceInfo> devices;
    int completions = 0;
};

class AudioJackManagerTest : public ::testing::Test {
protected:
    void SetUp() override { AudioJackManager::registerChannel(); }
    void TearDown() override {
        AudioSession::sharedInstance().setQueriesFail(false);
        platform::HeadsetCable::shared().unplug();
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }
};

TEST_F(AudioJackManagerTest, DeviceSearchReportsTheHeadsetReaderWhenTheRouteHasAHeadset) {
    EXPECT_EQ(CommunicationManagerBase::sharedInstance(0), AudioJackManager::sharedInstance());
    struct Case {
        std::string route;
        bool found;
    };
    const std::vector<Case> cases = {
        {"HeadsetInOut", true}, {"Headphone", true}, {"Speaker", false}, {"", false}, {"ReceiverAndMicrophone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        AudioSession::sharedInstance().setRoute(c.route);
        auto listener = std::make_shared<SearchRecorder>();
        EXPECT_EQ(CommunicationManagerBase::searchDevices(listener, true, false, 5000), 0);
        ASSERT_EQ(listener->devices.size(), c.found ? 1u : 0u);
        EXPECT_EQ(listener->completions, 1);
        if (c.found) {
            EXPECT_EQ(listener->devices[0].getName(), "AUDIOJACK");
            EXPECT_EQ(listener->devices[0].getIdentifier(), "AUDIOJACK");
            EXPECT_EQ(listener->devices[0].getDevChannel(), 0);
        }
        EXPECT_EQ(AudioJackManager::sharedInstance()->isConnected(), c.found);
    }
    AudioSession::sharedInstance().setHeadsetPlugged(true);
    AudioSession::sharedInstance().setQueriesFail(true);
    EXPECT_FALSE(AudioJackManager::hasHeadset());
}

TEST_F(AudioJackManagerTest, LinkThatIsNotOpenRefusesEveryCall) {
    auto manager = AudioJackManager::sharedInstance();
    auto recorder = std::make_shared<test::CallbackRecorder>();
    for (bool headset : {false, true}) {
        AudioSession::sharedInstance().setHeadsetPlugged(headset);
        EXPECT_EQ(manager->exchangeData({0x00, 0xA4}, 1000, recorder), -2);
        EXPECT_EQ(manager->cancelExchange(), -2);
        manager->closeDevice();
        EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_CLOSED);
    }
    // The open the command layer sends is the base's: it answers 0 and opens nothing.
    EXPECT_EQ(manager->openDevice("AUDIOJACK", nullptr, 0), 0);
    EXPECT_FALSE(manager->isOpen());
    // A link that was never opened saved no volume: releasing it leaves the phone's as it is.
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(0.9f);
    manager->closeResource();
    EXPECT_FLOAT_EQ(platform::MusicPlayerController::applicationMusicPlayer().volume(), 0.9f);
    EXPECT_FALSE(manager->keptSystemVolume().has_value());
}

TEST_F(AudioJackManagerTest, OpenWithoutAHeadsetAnswersMinusFourAndLeavesTheVolume) {
    AudioSession::sharedInstance().setHeadsetPlugged(false);
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(0.25f);
    EXPECT_EQ(AudioJackManager::sharedInstance()->openDevice("AUDIOJACK"), -4);
    EXPECT_FLOAT_EQ(platform::MusicPlayerController::applicationMusicPlayer().volume(), 0.25f);
}

// A reader that answers the first sound it hears with a boot echo, whatever its waveform.
class BootEchoPeer : public test::SamplePeer {
public:
    void receiveFromPhone(const int16_t* samples, size_t count) override {
        SamplePeer::receiveFromPhone(samples, count);
        const bool sound = std::any_of(samples, samples + count, [](int16_t sample) { return sample != 0; });
        if (sound && !answered_.exchange(true))
            play(sim::ReaderWaveEncoder().encode(sim::AudioFrame::build('P', 0, {0x00}, true)));
    }

private:
    std::atomic<bool> answered_{false};
};

bool endsInSilence(const std::vector<int16_t>& heard, size_t samples) {
    return heard.size() >= samples && std::all_of(heard.end() - static_cast<long>(samples), heard.end(),
                                                  [](int16_t sample) { return sample == 0; });
}

// The F2F reader hears the boot parameters and a shut-down on close; the MH manager plays
// its own boot signal and closes without the shut-down handshake.
TEST_F(AudioJackManagerTest, BootCarriesTheModemParametersAndOnlyF2FReadersAreShutDown) {
    platform::Clock::setTimeScale(test::kAudioTimeScale);
    platform::Timeout::setRealTime(true);  // the boot's answer wait keeps its real length
    EXPECT_NE(static_cast<AudioJackManager*>(MHAudioJackManager::sharedInstance().get()),
              AudioJackManager::sharedInstance().get());

    auto reader = std::make_shared<sim::AudioReader>();
    platform::HeadsetCable::shared().plug(reader);
    auto f2f = AudioJackManager::sharedInstance();
    ASSERT_EQ(f2f->openDevice("AUDIOJACK", 3000), 0);
    EXPECT_EQ(reader->lastBootData(), (Bytes{0x00, 0x0E, 0x5B, 0x0E, 0x5B, 0x01, 0xF4, 0x01, 0x02, 0x00}));
    f2f->closeDevice();
    int shutDowns = 0;
    for (const auto& record : reader->records()) shutDowns += record.direction == '<' && record.type == 'S';
    EXPECT_EQ(shutDowns, 1);
    EXPECT_FALSE(f2f->isOpen());

    // The audio reader only hears F2F boots: the MH boot signal gets no echo from it.
    auto mh = MHAudioJackManager::sharedInstance();
    EXPECT_EQ(mh->openDevice("AUDIOJACK", 3000), -3);
    EXPECT_EQ(reader->boots(), 1);
    EXPECT_FALSE(mh->isOpen());

    auto peer = std::make_shared<BootEchoPeer>();
    platform::HeadsetCable::shared().plug(peer);
    ASSERT_EQ(mh->openDevice("AUDIOJACK", 3000), 0);
    EXPECT_TRUE(mh->isOpen());
    // Let the rest of the boot signal play out before closing.
    const platform::TimePoint deadline =
        platform::Clock::deadlineAfter(platform::Timeout::length(platform::seconds(20)));
    while (!endsInSilence(peer->heard(), 4410) && platform::Clock::now() < deadline)
        platform::Clock::sleepFor(platform::milliseconds(20));
    const size_t before = peer->heard().size();
    mh->closeDevice();
    EXPECT_FALSE(mh->isOpen());
    EXPECT_EQ(mh->currentState(), AudioJackManager::STATE_CLOSED);
    const auto heard = peer->heard();
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<long>(before), heard.end(),
                            [](int16_t sample) { return sample == 0; }));
}

}  // namespace
}  // namespace pos
