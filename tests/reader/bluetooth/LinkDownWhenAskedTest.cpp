// test-labels: threads
// An exchange or a cancel asked while the reader is out of reach is taken at once; the link
// tries to reconnect on its own threads and, failing, tells the caller -4 (not connected,
// reconnecting failed) without writing the frame. A link lost after the command went out is
// still reported with the lost-link code 20. Either way the link stays open and carries the
// next exchange once the reader is back.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>

#include "platform/ble/VirtualRadio.h"
#include "reader/bluetooth/LinkFrame.h"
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

const Bytes kLinkDownCommand{0x00, 0xB4, 0x01, 0x02, 0x90, 0x00};

// A reader that takes commands and never answers them.
class LinkDownSilentHandler : public sim::DataFrameHandler {
public:
    void handleData(const Bytes&, const std::shared_ptr<sim::AnswerChannel>&) override {}
};

// The code of an "error:<code>:<text>" event; nothing for any other event.
std::optional<long long> linkDownErrorCode(const std::string& event) {
    if (event.rfind("error:", 0) != 0) return std::nullopt;
    return std::stoll(event.substr(6, event.find(':', 6) - 6));
}

class LinkDownWhenAskedTest : public linktest::LinkOverRadioTest {
protected:
    void SetUp() override {
        LinkOverRadioTest::SetUp();
        callback = std::make_shared<RecordingCallback>();
        reader = sim::EmulatedReader::create({});
        reader->setHandler(std::make_shared<LinkDownSilentHandler>());
        radio->addPeripheral(reader);
        manager = CountingManager::make(radio);
        ASSERT_EQ(manager->openDevice(reader->identifier().toString(), callback, pos::BluetoothManager::kMasterSlave),
                  ReaderResultCode::kOpened);
    }
    void takeReaderAway() {
        radio->removePeripheral(reader->identifier());
        ASSERT_TRUE(linktest::waitUntil([&] { return !manager->isConnected(); }, platform::seconds(5)));
    }
    // Takes the reader away right after the first command frame has been written.
    void takeReaderAwayOnceTheCommandIsWritten() {
        std::weak_ptr<CountingManager> weak = manager;
        auto radioRef = radio;
        auto id = reader->identifier();
        auto taken = std::make_shared<std::atomic<bool>>(false);
        manager->setAfterWrite([weak, radioRef, id, taken](const Bytes& frame) {
            auto self = weak.lock();
            if (self && pos::LinkFrame::typeOf(frame) == 'D' && !taken->exchange(true)) radioRef->removePeripheral(id);
        });
    }

    std::shared_ptr<sim::EmulatedReader> reader;
    std::shared_ptr<RecordingCallback> callback;
};

// What is asked, and whether the reader is already gone when it is. Each case has a link of its
// own: an answer of one case's last exchanges still on its way (a command the link reported
// failed may yet reach the reader, whose answer then comes later) must not reach the next case.
enum class Ask { Exchange, Cancel };
struct LinkDownCase {
    const char* name;
    Ask ask;
    bool goneBeforeAsking;
    long long code;
    char frame;
};

void PrintTo(const LinkDownCase& c, std::ostream* out) { *out << c.name; }

class LinkDownWhenAskedCaseTest : public LinkDownWhenAskedTest, public ::testing::WithParamInterface<LinkDownCase> {};

}  // namespace

// Each case ends with the reader back in range and an exchange that reaches it.
TEST_P(LinkDownWhenAskedCaseTest, ACallerAskingWhileTheReaderIsGoneHearsNotConnected) {
    const LinkDownCase& c = GetParam();
    const int writtenBefore = manager->writes(c.frame);
    if (c.goneBeforeAsking) {
        ASSERT_NO_FATAL_FAILURE(takeReaderAway());
    } else {
        takeReaderAwayOnceTheCommandIsWritten();
    }
    const size_t heard = callback->events().size();
    // A cancel reports to the callback the link was opened with, the one every exchange here uses.
    const int32_t taken = c.ask == Ask::Exchange ? manager->exchangeData(kLinkDownCommand, 10000, callback)
                                                 : manager->cancelExchange();
    EXPECT_EQ(taken, ReaderResultCode::kTaken);
    auto events = callback->waitFor(heard + 1, platform::seconds(20));
    ASSERT_GT(events.size(), heard);
    // A command that went out may have been acknowledged before the reader went.
    if (!c.goneBeforeAsking && events.back() == "sendOK") events = callback->waitFor(heard + 2, platform::seconds(20));
    EXPECT_EQ(linkDownErrorCode(events.back()), c.code) << events.back();
    EXPECT_TRUE(linktest::waitUntil([&] { return manager->commState() == pos::BluetoothManager::kOpen; },
                                    platform::seconds(5)));
    if (c.goneBeforeAsking) {
        EXPECT_EQ(manager->writes(c.frame), writtenBefore);
    }

    manager->setAfterWrite(nullptr);
    reader->setHandler(std::make_shared<sim::EchoHandler>());
    radio->addPeripheral(reader);
    // The send thread's few quick reconnect tries may all come before a loaded machine has
    // the reader advertising again; such an exchange fails (not connected, or the link lost
    // while it comes back) and is asked again.
    size_t before = callback->events().size();
    for (int attempt = 0; attempt < 20; ++attempt) {
        before = callback->events().size();
        ASSERT_EQ(manager->exchangeData(kLinkDownCommand, 10000, callback), ReaderResultCode::kTaken);
        events = callback->waitFor(before + 1, platform::seconds(20));
        ASSERT_GT(events.size(), before);
        if (!linkDownErrorCode(events[before])) break;
    }
    events = callback->waitFor(before + 2, platform::seconds(20));
    ASSERT_EQ(events.size(), before + 2) << events.back();
    EXPECT_EQ(events[before], "sendOK");
    EXPECT_EQ(events[before + 1], "receive:00B401029000");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDownWhenAskedCaseTest,
    ::testing::Values(LinkDownCase{"ExchangeWithTheReaderGone", Ask::Exchange, true, ReaderResultCode::kNotConnected, 'D'},
                      LinkDownCase{"CancelWithTheReaderGone", Ask::Cancel, true, ReaderResultCode::kNotConnected, 'C'},
                      LinkDownCase{"ExchangeWhoseReaderGoesOnceTheCommandIsOut", Ask::Exchange, false,
                                   ReaderResultCode::kLinkLost, 'D'}),
    [](const auto& info) { return std::string(info.param.name); });
