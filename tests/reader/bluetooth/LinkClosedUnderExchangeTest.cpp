// test-labels: threads
// An exchange whose link is closed, opened again (to the same or another reader) or released
// under it fails at once, exactly once, with the link's code and words; the link then carries
// the next exchange.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ble/VirtualRadio.h"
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

const Bytes kClosedUnderCommand{0x00, 0xB4, 0x01, 0x02, 0x90, 0x00};
const std::string kClosedUnderEcho = "receive:00B401029000";

// A reader that takes commands and never answers them (a card wait nobody serves).
class ClosedUnderSilentHandler : public sim::DataFrameHandler {
public:
    void handleData(const Bytes&, const std::shared_ptr<sim::AnswerChannel>&) override {}
};

class LinkClosedUnderExchangeTest : public linktest::LinkOverRadioTest {
protected:
    std::shared_ptr<sim::EmulatedReader> addReader(const std::string& name) {
        sim::EmulatedReader::Config config;
        config.name = name;
        auto added = sim::EmulatedReader::create(std::move(config));
        added->setHandler(std::make_shared<ClosedUnderSilentHandler>());
        radio->addPeripheral(added);
        return added;
    }
    // As the command layer opens: no callback of the open's own. One long try, so that a late
    // connection of a timed-out try cannot tear down the next one on a loaded machine.
    int32_t open(const sim::EmulatedReader& which) {
        return manager->openDevice(which.identifier().toString(), nullptr, pos::BluetoothManager::kMasterSlave, 10000);
    }
};

}  // namespace

TEST_F(LinkClosedUnderExchangeTest, TheExchangeInFlightFailsOnceAndTheNextOneIsCarried) {
    const std::string closed = linktest::errorEvent(ReaderResultCode::kLinkLost, ReaderResultCode::kLinkClosedMessage);
    struct Case {
        const char* name;
        // Closes or replaces the link under the exchange; the other reader is in reach.
        std::function<void(const sim::EmulatedReader& same, const sim::EmulatedReader& other)> act;
        std::string event;
        bool carriedByTheOther;
    };
    const Case cases[] = {
        {"close with the exit step", [this](auto&, auto&) { manager->closeDevice(); }, closed, false},
        {"close without it", [this](auto&, auto&) { manager->closeResource(); }, closed, false},
        {"the same reader opened again",
         [this](auto& same, auto&) { ASSERT_EQ(open(same), ReaderResultCode::kOpened); }, closed, false},
        {"another reader opened", [this](auto&, auto& other) { ASSERT_EQ(open(other), ReaderResultCode::kOpened); },
         closed, true},
        {"the link released at the end", [this](auto&, auto&) { manager->releaseLink(); },
         linktest::errorEvent(ReaderResultCode::kLinkReleased, "the link is released"), false},
    };
    for (const Case& c : cases) {
        const auto same = addReader("R8-SAME");
        const auto other = addReader("R8-OTHER");
        manager = CountingManager::make(radio);
        ASSERT_EQ(open(*same), ReaderResultCode::kOpened) << c.name;
        auto inFlight = std::make_shared<RecordingCallback>();
        ASSERT_EQ(manager->exchangeData(kClosedUnderCommand, 60000, inFlight), ReaderResultCode::kTaken) << c.name;
        ASSERT_EQ(inFlight->waitFor(1, platform::seconds(10)), std::vector<std::string>{"sendOK"}) << c.name;

        c.act(*same, *other);
        // Heard before the close or open returned: the callback thread delivers what it was
        // given before it ends.
        EXPECT_EQ(inFlight->events(), (std::vector<std::string>{"sendOK", c.event})) << c.name;
        EXPECT_FALSE(manager->exchangeTimerArmed()) << c.name;

        if (!manager->isConnected()) { ASSERT_EQ(open(*same), ReaderResultCode::kOpened) << c.name; }
        const auto& serving = c.carriedByTheOther ? other : same;
        serving->setHandler(std::make_shared<sim::EchoHandler>());
        auto next = std::make_shared<RecordingCallback>();
        ASSERT_EQ(manager->exchangeData(kClosedUnderCommand, 10000, next), ReaderResultCode::kTaken) << c.name;
        EXPECT_EQ(next->waitFor(2, platform::seconds(10)), (std::vector<std::string>{"sendOK", kClosedUnderEcho}))
            << c.name;
        EXPECT_EQ(inFlight->events().size(), 2u) << c.name;

        linktest::release(manager);
        radio->removeAllPeripherals();
    }
}
