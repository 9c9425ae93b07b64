// test-labels: threads
// A command whose link is lost while the reader carries it out ends at once, exactly once, with
// the lost-link code and the link's words, not at its own time-out; the next command mends the
// link. A close ends the command in flight and those queued behind it, each once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/ble/VirtualRadio.h"
#include "reader/bluetooth/BluetoothManager.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/command/ReaderManager.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/LinkFault.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "tests/support/RealTimeWait.h"

using pos::ReaderManager;
namespace ReaderResultCode = pos::ReaderResultCode;

namespace {

// Far longer than any wait of this test: an end that comes by the command's own time-out
// never passes.
constexpr int64_t kLongCommandTimeoutMs = 70000;
constexpr auto kPromptEnd = std::chrono::seconds(10);
constexpr const char* kLostLinkWords = "device has been disconnected...";

// How one command ended, and how many times.
class CommandEnd {
public:
    template <typename T>
    std::function<void(const T&)> success() {
        return [this](const T&) { record(std::nullopt); };
    }
    pos::FailedBlock failed() {
        return [this](const std::string& code, const std::string& message) {
            record(std::make_pair(code, message));
        };
    }
    int ends() const { return ends_.load(); }
    // The failure's code and words; "(succeeded)" for a command that did not fail.
    std::pair<std::string, std::string> failure() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return failure_.value_or(std::make_pair(std::string("(succeeded)"), std::string()));
    }

private:
    void record(std::optional<std::pair<std::string, std::string>> failure) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = std::move(failure);
        ++ends_;
    }
    mutable std::mutex mutex_;
    std::optional<std::pair<std::string, std::string>> failure_;
    std::atomic<int> ends_{0};
};

class LinkLostUnderCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        readerPeripheral = sim::EmulatedReader::create();
        platform::VirtualRadio::shared()->addPeripheral(readerPeripheral);
    }
    static void TearDownTestSuite() {
        ReaderManager::sharedInstance()->KLA_CloseDevice();
        platform::VirtualRadio::shared()->removeAllPeripherals();
        readerPeripheral.reset();
    }
    void SetUp() override {
        freshHandler();
        reader = ReaderManager::sharedInstance();
        reader->setSendTimeout(kLongCommandTimeoutMs);
    }
    void TearDown() override { reader->setSendTimeout(ReaderManager::kDefaultSendTimeout); }

    // A reader with nothing left of an earlier case (a card wait it still serves, a fault).
    void freshHandler() {
        handler = std::make_shared<sim::ReaderCommandHandler>();
        readerPeripheral->setHandler(handler);
    }
    void open() {
        if (reader->KLA_IsConnected()) return;
        std::atomic<int> result{1};
        reader->KLA_OpenDevice(
            readerPeripheral->identifier().toString(), 1, 0, [&] { result = 0; },
            [&](int32_t code, const std::string&) { result = code; });
        ASSERT_TRUE(testsupport::runUntilReal([&] { return result != 1; }, std::chrono::seconds(30)));
        ASSERT_EQ(result, 0);
    }
    bool readerReceived(int before) {
        return testsupport::runUntilReal([&] { return handler->commandCount() > before; }, std::chrono::seconds(20));
    }
    // The reader has the command and the link is in the state given: kSent once it has the
    // acknowledgement (only the answer is awaited), kSending while it still awaits that.
    bool readerHasIt(int before, int32_t linkState) {
        const auto link = pos::CommunicationManagerBase::getBluetoothManagerInstance();
        return testsupport::runUntilReal(
            [&] { return handler->commandCount() > before && link->commState() == linkState; },
            std::chrono::seconds(20));
    }
    // The next command is carried: the link is mended for it.
    void expectNextCommandCarried() {
        CommandEnd buzzed;
        reader->KLA_Buzzer(buzzed.success<bool>(), buzzed.failed());
        ASSERT_TRUE(testsupport::runUntilReal([&] { return buzzed.ends() > 0; }, std::chrono::seconds(30)));
        EXPECT_EQ(buzzed.failure().first, "(succeeded)") << buzzed.failure().second;
    }

    static inline std::shared_ptr<sim::EmulatedReader> readerPeripheral;
    std::shared_ptr<sim::ReaderCommandHandler> handler;
    std::shared_ptr<ReaderManager> reader;
};

// Each command waits on the reader (a card wait nobody serves; the others silenced) when the
// link drops under it; one still waits for its acknowledgement, which the reader withheld.
struct UnansweredCommand {
    const char* name;
    bool silenced;
    std::function<void(ReaderManager&, CommandEnd&)> send;
    bool acknowledgementWithheld = false;
};

pos::KLC_EMVTradeInfo emvTrade() {
    pos::KLC_EMVTradeInfo info;
    info.code = 6;
    info.amount = "100";
    info.otherAmount = "0";
    info.date = "260102";
    info.time = "030405";
    return info;
}

const UnansweredCommand kUnansweredCommands[] = {
    {"card wait", false,
     [](ReaderManager& r, CommandEnd& e) {
         r.KLA_WaitingCard(60, 3, "000000000100", e.success<int32_t>(), e.failed());
     }},
    {"PIN", true,
     [](ReaderManager& r, CommandEnd& e) {
         pos::KLC_InputPIN pin;
         pin.amount = "000000000100";
         r.KLA_InputPin(pin, e.success<std::optional<platform::Bytes>>(), e.failed());
     }},
    {"device info", true,
     [](ReaderManager& r, CommandEnd& e) { r.KLA_GetDeviceInfo(e.success<pos::KLC_DeviceInfo>(), e.failed()); }},
    {"MAC", true,
     [](ReaderManager& r, CommandEnd& e) {
         pos::KLC_CalculateMAC mac;
         mac.code = 1;
         mac.data = platform::Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
         r.KLA_CalculateMAC(mac, e.success<std::optional<platform::Bytes>>(), e.failed());
     }},
    {"EMV step", true,
     [](ReaderManager& r, CommandEnd& e) {
         r.KLA_EMVStart(emvTrade(), e.success<pos::KLC_EMVStartResult>(), e.failed());
     }},
    {"device info not yet acknowledged", true,
     [](ReaderManager& r, CommandEnd& e) { r.KLA_GetDeviceInfo(e.success<pos::KLC_DeviceInfo>(), e.failed()); },
     true},
};

}  // namespace

TEST_F(LinkLostUnderCommandTest, TheCommandEndsAtOnceWithTheLostLinkAndTheNextOneIsCarried) {
    for (const auto& command : kUnansweredCommands) {
        SCOPED_TRACE(command.name);
        freshHandler();
        open();
        if (command.silenced) handler->addFault(sim::CommandFault::Silence);
        if (command.acknowledgementWithheld) readerPeripheral->addLinkFault(sim::LinkFault::DropAck);
        const int before = handler->commandCount();
        CommandEnd end;
        command.send(*reader, end);
        ASSERT_TRUE(readerHasIt(before, command.acknowledgementWithheld ? pos::BluetoothManager::kSending
                                                                         : pos::BluetoothManager::kSent));

        platform::VirtualRadio::shared()->dropConnection(readerPeripheral->identifier());
        if (!testsupport::runUntilReal([&] { return end.ends() > 0; }, kPromptEnd)) {
            ADD_FAILURE() << "the command still waits on a lost link";
            reader->KLA_CloseDevice();  // the next command starts on an empty queue
            continue;
        }
        EXPECT_EQ(end.failure(),
                  (std::pair<std::string, std::string>{std::to_string(ReaderResultCode::kLinkLost), kLostLinkWords}));

        expectNextCommandCarried();
        EXPECT_EQ(end.ends(), 1);
        EXPECT_FALSE(reader->isCmdExecute());
        // The lost command was not sent again over the mended link: the reader carried it once.
        EXPECT_EQ(handler->commandCount(), before + 2);
    }
}

TEST_F(LinkLostUnderCommandTest, ACloseEndsTheCommandInFlightAndThoseQueued) {
    open();
    const int before = handler->commandCount();
    CommandEnd card;
    CommandEnd queued;
    reader->KLA_WaitingCard(60, 3, "000000000100", card.success<int32_t>(), card.failed());
    reader->KLA_Buzzer(queued.success<bool>(), queued.failed());
    ASSERT_TRUE(readerReceived(before));

    reader->KLA_CloseDevice();
    const std::pair<std::string, std::string> closed{std::to_string(ReaderResultCode::kLinkLost),
                                                     ReaderResultCode::kLinkClosedMessage};
    ASSERT_EQ(card.ends(), 1) << "the command in flight was not ended by the close";
    EXPECT_EQ(card.failure(), closed);
    ASSERT_EQ(queued.ends(), 1) << "the queued command was not ended by the close";
    EXPECT_EQ(queued.failure(), closed);
    EXPECT_FALSE(reader->isCmdExecute());

    open();
    expectNextCommandCarried();
    EXPECT_EQ(card.ends(), 1);
    EXPECT_EQ(queued.ends(), 1);
}
