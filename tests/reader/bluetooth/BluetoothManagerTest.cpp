// test-labels: threads
// The link manager's open, exchange, cancel and close over the radio, and the two races of the
// send thread's acknowledgement wait, against a small module that acknowledges and echoes.
#include "reader/bluetooth/BluetoothManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "reader/bluetooth/LinkFrame.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "support/LinkOverRadioTest.h"
#include "support/LinkTestSupport.h"
#include "support/MiniModulePeripheral.h"

using linktest::CountingManager;
using linktest::MiniModulePeripheral;
using linktest::RecordingCallback;
using platform::Bytes;
namespace ReaderResultCode = pos::ReaderResultCode;

namespace {

const platform::BleUUID kReceiveUUID("49535343-1E4D-4BD9-BA61-23C647249616");

class BluetoothManagerTest : public linktest::LinkOverRadioTest {
protected:
    void SetUp() override {
        LinkOverRadioTest::SetUp();
        module = std::make_shared<MiniModulePeripheral>(MiniModulePeripheral::Options{});
        radio->addPeripheral(module);
        manager = CountingManager::make(radio);
        callback = std::make_shared<RecordingCallback>();
    }
    std::string id() const { return module->identifier().toString(); }
    void open() {
        ASSERT_EQ(manager->openDevice(id(), callback, pos::BluetoothManager::kMasterSlave), ReaderResultCode::kOpened);
    }

    // Right after each command frame is written, the link hears an acknowledgement of it
    // (positive or negative), as though the reader had answered at once.
    void answerEachCommandWrite(bool positive) {
        std::weak_ptr<CountingManager> weak = manager;
        manager->setAfterWrite([weak, positive](const Bytes& frame) {
            auto self = weak.lock();
            if (!self || pos::LinkFrame::typeOf(frame) != 'D') return;
            const uint16_t ackNumber = static_cast<uint16_t>(pos::LinkFrame::numberOf(frame) + 1);
            self->recvData(pos::LinkFrame::buildRespond(positive, ackNumber), pos::BluetoothManager::kNotifyChannel);
        });
    }

    std::shared_ptr<MiniModulePeripheral> module;
    std::shared_ptr<RecordingCallback> callback;
};

const Bytes kCommand{0x00, 0xB4, 0x01, 0x02};

}  // namespace

TEST_F(BluetoothManagerTest, OpenExchangeAndCloseEndTheCallbackThread) {
    EXPECT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kClosed);
    EXPECT_EQ(manager->cancelExchange(), ReaderResultCode::kClosed);
    open();
    EXPECT_TRUE(manager->isConnected());
    EXPECT_TRUE(manager->hasCallbackThread());
    ASSERT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kTaken);
    const auto events = callback->waitFor(2, platform::seconds(10));
    EXPECT_EQ(events, (std::vector<std::string>{"sendOK", "receive:00B40102"}));
    EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen);
    EXPECT_EQ(manager->writes('D'), 1);
    EXPECT_EQ(manager->writes('A'), 1);  // the answer was acknowledged

    manager->closeDevice();
    EXPECT_FALSE(manager->hasCallbackThread());
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kClosed);
}

// Releasing the link at the application's end tells whoever uses it (a download, on a duplex
// link, waiting for a frame's confirmation), rather than leave it to wait out its time-out.
TEST_F(BluetoothManagerTest, ReleasingTheLinkTellsItsUser) {
    ASSERT_EQ(manager->openDevice(id(), callback, pos::BluetoothManager::kDuplex), ReaderResultCode::kOpened);
    manager->releaseLink();
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(callback->events(),
              (std::vector<std::string>{linktest::errorEvent(ReaderResultCode::kLinkReleased, "the link is released")}));
}

// The search listens for the readers' advertisements for its whole time, and that time is a
// wait for other parties: on the shortened clock it still lasts its length in real time.
TEST_F(BluetoothManagerTest, SearchReportsEachReaderOnceAndCompletesWithinItsTime) {
    MiniModulePeripheral::Options other;
    other.name = "R8-SECOND";
    auto second = std::make_shared<MiniModulePeripheral>(other);
    radio->addPeripheral(second);
    auto listener = std::make_shared<linktest::RecordingListener>();
    const double length = platform::toSeconds(platform::Timeout::length(platform::seconds(2.0)));
    ASSERT_DOUBLE_EQ(length, 4.0);  // two real seconds at half speed
    const auto start = platform::Clock::now();
    ASSERT_EQ(manager->searchDevices(listener, 2.0), ReaderResultCode::kSearchStarted);
    ASSERT_TRUE(
        platform::RunLoop::main()->runUntil([&] { return listener->completed(); }, platform::seconds(5 * length)));
    const double took = platform::toSeconds(platform::Clock::now() - start);
    EXPECT_GE(took, length - 0.1);
    EXPECT_LT(took, 2 * length);
    auto devices = listener->devices();
    ASSERT_EQ(devices.size(), 2u);
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.getName() < b.getName(); });
    EXPECT_EQ(devices[0], pos::RDeviceInfo("R8-MINI", id(), 1));
    EXPECT_EQ(devices[1], pos::RDeviceInfo("R8-SECOND", second->identifier().toString(), 1));
    // An open stops a search; the listener hears nothing more.
    ASSERT_EQ(manager->searchDevices(listener, 30.0), ReaderResultCode::kSearchStarted);
    open();
    manager->closeDevice();
}

TEST_F(BluetoothManagerTest, SearchWithBluetoothOffIsRefused) {
    radio->setPoweredOn(false);
    EXPECT_EQ(manager->searchDevices(std::make_shared<linktest::RecordingListener>(), 1.0),
              ReaderResultCode::kSearchBluetoothOff);
}

TEST_F(BluetoothManagerTest, OpenFailures) {
    EXPECT_EQ(manager->openDevice("00000000-0000-4000-8000-000000000000", callback, 0),
              ReaderResultCode::kOpenBadParameters);  // unknown to the phone
    radio->refuseConnections(1000);
    EXPECT_EQ(manager->openDevice(id(), callback, 0), ReaderResultCode::kOpenConnectFailed);  // 30 tries
    radio->clearFaults();
    radio->setPoweredOn(false);
    EXPECT_EQ(manager->openDevice(id(), callback, 0), ReaderResultCode::kOpenBluetoothOff);
    radio->setAdapterState(platform::CentralManagerState::Unsupported);
    EXPECT_EQ(manager->openDevice(id(), callback, 0), ReaderResultCode::kOpenUnsupported);
    EXPECT_EQ(manager->searchDevices(std::make_shared<linktest::RecordingListener>(), 1.0),
              ReaderResultCode::kSearchUnsupported);
    radio->setPoweredOn(true);
    EXPECT_EQ(manager->openDevice(id(), 2000), ReaderResultCode::kOpened);
}

// An acknowledgement that arrives while the frame is still being written must end the wait:
// here the module's own acknowledgement is lost on air and the only one comes back during the
// write. With the flag cleared after the write it would be lost and the frame written again.
TEST_F(BluetoothManagerTest, AnAcknowledgementDuringTheWriteIsKept) {
    open();
    answerEachCommandWrite(true);
    radio->dropNotifications(1, kReceiveUUID);
    ASSERT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", "receive:00B40102"}));
    EXPECT_EQ(manager->writes('D'), 1);
}

// A cancel that comes while the command frame is being written abandons that frame at once:
// the cancel frame follows without the command being written again.
TEST_F(BluetoothManagerTest, ACancelDuringTheWriteAbandonsTheFrame) {
    open();
    std::weak_ptr<CountingManager> weak = manager;
    manager->setAfterWrite([weak](const Bytes& frame) {
        auto self = weak.lock();
        if (self && pos::LinkFrame::typeOf(frame) == 'D') {
            EXPECT_EQ(self->cancelExchange(), ReaderResultCode::kTaken);
        }
    });
    radio->dropNotifications(1, kReceiveUUID);  // the command's acknowledgement never comes
    ASSERT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(1, platform::seconds(10)),
              (std::vector<std::string>{linktest::errorEvent(ReaderResultCode::kCancelled, "cancel success.")}));
    EXPECT_EQ(manager->writes('D'), 1);
    EXPECT_EQ(manager->writes('C'), 1);
    EXPECT_EQ(manager->cancelExchange(), ReaderResultCode::kTaken);  // idle again: a new cancel is accepted
}

// The reader's acknowledgement and its short answer often share one notification: both frames
// are taken from the piece, not only the first, and the answer does not hide the acknowledgement.
TEST_F(BluetoothManagerTest, AnAcknowledgementAndAnAnswerInOneNotificationAreBothHandled) {
    open();
    radio->dropNotifications(1000, kReceiveUUID);  // only the piece below reaches the link
    std::weak_ptr<CountingManager> weak = manager;
    manager->setAfterWrite([weak](const Bytes& frame) {
        auto self = weak.lock();
        if (!self || pos::LinkFrame::typeOf(frame) != 'D') return;
        Bytes piece = pos::LinkFrame::buildRespond(true, static_cast<uint16_t>(pos::LinkFrame::numberOf(frame) + 1));
        const Bytes answer{0x90, 0x00};
        const Bytes data = pos::LinkFrame::build('D', 0x4242, &answer);
        piece.insert(piece.end(), data.begin(), data.end());
        self->recvData(piece, pos::BluetoothManager::kNotifyChannel);
    });
    ASSERT_EQ(manager->exchangeData(kCommand, 3000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", "receive:9000"}));
    // The answer's wake-up did not hide the acknowledgement before the sender read it.
    EXPECT_EQ(manager->writes('D'), 1);
}

// Answers that come before the command's acknowledgement are held and acknowledged; only the
// first is delivered, after onSendOK, as one command has one answer. An acknowledgement that
// carries another number does not end the wait: the frame is written again after the wait.
TEST_F(BluetoothManagerTest, AnswersBeforeTheAcknowledgementAreHeldAndOnlyTheFirstDelivered) {
    open();
    radio->dropNotifications(1000, kReceiveUUID);  // only the frames below reach the link
    std::weak_ptr<CountingManager> weak = manager;
    manager->setAfterWrite([weak](const Bytes& frame) {
        auto self = weak.lock();
        if (!self || pos::LinkFrame::typeOf(frame) != 'D') return;
        const uint16_t number = pos::LinkFrame::numberOf(frame);
        if (self->writes('D') == 1) {
            const Bytes first{0x01};
            const Bytes second{0x02};
            self->recvData(pos::LinkFrame::build('D', 0x4242, &first), pos::BluetoothManager::kNotifyChannel);
            self->recvData(pos::LinkFrame::build('D', 0x4243, &second), pos::BluetoothManager::kNotifyChannel);
            self->recvData(pos::LinkFrame::buildRespond(true, static_cast<uint16_t>(number + 2)),
                           pos::BluetoothManager::kNotifyChannel);
        } else {
            self->recvData(pos::LinkFrame::buildRespond(true, static_cast<uint16_t>(number + 1)),
                           pos::BluetoothManager::kNotifyChannel);
        }
    });
    ASSERT_EQ(manager->exchangeData(kCommand, 8000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(20)), (std::vector<std::string>{"sendOK", "receive:01"}));
    // The held answers were handed on with the send confirmation, under the manager lock that
    // the marker waits for: nothing more is behind it.
    ASSERT_TRUE(manager->flushCallbacks(platform::seconds(10)));
    EXPECT_EQ(callback->events(), (std::vector<std::string>{"sendOK", "receive:01"}));
    EXPECT_EQ(manager->writes('D'), 2);
    EXPECT_EQ(manager->writes('A'), 2);  // both answers acknowledged
    EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen);
}

TEST_F(BluetoothManagerTest, ACallbackMayCloseAndReopenWithoutDeadlock) {
    open();
    std::weak_ptr<CountingManager> weak = manager;
    std::atomic<int> reopened{-100};
    const std::string identifier = id();
    callback->setOnEvent([&, weak, identifier](const std::string& event) {
        auto self = weak.lock();
        if (!self || event != "sendOK") return;
        self->closeDevice();  // from the link's own callback thread
        reopened = self->openDevice(identifier, nullptr, 0);
    });
    ASSERT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kTaken);
    ASSERT_TRUE(linktest::waitUntil([&] { return reopened.load() != -100; }, platform::seconds(20)));
    EXPECT_EQ(reopened.load(), 0);
    // The exchange hears one end after the callback that closed its link has returned: the
    // answer, when it was queued before the close, else the close's error.
    const auto events = callback->waitFor(2, platform::seconds(10));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "sendOK");
    EXPECT_THAT(events[1], ::testing::AnyOf("receive:00B40102",
                                            linktest::errorEvent(ReaderResultCode::kLinkLost,
                                                                 ReaderResultCode::kLinkClosedMessage)));
    manager->closeResource();
}

TEST_F(BluetoothManagerTest, ReleasingWithAnExchangeInFlightJoinsEveryThread) {
    open();
    radio->dropNotifications(1000, kReceiveUUID);  // nothing comes back
    ASSERT_EQ(manager->exchangeData(kCommand, 60000, callback), ReaderResultCode::kTaken);
    ASSERT_TRUE(linktest::waitUntil([&] { return manager->writes('D') >= 1; }, platform::seconds(20)));
    manager.reset();  // closes, releases the driver, stops and joins the send thread
    SUCCEED();
}

// The body length field has 16 bits: a longer command is refused instead of being framed with
// a wrapped length that the reader would read as a different frame.
TEST_F(BluetoothManagerTest, ACommandLongerThanTheLengthFieldIsRefused) {
    open();
    EXPECT_EQ(manager->exchangeData(Bytes(0x10000, 0x11), 5000, callback), ReaderResultCode::kUnframable);
    EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen);
    EXPECT_EQ(manager->writes('D'), 0);
    ASSERT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", "receive:00B40102"}));
}

TEST_F(BluetoothManagerTest, FrameNumbersWrapAndAcknowledgementsCarryTheirNumber) {
    while (manager->nextSendFrameNumber() != 0xFFFF) manager->PackData(nullptr, 'C');
    const Bytes last = manager->PackData(nullptr, 'C');
    EXPECT_EQ(last, (Bytes{0x02, 0x43, 0xFF, 0xFF, 0x00, 0x00, 0x43, 0x03}));
    const Bytes next = manager->PackData(nullptr, 'C');
    EXPECT_EQ(pos::LinkFrame::numberOf(next), 0);
    EXPECT_EQ(pos::BluetoothManager::PackRespond(false, 0x1234),
              (Bytes{0x02, 0x4E, 0x12, 0x34, 0x00, 0x00, 0x68, 0x03}));
}

// A command the reader refuses each time it is written (a negative acknowledgement to the
// first write and to both resends) ends at once with the link's error, not by the exchange's
// time-out; the link then carries the next command.
TEST_F(BluetoothManagerTest, ACommandTheReaderKeepsRefusingEndsWithTheLinksError) {
    open();
    answerEachCommandWrite(false);
    radio->dropNotifications(1000000, kReceiveUUID);  // only the refusals above reach the link
    ASSERT_EQ(manager->exchangeData(kCommand, 60000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(1, platform::seconds(30)),
              (std::vector<std::string>{linktest::errorEvent(ReaderResultCode::kLinkError,
                                                             ReaderResultCode::kFrameRefusedMessage)}));
    EXPECT_EQ(manager->writes('D'), 3);
    EXPECT_FALSE(manager->exchangeTimerArmed());
    EXPECT_EQ(manager->commState(), pos::BluetoothManager::kOpen);

    manager->setAfterWrite(nullptr);
    radio->clearFaults();
    ASSERT_EQ(manager->exchangeData(kCommand, 5000, callback), ReaderResultCode::kTaken);
    EXPECT_EQ(callback->waitFor(3, platform::seconds(10)).back(), "receive:00B40102");
}
