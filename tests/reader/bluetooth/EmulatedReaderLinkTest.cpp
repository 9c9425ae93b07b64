// test-labels: threads
// The Bluetooth link end to end against the emulated reader over the virtual radio: search,
// open, exchanges under each of the reader's fault scripts, cancel, time-out, lost link, the
// module's firmware revision, and close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/KLEnvUtil.h"
#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/DeviceSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/LinkMessageThread.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "sim/reader/EchoHandler.h"
#include "sim/reader/EmulatedReader.h"
#include "support/LinkOverRadioTest.h"
#include "support/LinkTestSupport.h"

using linktest::CountingManager;
using linktest::RecordingCallback;
using platform::Bytes;
namespace ReaderResultCode = pos::ReaderResultCode;

namespace {

const platform::BleUUID kEmulatedReaderLinkReceiveUUID("49535343-1E4D-4BD9-BA61-23C647249616");
const Bytes kEmulatedReaderLinkCommand{0x00, 0xB4, 0x01, 0x02, 0x90, 0x00};
const std::string kEcho = "receive:00B401029000";

// A reader command that never answers.
class SilentHandler : public sim::DataFrameHandler {
public:
    void handleData(const Bytes&, const std::shared_ptr<sim::AnswerChannel>&) override {}
};

class EmulatedReaderLinkTest : public linktest::LinkOverRadioTest {
protected:
    void SetUp() override {
        LinkOverRadioTest::SetUp();
        callback = std::make_shared<RecordingCallback>();
    }
    void addReader(sim::EmulatedReader::Config config = {}) {
        reader = sim::EmulatedReader::create(std::move(config));
        radio->addPeripheral(reader);
    }
    std::string id() const { return reader->identifier().toString(); }
    // One connection try long enough for a loaded machine: a try that times out lets its late
    // connection tear down the one a later try made, and the link then reconnects on its own,
    // which would change the counts these tests check.
    void openReader() {
        manager = CountingManager::make(radio);
        ASSERT_EQ(manager->openDevice(id(), callback, pos::BluetoothManager::kMasterSlave, kOpenTimeoutMs),
                  ReaderResultCode::kOpened);
    }
    static constexpr int64_t kOpenTimeoutMs = 10000;

    std::shared_ptr<sim::EmulatedReader> reader;
    std::shared_ptr<RecordingCallback> callback;
};

}  // namespace

// The search lasts its own time: it does not end at the first reader found, and it ends when
// its timer does. A second reader comes into reach from a marker due just after the search's
// timer on the same loop: a search still scanning then would hear it.
TEST_F(EmulatedReaderLinkTest, SearchFindsTheReaderWithinItsTime) {
    addReader();
    manager = CountingManager::make(radio);
    auto listener = std::make_shared<linktest::RecordingListener>();
    // The search's time is a wait for the reader's advertisements: it keeps its real length.
    const platform::Duration length = platform::Timeout::length(platform::seconds(1.5));
    const auto start = platform::Clock::now();
    ASSERT_EQ(manager->searchDevices(listener, 1.5), ReaderResultCode::kSearchStarted);
    auto lateReaderInReach = std::make_shared<std::atomic<bool>>(false);
    auto marker = platform::Timer::scheduled(
        length, false,
        [radio = radio, lateReaderInReach](platform::Timer&) {
            radio->addPeripheral(sim::EmulatedReader::create());
            *lateReaderInReach = true;
        },
        platform::RunLoop::main());
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return listener->completed(); }, platform::seconds(30)))
        << "the search goes on";
    EXPECT_GE(platform::toSeconds(platform::Clock::now() - start), platform::toSeconds(length));
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return lateReaderInReach->load(); }, platform::seconds(30)));
    const auto devices = listener->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], pos::RDeviceInfo(sim::EmulatedReader::Config{}.name, id(), 1));
}

// Refused connections are tried again: the open with one try gives up, the open with its many
// tries gets through on the third and the link then carries an exchange.
TEST_F(EmulatedReaderLinkTest, OpenTriesAgainAfterRefusedConnections) {
    addReader();
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    manager = CountingManager::make(radio);
    radio->refuseConnections(1);
    EXPECT_EQ(manager->openDevice(id(), 2000), ReaderResultCode::kOpenConnectFailed);
    EXPECT_FALSE(manager->isConnected());
    radio->refuseConnections(2);
    ASSERT_EQ(manager->openDevice(id(), callback, pos::BluetoothManager::kMasterSlave), ReaderResultCode::kOpened);
    EXPECT_TRUE(manager->isConnected());
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 5000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", kEcho}));
}

TEST_F(EmulatedReaderLinkTest, ExchangeThenCloseEndsTheLinkThreads) {
    addReader();
    reader->setHandler(std::make_shared<sim::EchoHandler>(2));
    openReader();
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 5000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(4, platform::seconds(10)),
              (std::vector<std::string>{"sendOK", "progress:00", "progress:01", kEcho}));
    manager->closeDevice();
    EXPECT_FALSE(manager->hasCallbackThread());
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 5000, callback), ReaderResultCode::kClosed);
}

// A module whose first burst event grants no credit: the command's pieces wait for the credits
// that follow, and the exchange completes as usual, written without response.
TEST_F(EmulatedReaderLinkTest, AModuleThatGrantsCreditsLateStillCarriesTheExchange) {
    sim::EmulatedReader::Config config;
    config.module.script = sim::CreditModule::Script::ZeroCreditsFirst;
    addReader(config);
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    openReader();
    const Bytes command(400, 0x5C);
    ASSERT_EQ(manager->exchangeData(command, 8000, callback), ReaderResultCode::kTaken);
    const auto events = callback->waitFor(2, platform::seconds(20));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "sendOK");
    std::string echo = "receive:";
    for (size_t i = 0; i < command.size(); ++i) echo += "5C";
    EXPECT_EQ(events[1], echo);
    EXPECT_EQ(manager->writes('D'), 1);
    EXPECT_EQ(reader->moduleStats().overruns, 0);
    if (pos::KLEnvUtil::systemVersion() >= 6.0f) {
        EXPECT_GT(reader->piecesWithoutResponse(), 0);
    }
}

namespace {

struct Script {
    const char* name;
    std::function<void(sim::EmulatedReader&)> arm;
    std::vector<std::string> events;
    int commandWrites;  // 'D' frames written by the phone
    int answerAcks;     // 'A' frames written by the phone
};

}  // namespace

// Each fault of the reader's link layer, one exchange each.
TEST_F(EmulatedReaderLinkTest, FaultScripts) {
    const Script scripts[] = {
        {"normal", [](sim::EmulatedReader&) {}, {"sendOK", kEcho}, 1, 1},
        {"negative acknowledgement",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::NegativeAck); },
         {"sendOK", kEcho},
         2,
         1},
        {"answer before acknowledgement",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::AnswerBeforeAck); },
         {"sendOK", kEcho},
         1,
         1},
        {"acknowledgement and answer in one notification",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::AckWithAnswer); },
         {"sendOK", kEcho},
         1,
         1},
        {"duplicate answer",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::DuplicateAnswer); },
         {"sendOK", kEcho},
         1,
         2},
        {"dropped acknowledgement",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::DropAck); },
         {"sendOK", kEcho},
         2,
         1},
        {"corrupt acknowledgement",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::CorruptAck); },
         {"sendOK", kEcho},
         2,
         1},
        {"corrupt answer",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::CorruptAnswer); },
         {"sendOK", kEcho},
         1,
         1},
        {"pause inside the answer",
         [](sim::EmulatedReader& r) { r.addLinkFault(sim::LinkFault::PauseInsideAnswer, platform::seconds(1)); },
         {"sendOK", kEcho},
         1,
         1},
    };
    addReader();
    openReader();
    for (const auto& script : scripts) {
        auto local = std::make_shared<RecordingCallback>();
        const int before = manager->writes('D');
        const int acksBefore = manager->writes('A');
        script.arm(*reader);
        ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 8000, local), ReaderResultCode::kTaken) << script.name;
        EXPECT_EQ(local->waitFor(script.events.size(), platform::seconds(20)), script.events) << script.name;
        // Nothing more arrives for this exchange (a repeated answer is not delivered again): a
        // marker the reader sends behind all it has sent has been through the link.
        ASSERT_TRUE(manager->settleNotificationsFrom(*reader, platform::seconds(20))) << script.name;
        EXPECT_EQ(local->events(), script.events) << script.name;
        EXPECT_EQ(manager->writes('D') - before, script.commandWrites) << script.name;
        EXPECT_EQ(manager->writes('A') - acksBefore, script.answerAcks) << script.name;
        EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen) << script.name;
    }
    EXPECT_EQ(manager->forcedReconnects(), 0u);
}

// No acknowledgement at all: the frame is written three times, then the link is reconnected
// by force, once, and the frame written once more. A slow reconnection may be followed by the
// driver's own quiet one; only the forced ones are the frame's.
TEST_F(EmulatedReaderLinkTest, ALostAcknowledgementGivesThreeWritesThenAReconnection) {
    addReader();
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    openReader();
    std::weak_ptr<CountingManager> weak = manager;
    std::atomic<uint64_t> reconnectsBeforeFourth{99};
    std::mutex timesLock;
    std::vector<platform::TimePoint> writeTimes;
    auto radioRef = radio;
    manager->setAfterWrite([&, weak, radioRef](const Bytes& frame) {
        auto self = weak.lock();
        if (!self || pos::LinkFrame::typeOf(frame) != 'D') return;
        {
            std::lock_guard<std::mutex> guard(timesLock);
            writeTimes.push_back(platform::Clock::now());
        }
        // The first two waits are the ones timed; from the third on (the reconnection, the
        // acknowledgement of the fourth write) the reader is expected to answer.
        if (self->writes('D') == 3) platform::Timeout::setRealTime(true);
    });
    // The fourth write finds the radio mended: were it mended after that write, a reader quick
    // to acknowledge would have its acknowledgement dropped still, and the frame written again.
    manager->setBeforeWrite([&, weak, radioRef](const Bytes& frame, int writtenBefore) {
        auto self = weak.lock();
        if (!self || pos::LinkFrame::typeOf(frame) != 'D' || writtenBefore != 3) return;
        reconnectsBeforeFourth = self->forcedReconnects();
        radioRef->clearFaults();
    });
    radio->dropNotifications(100000, kEmulatedReaderLinkReceiveUUID);
    platform::Timeout::setRealTime(false);  // the acknowledgement waits themselves are timed here
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 20000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(40)), (std::vector<std::string>{"sendOK", kEcho}));
    EXPECT_EQ(reconnectsBeforeFourth.load(), 1u);
    EXPECT_EQ(manager->forcedReconnects(), 1u);
    // After the reconnection the frame may be written twice more at most; a quiet reconnection
    // that followed a slow one may have cost the fourth write its acknowledgement.
    EXPECT_GE(manager->writes('D'), 4);
    EXPECT_LE(manager->writes('D'), 5);
    // The second and third writes each wait out a whole acknowledgement wait of the frame (1.1 s
    // and its time on air; FirmwareRevisionSwitchesWriteModeAndSpeed checks that length). A load
    // can only make the gap longer, so only its lower bound is checked here.
    std::lock_guard<std::mutex> guard(timesLock);
    ASSERT_GE(writeTimes.size(), 3u);
    for (size_t i = 1; i < 3; ++i) EXPECT_GE(platform::toSeconds(writeTimes[i] - writeTimes[i - 1]), 1.1) << i;
}

TEST_F(EmulatedReaderLinkTest, CancelIsConfirmedByTheReader) {
    addReader();
    auto silent = std::make_shared<SilentHandler>();
    reader->setHandler(silent);
    openReader();
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 8000, callback), ReaderResultCode::kTaken);
    ASSERT_EQ(callback->waitFor(1, platform::seconds(10)), std::vector<std::string>{"sendOK"});
    EXPECT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 8000, callback), ReaderResultCode::kBusy);  // one command at a time
    ASSERT_EQ(manager->cancelExchange(), ReaderResultCode::kTaken);
    EXPECT_EQ(manager->cancelExchange(), ReaderResultCode::kCancelUnderWay);  // a cancel is already running
    EXPECT_EQ(
        callback->waitFor(2, platform::seconds(10)),
        (std::vector<std::string>{"sendOK", linktest::errorEvent(ReaderResultCode::kCancelled, "cancel success.")}));
    EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen);
}

TEST_F(EmulatedReaderLinkTest, UnknownFramesWhileWaitingForTheAnswerAreRefused) {
    addReader();
    reader->setHandler(std::make_shared<SilentHandler>());
    openReader();
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 8000, callback), ReaderResultCode::kTaken);
    ASSERT_EQ(callback->waitFor(1, platform::seconds(10)), std::vector<std::string>{"sendOK"});
    const Bytes unknown = pos::LinkFrame::build('Z', 0x0102, nullptr);
    manager->recvData(unknown, "49535343-ACA3-481C-91EC-D85E28A60318");  // another characteristic: ignored
    EXPECT_EQ(manager->writes('N'), 0);
    manager->recvData(unknown, pos::BluetoothManager::kNotifyChannel);
    EXPECT_EQ(manager->writes('N'), 1);
    EXPECT_EQ(manager->commState(), pos::BluetoothManager::kSent);
    EXPECT_EQ(callback->events(), std::vector<std::string>{"sendOK"});
}

// In duplex mode (package download) an exchange may start while another runs, every answer is
// delivered, and a time-out delivers nothing. An answer disarms the exchange timer, so the
// time-out is met by an unanswered exchange; a marker due just after its timer on the link's
// message loop shows the timer has fired, and any time-out it delivered would be queued ahead
// of the next exchange's events.
TEST_F(EmulatedReaderLinkTest, DuplexModeAcceptsOverlappingExchanges) {
    addReader();
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    manager = CountingManager::make(radio);
    ASSERT_EQ(manager->openDevice(id(), callback, pos::BluetoothManager::kDuplex), ReaderResultCode::kOpened);
    ASSERT_EQ(manager->exchangeData(Bytes{0x01}, 5000, callback), ReaderResultCode::kTaken);
    ASSERT_EQ(manager->exchangeData(Bytes{0x02}, 5000, callback), ReaderResultCode::kTaken);
    const auto events = callback->waitFor(4, platform::seconds(10));
    EXPECT_EQ(std::count(events.begin(), events.end(), "sendOK"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "receive:01"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "receive:02"), 1);

    reader->setHandler(std::make_shared<SilentHandler>());
    ASSERT_EQ(manager->exchangeData(Bytes{0x03}, 300, callback), ReaderResultCode::kTaken);
    auto pastTheTimeOut = std::make_shared<std::atomic<bool>>(false);
    auto marker = platform::Timer::scheduled(
        platform::Timeout::length(platform::milliseconds(300)), false,
        [pastTheTimeOut](platform::Timer&) { *pastTheTimeOut = true; }, pos::LinkMessageThread::shared().runLoop());
    ASSERT_EQ(callback->waitFor(5, platform::seconds(10)).size(), 5u);
    ASSERT_TRUE(linktest::waitUntil([&] { return pastTheTimeOut->load(); }, platform::seconds(10)));
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    ASSERT_EQ(manager->exchangeData(Bytes{0x04}, 5000, callback), ReaderResultCode::kTaken);
    const auto after = callback->waitFor(7, platform::seconds(10));
    ASSERT_EQ(after.size(), 7u);
    // A duplex answer may overtake its own send confirmation.
    std::vector<std::string> last(after.begin() + 4, after.end());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"receive:04", "sendOK", "sendOK"}));
}

TEST_F(EmulatedReaderLinkTest, AnUnansweredCommandTimesOutAndAnUnconfirmedCancelToo) {
    addReader();
    reader->setHandler(std::make_shared<SilentHandler>());
    openReader();
    const auto start = platform::Clock::now();
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 3000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", "timeout"}));
    EXPECT_GE(platform::toSeconds(platform::Clock::now() - start), 2.9);

    // The reader's confirmations are lost: the cancel ends by its own 5-second time-out.
    radio->dropNotifications(100000, kEmulatedReaderLinkReceiveUUID);
    ASSERT_EQ(manager->cancelExchange(), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(3, platform::seconds(20)),
              (std::vector<std::string>{"sendOK", "timeout",
                                        linktest::errorEvent(ReaderResultCode::kCancelTimeout, "cancel timeout.")}));
}

TEST_F(EmulatedReaderLinkTest, ALostLinkThatCannotBeMendedIsReported) {
    addReader();
    reader->setHandler(std::make_shared<SilentHandler>());
    openReader();
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 10000, callback), ReaderResultCode::kTaken);
    ASSERT_EQ(callback->waitFor(1, platform::seconds(10)), std::vector<std::string>{"sendOK"});
    radio->removePeripheral(reader->identifier());  // out of reach for good
    EXPECT_EQ(callback->waitFor(2, platform::seconds(20)),
              (std::vector<std::string>{
                  "sendOK", linktest::errorEvent(ReaderResultCode::kLinkLost, "device has been disconnected...")}));
    EXPECT_FALSE(manager->isConnected());
}

// On a duplex link (a download) the callback hears errors at any time. A loss while a frame
// waits for its acknowledgement is seen both by the driver's disconnect notice and by the send
// thread's failed reconnect, and reaches the callback once; the next frame, sent into the same
// loss, hears its own.
TEST_F(EmulatedReaderLinkTest, ALostDuplexLinkIsToldOnceForEachFrame) {
    addReader();
    reader->setHandler(std::make_shared<SilentHandler>());
    manager = CountingManager::make(radio);
    ASSERT_EQ(manager->openDevice(id(), callback, pos::BluetoothManager::kDuplex, kOpenTimeoutMs),
              ReaderResultCode::kOpened);
    radio->dropNotifications(100000, kEmulatedReaderLinkReceiveUUID);  // never acknowledged
    std::weak_ptr<CountingManager> weak = manager;
    auto radioRef = radio;
    const auto gone = reader->identifier();
    manager->setAfterWrite([weak, radioRef, gone](const Bytes& frame) {
        auto self = weak.lock();
        if (self && pos::LinkFrame::typeOf(frame) == 'D' && self->writes('D') == 1) radioRef->removePeripheral(gone);
    });
    auto errors = [&] {
        const auto events = callback->events();
        return std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("error:", 0) == 0; });
    };

    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 60000, callback), ReaderResultCode::kTaken);
    ASSERT_TRUE(linktest::waitUntil(
        [&] { return manager->framesFinished() == 1 && manager->driverErrorsHandled() >= 1; }, platform::seconds(40)));
    ASSERT_TRUE(manager->flushCallbacks(platform::seconds(10)));
    EXPECT_EQ(errors(), 1) << ::testing::PrintToString(callback->events());

    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 60000, callback), ReaderResultCode::kTaken);
    ASSERT_TRUE(linktest::waitUntil([&] { return manager->framesFinished() == 2; }, platform::seconds(40)));
    ASSERT_TRUE(manager->flushCallbacks(platform::seconds(10)));
    EXPECT_EQ(errors(), 2) << ::testing::PrintToString(callback->events());
}

TEST_F(EmulatedReaderLinkTest, ALinkLossWhileIdleIsMendedQuietly) {
    addReader();
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    openReader();
    const int errorsBefore = manager->driverErrorsHandled();
    radio->dropConnection(reader->identifier());
    // Not exchanging: nothing is reported once the link has handled the loss, and the next
    // exchange reconnects first.
    ASSERT_TRUE(linktest::waitUntil([&] { return manager->driverErrorsHandled() == errorsBefore + 1; },
                                    platform::seconds(10)));
    ASSERT_TRUE(manager->flushCallbacks(platform::seconds(10)));
    EXPECT_TRUE(callback->events().empty());
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 5000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", kEcho}));
}

// A resend of an answer is dropped, but only until the next command goes out: a new answer
// that carries the number of the previous one is then taken.
TEST_F(EmulatedReaderLinkTest, ANewAnswerWithThePreviousAnswersNumberIsTaken) {
    addReader();
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    openReader();
    ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 8000, callback), ReaderResultCode::kTaken);
    ASSERT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", kEcho}));
    reader->addLinkFault(sim::LinkFault::RepeatAnswerNumber);
    ASSERT_EQ(manager->exchangeData(Bytes{0x00, 0xB4, 0x02, 0x03, 0x90, 0x00}, 8000, callback),
              ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(4, platform::seconds(20)),
              (std::vector<std::string>{"sendOK", kEcho, "sendOK", "receive:00B402039000"}));
}

// The module's firmware revision and the phone's system version decide the write mode and
// the speed (bytes per second) the time-outs use: 100 bytes and the frame's 8 at that speed,
// plus 1.1 s.
TEST_F(EmulatedReaderLinkTest, FirmwareRevisionSwitchesWriteModeAndSpeed) {
    struct Case {
        const char* system;
        const char* revision;
        double speed;
        bool withoutResponse;
    };
    const Case cases[] = {
        {"9.3", "2131", 5120, true},
        {"9.3", "0000", 307, false},
        {"6.1", "2131", 2048, true},
        {"5.1", "2131", 102, false},
    };
    for (const Case& c : cases) {
        const std::string previous = platform::DeviceSettings::setSystemVersion(c.system);
        sim::EmulatedReader::Config config;
        config.firmwareRevision = c.revision;
        addReader(config);
        reader->setHandler(std::make_shared<sim::EchoHandler>());
        callback = std::make_shared<RecordingCallback>();
        openReader();
        EXPECT_EQ(manager->exchangeData(Bytes(400, 0x33), 5000, callback), ReaderResultCode::kTaken)
            << c.system << " " << c.revision;
        EXPECT_EQ(callback->waitFor(2, platform::seconds(10)).size(), 2u) << c.system << " " << c.revision;
        EXPECT_DOUBLE_EQ(manager->getACKWaitTimeout(100), 108 / c.speed + 1.1) << c.system << " " << c.revision;
        if (c.withoutResponse) {
            EXPECT_GT(reader->piecesWithoutResponse(), 0) << c.system << " " << c.revision;
        } else {
            EXPECT_EQ(reader->piecesWithoutResponse(), 0) << c.system << " " << c.revision;
            EXPECT_GT(reader->piecesWithResponse(), 0) << c.system << " " << c.revision;
        }
        manager.reset();
        radio->removeAllPeripherals();
        platform::DeviceSettings::setSystemVersion(previous);
    }
}

// A change of the adapter's state while a command waits for its answer ends the exchange: a
// switched-off Bluetooth with code 21, any other state with code 8, each with the driver's text.
TEST_F(EmulatedReaderLinkTest, AnAdapterStateChangeDuringAnExchangeIsReported) {
    struct Case {
        platform::CentralManagerState state;
        std::string event;
    };
    const Case cases[] = {
        {platform::CentralManagerState::PoweredOff,
         linktest::errorEvent(ReaderResultCode::kAdapterStateChanged, "Bluetooth is currently powered off.")},
        {platform::CentralManagerState::Resetting,
         linktest::errorEvent(ReaderResultCode::kLinkError, "The Bluetooth Module is reseting.")},
    };
    for (const Case& c : cases) {
        addReader();
        reader->setHandler(std::make_shared<SilentHandler>());
        callback = std::make_shared<RecordingCallback>();
        openReader();
        ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 10000, callback), ReaderResultCode::kTaken) << c.event;
        ASSERT_EQ(callback->waitFor(1, platform::seconds(10)), std::vector<std::string>{"sendOK"}) << c.event;
        radio->setAdapterState(c.state);
        EXPECT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", c.event}))
            << c.event;
        EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen) << c.event;
        // Nothing more for this exchange: the exchange timer was disarmed before the error was
        // queued, and nothing followed the error on the callback queue.
        EXPECT_FALSE(manager->exchangeTimerArmed()) << c.event;
        ASSERT_TRUE(manager->flushCallbacks(platform::seconds(10))) << c.event;
        EXPECT_EQ(callback->events().size(), 2u) << c.event;
        radio->setPoweredOn(true);
        manager.reset();
        radio->removeAllPeripherals();
    }
}

// An exchange after the reader has gone is taken at once; the send thread tries to mend the
// link and, when it cannot, reports through the callback that the link was not connected,
// without writing the frame.
TEST_F(EmulatedReaderLinkTest, AnExchangeAfterTheReaderHasGoneFailsThroughItsCallback) {
    addReader();
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    openReader();
    radio->removePeripheral(reader->identifier());
    ASSERT_TRUE(linktest::waitUntil([&] { return !manager->isConnected(); }, platform::seconds(5)));
    EXPECT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 5000, callback), ReaderResultCode::kTaken);
    // The loss reaches the exchange either from the send thread's failed reconnect or, on a
    // loaded machine, from the driver's late disconnect notice: both carry the same code.
    const auto events = callback->waitFor(1, platform::seconds(10));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0], ::testing::AnyOf(
                               linktest::errorEvent(ReaderResultCode::kNotConnected, "remote device is disconneted."),
                               linktest::errorEvent(ReaderResultCode::kNotConnected, "device has been disconnected...")));
    EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen);
    EXPECT_EQ(manager->writes('D'), 0);
}

// A command frame that is never acknowledged: after three writes the link is reconnected by
// force. When the reconnection succeeds and two more writes go unacknowledged, the command
// fails with code 8 while the link is still up; when reconnecting fails, with code 20.
TEST_F(EmulatedReaderLinkTest, AnUnacknowledgedCommandEndsInAnErrorAfterReconnecting) {
    struct Case {
        const char* name;
        bool refuseReconnection;
        std::string event;
        int commandWrites;
    };
    const Case cases[] = {
        {"reconnected", false, linktest::errorEvent(ReaderResultCode::kLinkError, "unknow error."), 5},
        {"reconnection refused", true,
         linktest::errorEvent(ReaderResultCode::kLinkLost, "remote device is disconneted."), 3},
    };
    for (const Case& c : cases) {
        addReader();
        reader->setHandler(std::make_shared<sim::EchoHandler>());
        callback = std::make_shared<RecordingCallback>();
        openReader();
        if (c.refuseReconnection) {
            std::weak_ptr<CountingManager> weak = manager;
            auto radioRef = radio;
            manager->setAfterWrite([weak, radioRef](const Bytes& frame) {
                auto self = weak.lock();
                if (self && pos::LinkFrame::typeOf(frame) == 'D' && self->writes('D') == 3)
                    radioRef->refuseConnections(1000);
            });
        }
        radio->dropNotifications(100000, kEmulatedReaderLinkReceiveUUID);
        ASSERT_EQ(manager->exchangeData(kEmulatedReaderLinkCommand, 30000, callback), ReaderResultCode::kTaken) << c.name;
        EXPECT_EQ(callback->waitFor(1, platform::seconds(40)), std::vector<std::string>{c.event}) << c.name;
        EXPECT_EQ(manager->writes('D'), c.commandWrites) << c.name;
        EXPECT_EQ(manager->forcedReconnects(), 1u) << c.name;
        EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen) << c.name;
        radio->clearFaults();
        linktest::release(manager);
        radio->removeAllPeripherals();
    }
}

// A module that never answers the burst enable: pieces go one at a time with response, each
// write acknowledgement letting the next piece go, so every command of several pieces still
// reaches the reader whole and at the first write.
TEST_F(EmulatedReaderLinkTest, AModuleWithoutBurstEventsCarriesEveryCommand) {
    if (pos::KLEnvUtil::systemVersion() < 6.0f) GTEST_SKIP() << "no writes without response";
    sim::EmulatedReader::Config config;
    config.module.script = sim::CreditModule::Script::NoEvent;
    addReader(config);
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    openReader();
    const Bytes command(100, 0x42);
    std::string echo = "receive:";
    for (size_t i = 0; i < command.size(); ++i) echo += "42";
    for (int round = 1; round <= 2; ++round) {
        auto local = std::make_shared<RecordingCallback>();
        ASSERT_EQ(manager->exchangeData(command, 8000, local), ReaderResultCode::kTaken) << round;
        EXPECT_EQ(local->waitFor(2, platform::seconds(20)), (std::vector<std::string>{"sendOK", echo})) << round;
        EXPECT_EQ(manager->writes('D'), round);
    }
    EXPECT_EQ(reader->piecesWithoutResponse(), 0);
    EXPECT_EQ(manager->forcedReconnects(), 0u);
}
