// test-labels: threads
// The command queue over an open audio-jack link, with the audio reader on the headset
// cable: a command hears its answer, the next command follows it, and a command the reader
// never answers ends in its time-out without holding up the queue.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/HeadsetCable.h"
#include "platform/foundation/RunLoop.h"
#include "reader/audiojack/AudioJackManager.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/command/ReaderManager.h"
#include "sim/audioreader/AudioReader.h"

using platform::Bytes;
using pos::ReaderManager;

namespace {

// What the commands' success and failed blocks saw, in order, from whatever thread.
class CommandLog {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    size_t count() { return seen().size(); }
    pos::YesBlock yes(const std::string& name) {
        return [this, name](bool value) { add(name + (value ? " yes" : " no")); };
    }
    pos::FailedBlock failed(const std::string& name) {
        return [this, name](const std::string& code, const std::string&) { add(name + " failed " + code); };
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// The reader answers the buzzer and the battery query, and stays silent to anything else.
sim::AudioReader::Reply audioReaderAnswer(const Bytes& command) {
    sim::AudioReader::Reply reply;
    const uint8_t code = command.size() > 2 && command[0] == 0xFF && command[1] == 0x0A ? command[2] : 0xEE;
    if (code == 0x00)
        reply.answer = {0x90, 0x00};
    else if (code == 0x02)
        reply.answer = {0xFF, 0x54, 0x01, 0x04, 0x90, 0x00};
    else
        reply.silent = true;
    return reply;
}

class AudioJackCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        pos::AudioJackManager::registerChannel();
        reader = std::make_shared<sim::AudioReader>();
        reader->setHandler(audioReaderAnswer);
        platform::HeadsetCable::shared().plug(reader);
        link = pos::AudioJackManager::sharedInstance();
        ASSERT_EQ(link->openDevice("AUDIOJACK"), 0);
        facade = ReaderManager::create();
    }
    void TearDown() override {
        link->closeResource();
        platform::HeadsetCable::shared().unplug();
    }
    bool settle(const std::function<bool()>& done) {
        return platform::RunLoop::main()->runUntil(done, platform::seconds(60));
    }

    std::shared_ptr<sim::AudioReader> reader;
    std::shared_ptr<pos::AudioJackManager> link;
    std::shared_ptr<ReaderManager> facade;
};

}  // namespace

TEST_F(AudioJackCommandTest, EachCommandHearsItsAnswerAndTheNextFollows) {
    CommandLog log;
    facade->KLA_Buzzer(log.yes("buzzer"), log.failed("buzzer"));
    facade->KLA_QueryBattery([&](int32_t level) { log.add("battery " + std::to_string(level)); },
                             log.failed("battery"));
    ASSERT_TRUE(settle([&] { return log.count() == 2; }));
    EXPECT_EQ(log.seen(), (std::vector<std::string>{"buzzer yes", "battery 4"}));
    EXPECT_EQ(reader->commands().size(), 2u);
    ASSERT_TRUE(settle([&] { return !facade->isCmdExecute(); }));
    EXPECT_EQ(facade->queuedCommandCount(), 0u);
}

TEST_F(AudioJackCommandTest, CommandTheReaderNeverAnswersTimesOutAndTheQueueMovesOn) {
    CommandLog log;
    // Only the silent command runs with a short time-out; the command after it has the usual one.
    facade->setSendTimeout(1500);
    facade->KLA_GetDeviceInfo([&](const pos::KLC_DeviceInfo&) { log.add("info"); },
                              [&](const std::string& code, const std::string&) {
                                  log.add("info failed " + code);
                                  facade->setSendTimeout(ReaderManager::kDefaultSendTimeout);
                                  facade->KLA_Buzzer(log.yes("buzzer"), log.failed("buzzer"));
                              });
    ASSERT_TRUE(settle([&] { return log.count() == 2; }));
    EXPECT_EQ(log.seen(), (std::vector<std::string>{
                              "info failed " + std::to_string(pos::ReaderResultCode::kAnswerTimeout), "buzzer yes"}));
    ASSERT_TRUE(settle([&] { return !facade->isCmdExecute(); }));
    EXPECT_EQ(log.count(), 2u);
}
