// test-labels: threads
// The channel-0 manager's entry points: the headset check in device search, the answers of
// a link that is not open, the boot parameters, and the MH variant.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetCable.h"
#include "platform/audio/MusicPlayerController.h"
#include "platform/foundation/Clock.h"
#include "reader/audiojack/AudioJackManager.h"
#include "reader/audiojack/MHAudioJackManager.h"
#include "reader/bluetooth/DeviceSearchListener.h"
#include "sim/audioreader/AudioReader.h"
#include "tests/reader/audiojack/support/AudioTimeScale.h"
#include "tests/reader/audiojack/support/CallbackRecorder.h"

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
    // Releasing restores the media volume kept at the last open.
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(0.9f);
    manager->closeResource();
    EXPECT_FLOAT_EQ(platform::MusicPlayerController::applicationMusicPlayer().volume(), manager->keptSystemVolume());
}

TEST_F(AudioJackManagerTest, OpenWithoutAHeadsetAnswersMinusFourAndLeavesTheVolume) {
    AudioSession::sharedInstance().setHeadsetPlugged(false);
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(0.25f);
    EXPECT_EQ(AudioJackManager::sharedInstance()->openDevice("AUDIOJACK"), -4);
    EXPECT_FLOAT_EQ(platform::MusicPlayerController::applicationMusicPlayer().volume(), 0.25f);
}

// The MH manager plays its own boot signal and closes without the shut-down handshake.
TEST_F(AudioJackManagerTest, BootCarriesTheModemParametersAndOnlyF2FReadersAreShutDown) {
    platform::Clock::setTimeScale(test::kAudioTimeScale);
    struct Case {
        std::shared_ptr<AudioJackManager> manager;
        Bytes boot;
        int shutDowns;
    };
    const std::vector<Case> cases = {
        {AudioJackManager::sharedInstance(), {0x00, 0x0E, 0x5B, 0x0E, 0x5B, 0x01, 0xF4, 0x01, 0x02, 0x00}, 1},
        {MHAudioJackManager::sharedInstance(), {}, 0},
    };
    EXPECT_NE(static_cast<AudioJackManager*>(MHAudioJackManager::sharedInstance().get()),
              AudioJackManager::sharedInstance().get());
    for (const Case& c : cases) {
        auto reader = std::make_shared<sim::AudioReader>();
        platform::HeadsetCable::shared().plug(reader);
        // The MH reader's boot signal is not F2F: the audio reader only hears F2F readers' boots.
        const int32_t opened = c.manager->openDevice("AUDIOJACK", 3000);
        if (c.shutDowns == 1) {
            ASSERT_EQ(opened, 0);
            EXPECT_EQ(reader->lastBootData(), c.boot);
        } else {
            EXPECT_EQ(opened, -3);
        }
        c.manager->closeDevice();
        int seen = 0;
        for (const auto& record : reader->records()) seen += record.direction == '<' && record.type == 'S';
        EXPECT_EQ(seen, c.shutDowns);
        EXPECT_FALSE(c.manager->isOpen());
    }
}

}  // namespace
}  // namespace pos
