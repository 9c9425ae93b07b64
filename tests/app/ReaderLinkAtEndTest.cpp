// The application's end closes the reader's link: in a child process that launches the app,
// reaches the embedded reader over Bluetooth and terminates, no work of the link is left
// running, so the program's end settles and its exit handlers can run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "apps/pos/EmbeddedPeers.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/Timeout.h"
#include "platform/ui/Application.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/command/ReaderManager.h"
#include "sim/reader/EmulatedReader.h"
#include "tests/support/RealTimeWait.h"

namespace {

constexpr int kLinkWorkEnded = 0;
constexpr int kLinkWorkRunning = 2;
constexpr int kPeersDidNotStart = 3;
constexpr int kReaderNeverReached = 4;
constexpr int kNotLaunched = 5;
// Long enough for a loaded machine to find and open the reader.
constexpr auto kReachedWithin = std::chrono::seconds(60);
// Long enough for the app's own start-up work to end on a loaded machine; the link's tasks,
// left running, would never end.
constexpr double kEndBoundSeconds = 10;

// The reader found by a search: the driver runs, no link is open.
bool searchReader(pos::EmbeddedPeers&) {
    std::atomic<bool> complete{false};
    const bool started = pos::ReaderManager::sharedInstance()->KLA_SearchDevice(
        1000, [](const pos::RDeviceInfo&) {}, [&](const std::vector<pos::RDeviceInfo>&) { complete = true; });
    return started && testsupport::runUntilReal([&] { return complete.load(); }, kReachedWithin);
}

// The reader's link open, as after the reader was chosen at log-in.
bool openReader(pos::EmbeddedPeers& peers) {
    std::atomic<int> result{1};
    pos::ReaderManager::sharedInstance()->KLA_OpenDevice(
        peers.reader()->identifier().toString(), pos::CommunicationManagerBase::kChannelBluetooth, 0,
        [&] { result = 0; }, [&](int32_t code, const std::string&) { result = code; });
    return testsupport::runUntilReal([&] { return result != 1; }, kReachedWithin) && result == 0;
}

// Only the reader among the peers: nothing else of the app keeps work running.
pos::EmbeddedPeers::Choice readerOnly() {
    pos::EmbeddedPeers::Choice choice;
    choice.paymentHost = choice.memberSystem = choice.updateServer = choice.feedbackService = false;
    return choice;
}

struct ReaderUse {
    const char* name;
    bool (*reach)(pos::EmbeddedPeers&);
};

void PrintTo(const ReaderUse& use, std::ostream* out) { *out << use.name; }

const ReaderUse kUses[] = {
    {"Searched", searchReader},
    {"Opened", openReader},
};

class ReaderLinkAtEndTest : public ::testing::TestWithParam<ReaderUse> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(ReaderLinkAtEndTest, TerminationEndsTheLinksWork) {
    const ReaderUse& use = GetParam();
    EXPECT_EXIT(
        {
            platform::Timeout::setRealTime(true);
            pos::EmbeddedPeers peers;
            pos::AppSettings settings;
            std::string error;
            if (!peers.start(settings, readerOnly(), &error)) ::_exit(kPeersDidNotStart);
            auto& application = platform::Application::shared();
            application.setDelegate(std::make_shared<pos::AppDelegate>(settings));
            if (!application.launch()) ::_exit(kNotLaunched);
            if (!use.reach(peers)) ::_exit(kReaderNeverReached);
            application.terminate();
            peers.stop();
            const bool settled = platform::ProcessExit::settle(platform::seconds(kEndBoundSeconds));
            ::_exit(settled ? kLinkWorkEnded : kLinkWorkRunning);
        },
        ::testing::ExitedWithCode(kLinkWorkEnded), "");
}

INSTANTIATE_TEST_SUITE_P(EachReaderUse, ReaderLinkAtEndTest, ::testing::ValuesIn(kUses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
