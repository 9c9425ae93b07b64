// test-labels: threads
// test-shards: 6
// The audio-jack link end to end against the audio reader on the headset cable: boot,
// exchanges in acknowledged sub-frames, progress, cancel, unplugging, faults and close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetCable.h"
#include "platform/audio/MusicPlayerController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timeout.h"
#include "reader/audiojack/AudioJackManager.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "sim/audioreader/AudioReader.h"
#include "tests/reader/audiojack/support/AudioTimeScale.h"
#include "tests/reader/audiojack/support/CallbackRecorder.h"

namespace pos {
namespace {

using platform::Bytes;
using test::CallbackRecorder;

Bytes pattern(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 4));
    return bytes;
}

// What the reader received or sent, as "<D512" or ">A0".
std::vector<std::string> trace(const std::vector<sim::AudioReader::Record>& records, char type = 0) {
    std::vector<std::string> out;
    for (const auto& record : records) {
        if (type && record.type != type) continue;
        out.push_back(std::string(1, record.direction) + record.type + std::to_string(record.length));
    }
    return out;
}

// Polls until the condition holds (the reader hears the phone's last acknowledgement after the
// answer is delivered), for at most that long in real time.
bool eventually(const std::function<bool()>& condition, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + platform::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::Clock::sleepFor(platform::milliseconds(20));
    }
    return true;
}

// Passes a link's callbacks on to a recorder; handed to the link as the only holder.
class RelayedCallback : public CommunicationCallBack {
public:
    explicit RelayedCallback(std::shared_ptr<CallbackRecorder> to) : to_(std::move(to)) {}
    void onSendOK() override { to_->onSendOK(); }
    void onReceive(const Bytes& data) override { to_->onReceive(data); }
    void onTimeout() override { to_->onTimeout(); }
    void onError(int64_t code, const std::string& message) override { to_->onError(code, message); }
    void onProgress(const Bytes& data) override { to_->onProgress(data); }

private:
    std::shared_ptr<CallbackRecorder> to_;
};

class AudioJackLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setTimeScale(test::kAudioTimeScale);
        platform::Timeout::setRealTime(true);  // the reader's acknowledgements and answers keep their length
        if (getenv("AUDIOJACK_LOG")) RLogCtrl::switchLog(true);
        reader = std::make_shared<sim::AudioReader>();
        platform::HeadsetCable::shared().plug(reader);
        manager = AudioJackManager::sharedInstance();
        recorder = std::make_shared<CallbackRecorder>();
    }
    void TearDown() override {
        manager->closeResource();
        platform::HeadsetCable::shared().setSettings(platform::HeadsetCable::Settings());
        platform::HeadsetCable::shared().stallOutput(false);
        platform::HeadsetCable::shared().unplug();
        platform::Clock::setTimeScale(1.0);
        platform::Timeout::setRealTime(false);
    }
    void open() { ASSERT_EQ(manager->openDevice("AUDIOJACK"), 0); }
    // The reader takes every command and never answers it.
    void readerNeverAnswers() {
        reader->setHandler([](const Bytes&) {
            sim::AudioReader::Reply reply;
            reply.silent = true;
            return reply;
        });
    }
    bool waitFinal() { return recorder->waitForFinal(platform::seconds(60)); }

    std::shared_ptr<sim::AudioReader> reader;
    std::shared_ptr<AudioJackManager> manager;
    std::shared_ptr<CallbackRecorder> recorder;
};

TEST_F(AudioJackLinkTest, OpenBootsTheReaderAndCloseShutsItDownAndRestoresTheVolume) {
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(0.3f);
    open();
    EXPECT_TRUE(manager->isOpen());
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);
    EXPECT_EQ(reader->boots(), 1);
    EXPECT_FLOAT_EQ(platform::MusicPlayerController::applicationMusicPlayer().volume(), 0.7f);
    manager->closeDevice();
    EXPECT_FALSE(manager->isOpen());
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_CLOSED);
    EXPECT_EQ(trace(reader->records()), (std::vector<std::string>{"<P10", ">P10", "<S0", ">S0"}));
    EXPECT_FLOAT_EQ(platform::MusicPlayerController::applicationMusicPlayer().volume(), 0.3f);
    // The volume was given back once: a later release leaves the one the phone has since.
    platform::MusicPlayerController::applicationMusicPlayer().setVolume(0.5f);
    manager->closeResource();
    EXPECT_FLOAT_EQ(platform::MusicPlayerController::applicationMusicPlayer().volume(), 0.5f);
}

TEST_F(AudioJackLinkTest, LongCommandGoesInAcknowledgedSubFramesAndItsAnswerComesBackInSeveral) {
    const Bytes command = pattern(1300, 1);
    const Bytes answer = pattern(1100, 7);
    reader->setHandler([&](const Bytes&) {
        sim::AudioReader::Reply reply;
        reply.progress = {{0x01, 0x02}, {0x03}};
        reply.answer = answer;
        return reply;
    });
    open();
    reader->clearRecords();
    ASSERT_EQ(manager->exchangeData(command, 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "progress", "progress", "receive"}));
    EXPECT_EQ(events[1].data, (Bytes{0x01, 0x02}));
    EXPECT_EQ(events[2].data, (Bytes{0x03}));
    EXPECT_EQ(events[3].data, answer);
    ASSERT_EQ(reader->commands().size(), 1u);
    EXPECT_EQ(reader->commands()[0], command);
    EXPECT_TRUE(eventually([&] { return !reader->answering(); }));
    EXPECT_EQ(trace(reader->records()),
              (std::vector<std::string>{"<D512", ">A0", "<D512", ">A0", "<D276", ">A0", ">M2", ">M1", ">D512", "<A0",
                                        ">D512", "<A0", ">D76", "<A0"}));
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);

    // The link is ready for the next command.
    recorder->clear();
    ASSERT_EQ(manager->exchangeData({0x00, 0xA4}, 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "progress", "progress", "receive"}));
}

// The link keeps a callback that nobody else holds until the exchange's outcome, and gives
// each exchange one outcome: a cancel after the answer reaches no one.
TEST_F(AudioJackLinkTest, CallbackHandedOverAloneHearsItsExchangeOnce) {
    open();
    ASSERT_EQ(manager->exchangeData({0x00, 0xA4}, 60000, std::make_shared<RelayedCallback>(recorder)), 0);
    ASSERT_TRUE(waitFinal());
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));

    ASSERT_EQ(manager->cancelExchange(), 0);
    ASSERT_TRUE(eventually([&] { return manager->currentState() == AudioJackManager::STATE_IDLE; }));
    EXPECT_EQ(trace(reader->records(), 'C'), (std::vector<std::string>{"<C0", ">C0"}));
    // Callbacks run in the order queued: once the next exchange has its outcome, anything the
    // cancel delivered to the first exchange would have come before it.
    auto next = std::make_shared<CallbackRecorder>();
    ASSERT_EQ(manager->exchangeData({0x00, 0xB0}, 60000, std::make_shared<RelayedCallback>(next)), 0);
    ASSERT_TRUE(next->waitForFinal(platform::seconds(60)));
    EXPECT_EQ(next->kinds(), (std::vector<std::string>{"sendOK", "receive"}));
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));
}

// An exchange whose link is closed or opened again under it fails once, with the lost-link
// code and words; the link, opened again, carries the next exchange.
TEST_F(AudioJackLinkTest, ExchangeWhoseLinkIsClosedOrOpenedAgainFailsOnce) {
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"close with the shut-down", [this] { manager->closeDevice(); }},
        {"close without it", [this] { manager->closeResource(); }},
        {"opened again", [this] { EXPECT_EQ(manager->openDevice("AUDIOJACK"), 0); }},
    };
    for (const auto& c : cases) {
        readerNeverAnswers();
        open();
        auto inFlight = std::make_shared<CallbackRecorder>();
        ASSERT_EQ(manager->exchangeData(pattern(20, 3), 60000, inFlight), 0) << c.name;
        ASSERT_TRUE(inFlight->waitFor("sendOK", platform::seconds(30))) << c.name;
        c.act();
        ASSERT_TRUE(inFlight->waitForFinal(platform::seconds(30))) << c.name;
        const auto events = inFlight->events();
        ASSERT_EQ(inFlight->kinds(), (std::vector<std::string>{"sendOK", "error"})) << c.name;
        EXPECT_EQ(events[1].code, ReaderResultCode::kLinkLost) << c.name;
        EXPECT_EQ(events[1].message, ReaderResultCode::kLinkClosedMessage) << c.name;

        reader->setHandler([](const Bytes& command) {
            sim::AudioReader::Reply reply;
            reply.answer = command;
            return reply;
        });
        if (!manager->isOpen()) open();
        // Callbacks run in the order queued: once the next exchange has its outcome, anything
        // more for the first would have come before it.
        auto next = std::make_shared<CallbackRecorder>();
        ASSERT_EQ(manager->exchangeData({0x00, 0xB0}, 60000, next), 0) << c.name;
        ASSERT_TRUE(next->waitForFinal(platform::seconds(60))) << c.name;
        EXPECT_EQ(next->kinds(), (std::vector<std::string>{"sendOK", "receive"})) << c.name;
        EXPECT_EQ(inFlight->kinds().size(), 2u) << c.name;
        manager->closeResource();
    }
}

TEST_F(AudioJackLinkTest, ExchangeGoesThroughANoisyJitteryCableWithALevelDrop) {
    platform::HeadsetCable::Settings settings;
    settings.toPeer.noise = 1500;
    settings.toPeer.jitter = 1.0;
    settings.toPeer.seed = 3;
    settings.toPhone.gain = 0.8;
    settings.toPhone.gainAfterStep = 0.2;
    settings.toPhone.stepAtSample = 44100;
    settings.toPhone.noise = 800;
    settings.toPhone.jitter = 1.0;
    settings.toPhone.seed = 4;
    platform::HeadsetCable::shared().setSettings(settings);
    open();
    const Bytes command = pattern(700, 2);
    ASSERT_EQ(manager->exchangeData(command, 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));
    Bytes expected = command;
    expected.push_back(0x90);
    expected.push_back(0x00);
    EXPECT_EQ(events[1].data, expected);
}

TEST_F(AudioJackLinkTest, CancelWhileTheReaderWorksIsConfirmed) {
    readerNeverAnswers();
    open();
    ASSERT_EQ(manager->exchangeData(pattern(20, 3), 60000, recorder), 0);
    ASSERT_TRUE(recorder->waitFor("sendOK", platform::seconds(30)));
    ASSERT_EQ(manager->cancelExchange(), 0);
    EXPECT_EQ(manager->cancelExchange(), -3);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "error"}));
    EXPECT_EQ(events[1].code, 12);
    EXPECT_EQ(events[1].message, "Cancel success.");
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);
}

// The cancel command is tried four times in all, each waiting 2 s for the reader's echo:
// the reader echoes the fourth try, or none.
struct IgnoredCancels {
    int ignored;
    int code;
    const char* message;
};

class AudioJackCancelTriesTest : public AudioJackLinkTest, public ::testing::WithParamInterface<IgnoredCancels> {};

TEST_P(AudioJackCancelTriesTest, CancelIsTriedFourTimesBeforeItFails) {
    const IgnoredCancels& c = GetParam();
    readerNeverAnswers();
    open();
    ASSERT_EQ(manager->exchangeData(pattern(20, 3), 60000, recorder), 0);
    ASSERT_TRUE(recorder->waitFor("sendOK", platform::seconds(30)));
    sim::AudioReader::Faults faults;
    faults.ignoreCancels = c.ignored;
    reader->setFaults(faults);
    // With every try ignored only the echo's time-outs run: they may run on the short clock.
    platform::Timeout::setRealTime(c.ignored < 4);
    ASSERT_EQ(manager->cancelExchange(), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "error"}));
    EXPECT_EQ(events[1].code, c.code);
    EXPECT_EQ(events[1].message, c.message);
    int commands = 0;
    for (const auto& record : reader->records()) commands += record.direction == '<' && record.type == 'C';
    EXPECT_EQ(commands, 4);
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);
}

INSTANTIATE_TEST_SUITE_P(EchoedOrNot, AudioJackCancelTriesTest,
                         ::testing::Values(IgnoredCancels{3, 12, "Cancel success."},
                                           IgnoredCancels{4, 13, "Cancel failed."}),
                         [](const ::testing::TestParamInfo<IgnoredCancels>& info) {
                             return "Ignored" + std::to_string(info.param.ignored);
                         });

// A cancel whose answer fails after the headset is gone is not tried again: it reports no device.
TEST_F(AudioJackLinkTest, CancelAfterUnpluggingReportsNoDevice) {
    readerNeverAnswers();
    open();
    ASSERT_EQ(manager->exchangeData(pattern(20, 3), 60000, recorder), 0);
    ASSERT_TRUE(recorder->waitFor("sendOK", platform::seconds(30)));
    sim::AudioReader::Faults faults;
    faults.ignoreCancels = 4;
    reader->setFaults(faults);
    ASSERT_EQ(manager->cancelExchange(), 0);
    ASSERT_TRUE(eventually([&] { return !trace(reader->records(), 'C').empty(); }));
    platform::HeadsetCable::shared().unplug();
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "error"}));
    EXPECT_EQ(events[1].code, 14);
    EXPECT_EQ(events[1].message, "No device detected.");
    EXPECT_EQ(trace(reader->records(), 'C'), (std::vector<std::string>{"<C0"}));
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);
}

// The shut-down command is tried four times in all; the link is released either way.
TEST_F(AudioJackLinkTest, CloseRepeatsTheShutDownUntilTheReaderAnswers) {
    open();
    sim::AudioReader::Faults faults;
    faults.ignoreShutdowns = 3;
    reader->setFaults(faults);
    manager->closeDevice();
    EXPECT_EQ(trace(reader->records(), 'S'), (std::vector<std::string>{"<S0", "<S0", "<S0", "<S0", ">S0"}));
    EXPECT_FALSE(manager->isOpen());
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_CLOSED);
}

TEST_F(AudioJackLinkTest, UnpluggingInTheMiddleOfACommandReportsNoDevice) {
    open();
    ASSERT_EQ(manager->exchangeData(pattern(1300, 5), 60000, recorder), 0);
    // Unplug once the reader has acknowledged the first sub-frame.
    ASSERT_TRUE(eventually([&] { return !trace(reader->records(), 'A').empty(); }));
    platform::HeadsetCable::shared().unplug();
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"error"}));
    EXPECT_EQ(events[0].code, 14);
    EXPECT_EQ(events[0].message, "No device detected.");
    EXPECT_EQ(reader->commands().size(), 0u);
    EXPECT_EQ(manager->exchangeData({0x01}, 1000, recorder), -4);
}

TEST_F(AudioJackLinkTest, FourNegativeAcknowledgementsEndTheCommandWithCodeEight) {
    open();
    sim::AudioReader::Faults faults;
    faults.nakDataFrames = 4;
    reader->setFaults(faults);
    ASSERT_EQ(manager->exchangeData(pattern(10, 2), 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"error"}));
    EXPECT_EQ(events[0].code, 8);
    EXPECT_EQ(events[0].message, "Unknown Error, call closeAudioResource and open device again.");
    EXPECT_EQ(trace(reader->records(), 'D').size(), 4u);
}

// When every wait for an acknowledgement expires, the error is this command's time-out,
// not the negative acknowledgement that an earlier command recovered from (nor a zero code).
TEST_F(AudioJackLinkTest, ResendsRunningOutReportTheFailureOfThisCommand) {
    open();
    sim::AudioReader::Faults faults;
    faults.nakDataFrames = 1;
    reader->setFaults(faults);
    ASSERT_EQ(manager->exchangeData(pattern(10, 2), 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));

    recorder->clear();
    faults = {};
    faults.ignoreDataFrames = 4;
    reader->setFaults(faults);
    platform::Timeout::setRealTime(false);  // every acknowledgement wait runs out: nothing else is waited for
    ASSERT_EQ(manager->exchangeData(pattern(10, 4), 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"error"}));
    EXPECT_EQ(events[0].code, 5);
    EXPECT_EQ(events[0].message, "Timeout, prompt check the device is power on.");
}

TEST_F(AudioJackLinkTest, AnswerThatNeverComesEndsInTimeout) {
    readerNeverAnswers();
    open();
    ASSERT_EQ(manager->exchangeData(pattern(30, 1), 4000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "timeout"}));
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);
}

// The command's own time-out passing before the reader acknowledges its sub-frame abandons
// the command: no resend, no onSendOK, only onTimeout, and the link is idle again.
TEST_F(AudioJackLinkTest, TimeoutWhileSendingAbandonsTheCommand) {
    open();
    reader->clearRecords();
    sim::AudioReader::Faults faults;
    faults.ignoreDataFrames = 4;
    reader->setFaults(faults);
    ASSERT_EQ(manager->exchangeData(pattern(10, 3), 300, recorder), 0);
    ASSERT_TRUE(waitFinal());
    // Past the 2 s acknowledgement wait: a command still being played would resend by now.
    platform::Clock::sleepFor(platform::Timeout::length(platform::seconds(3)));
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"timeout"}));
    EXPECT_EQ(trace(reader->records(), 'D'), (std::vector<std::string>{"<D10"}));
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);

    reader->setFaults({});
    recorder->clear();
    ASSERT_EQ(manager->exchangeData({0x00, 0xA4}, 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));
}

TEST_F(AudioJackLinkTest, CorruptedAnswerSubFrameIsAskedForAgain) {
    reader->setHandler([](const Bytes& command) {
        sim::AudioReader::Reply reply;
        reply.answer = command;
        return reply;
    });
    open();
    sim::AudioReader::Faults faults;
    faults.corruptAnswerFrames = 1;
    reader->setFaults(faults);
    const Bytes command = pattern(600, 9);
    ASSERT_EQ(manager->exchangeData(command, 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));
    EXPECT_EQ(events[1].data, command);
    // The phone's 'N' for the damaged sub-frame made the reader send it again.
    EXPECT_EQ(trace(reader->records(), 'N'), (std::vector<std::string>{"<N0"}));
}

TEST_F(AudioJackLinkTest, AnswerThatKeepsArrivingBrokenEndsWithItsFrameError) {
    open();
    sim::AudioReader::Faults faults;
    faults.corruptAnswerFrames = 4;
    reader->setFaults(faults);
    ASSERT_EQ(manager->exchangeData(pattern(40, 6), 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "error"}));
    EXPECT_EQ(events[1].code, 7);
    EXPECT_EQ(events[1].message, "Frame format error, prompt send command again.");
    EXPECT_EQ(trace(reader->records(), 'N'), (std::vector<std::string>{"<N0", "<N0", "<N0"}));
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_IDLE);

    // The failed answer leaves no count behind: the next command's damaged sub-frame is
    // asked for again instead of ending that command at once.
    ASSERT_TRUE(eventually([&] { return !reader->answering(); }));
    recorder->clear();
    reader->clearRecords();
    faults = {};
    faults.corruptAnswerFrames = 1;
    reader->setFaults(faults);
    const Bytes command = pattern(40, 8);
    ASSERT_EQ(manager->exchangeData(command, 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));
    EXPECT_EQ(trace(reader->records(), 'N'), (std::vector<std::string>{"<N0"}));
}

// A play whose samples the output never takes is a failure, not a sent frame.
TEST_F(AudioJackLinkTest, PlayThatTimesOutReportsAPlaybackError) {
    open();
    platform::Timeout::setRealTime(false);  // the play's own time-out is what runs out here
    platform::HeadsetCable::shared().stallOutput(true);
    ASSERT_EQ(manager->exchangeData(pattern(10, 1), 120000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    const auto events = recorder->events();
    ASSERT_EQ(recorder->kinds(), (std::vector<std::string>{"error"}));
    EXPECT_EQ(events[0].code, 9);
    EXPECT_EQ(events[0].message, "AudioTrack write data error, you must call openDevice again.");

    // A boot signal that never leaves the phone fails the open as a playback failure,
    // without waiting for an answer the reader cannot give.
    manager->closeResource();
    EXPECT_EQ(manager->openDevice("AUDIOJACK", 60000), -1);
    EXPECT_FALSE(manager->isOpen());
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_CLOSED);
    EXPECT_EQ(reader->boots(), 1);
}

// An audio queue that cannot be set up fails the open and leaves the link released, with
// the media volume as it was; the next open works.
TEST_F(AudioJackLinkTest, OpenThatCannotSetUpTheAudioLeavesTheLinkReleased) {
    struct Case {
        platform::AudioQueue::Call call;
        int32_t result;
    };
    const std::vector<Case> cases = {{platform::AudioQueue::Call::NewOutput, -1},
                                     {platform::AudioQueue::Call::SetParameter, -1},
                                     {platform::AudioQueue::Call::NewInput, -2}};
    auto& music = platform::MusicPlayerController::applicationMusicPlayer();
    // Several rounds: each failed open ends a send thread that may not have begun to run yet.
    for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.result);
            music.setVolume(0.3f);
            platform::AudioQueue::failNext(c.call, -50);
            EXPECT_EQ(manager->openDevice("AUDIOJACK", 30000), c.result);
            platform::AudioQueue::clearFailures();
            EXPECT_FALSE(manager->isOpen());
            EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_CLOSED);
            EXPECT_FLOAT_EQ(music.volume(), 0.3f);
            EXPECT_EQ(reader->boots(), 0);
        }
    }
    open();
    ASSERT_EQ(manager->exchangeData({0x00, 0xA4}, 60000, recorder), 0);
    ASSERT_TRUE(waitFinal());
    EXPECT_EQ(recorder->kinds(), (std::vector<std::string>{"sendOK", "receive"}));
}

TEST_F(AudioJackLinkTest, ReaderThatNeverAnswersTheBootFailsTheOpen) {
    platform::Timeout::setRealTime(false);  // every boot's answer wait runs out: nothing else is waited for
    sim::AudioReader::Faults faults;
    faults.ignoreBoots = 4;
    reader->setFaults(faults);
    EXPECT_EQ(manager->openDevice("AUDIOJACK", 30000), -3);
    EXPECT_EQ(reader->boots(), 4);
    EXPECT_FALSE(manager->isOpen());
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_CLOSED);
}

TEST_F(AudioJackLinkTest, ReaderThatAnswersTheFourthBootOpens) {
    sim::AudioReader::Faults faults;
    faults.ignoreBoots = 3;
    reader->setFaults(faults);
    EXPECT_EQ(manager->openDevice("AUDIOJACK", 30000), 0);
    EXPECT_EQ(reader->boots(), 4);
}

// A boot answered by anything but its echo counts as a failed boot: the open boots again,
// four times in all.
TEST_F(AudioJackLinkTest, BootAnsweredByAnotherMessageIsTriedAgain) {
    struct Case {
        int refused;
        int32_t result;
    };
    for (const Case& c : {Case{3, 0}, Case{4, -3}}) {
        SCOPED_TRACE(c.refused);
        manager->closeResource();
        reader->clearRecords();
        sim::AudioReader::Faults faults;
        faults.nakBoots = c.refused;
        reader->setFaults(faults);
        EXPECT_EQ(manager->openDevice("AUDIOJACK", 30000), c.result);
        EXPECT_EQ(trace(reader->records(), 'P').size(), c.result == 0 ? 5u : 4u);
        EXPECT_EQ(manager->isOpen(), c.result == 0);
        EXPECT_EQ(manager->currentState(), c.result == 0 ? AudioJackManager::STATE_IDLE : AudioJackManager::STATE_CLOSED);
    }
}

// The boot and the shut-down are not tried again once the route has no headset: the first
// failed answer ends the open (no device) or lets the close go on.
TEST_F(AudioJackLinkTest, BootAndShutDownStopTryingWhenTheHeadsetIsGone) {
    const auto leaveRouteAfterFirst = [&](char type) {
        return std::thread([this, type] {
            eventually([&] { return !trace(reader->records(), type).empty(); });
            // The reader stays on the cable and still hears any further command.
            platform::AudioSession::sharedInstance().setRoute(platform::AudioSession::kRouteSpeaker);
        });
    };
    sim::AudioReader::Faults faults;
    faults.ignoreBoots = 4;
    reader->setFaults(faults);
    std::thread bootWatcher = leaveRouteAfterFirst('P');
    EXPECT_EQ(manager->openDevice("AUDIOJACK", 30000), -4);
    bootWatcher.join();
    EXPECT_EQ(reader->boots(), 1);
    EXPECT_FALSE(manager->isOpen());

    platform::AudioSession::sharedInstance().setRoute(platform::AudioSession::kRouteHeadset);
    reader->setFaults({});
    open();
    faults = {};
    faults.ignoreShutdowns = 4;
    reader->setFaults(faults);
    std::thread closeWatcher = leaveRouteAfterFirst('S');
    manager->closeDevice();
    closeWatcher.join();
    EXPECT_EQ(trace(reader->records(), 'S'), (std::vector<std::string>{"<S0"}));
    EXPECT_FALSE(manager->isOpen());
    EXPECT_EQ(manager->currentState(), AudioJackManager::STATE_CLOSED);
}

}  // namespace
}  // namespace pos
