// test-shards: 3
// Quitting while background work runs, in a child process that runs the app and quits it by
// each road out (the main loop asked to stop, as the window's close, Ctrl+Q and a signal do;
// the app's own exit), then ends as the program does (the peers stopped, then the exit order).
// However far the work had gone, the child ends with its status, the work ended before the exit
// handlers ran (none abandoned: nothing waits on a peer once the peers stop, and a quit that
// waited out the exit's bound would abandon it), a file being written at that moment is left
// whole and no partial file is left behind, nor one an earlier run left. No verdict reads the
// clock: a loaded machine stretches any end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppSettings.h"
#include "app/FirmwareUpdate.h"
#include "app/ServedPartnerCalls.h"
#include "app/SuggestionViewController.h"
#include "app/UpdateServerConfig.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/foundation/URL.h"
#include "platform/network/URLConnection.h"
#include "platform/ui/Application.h"
#include "reader/bluetooth/CommunicationManagerBase.h"
#include "reader/command/ReaderManager.h"
#include "sim/feedback/FeedbackService.h"
#include "sim/member/MemberServer.h"
#include "sim/partner/PartnerApp.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/update/UpdateServer.h"
#include "support/ServedCallFiles.h"
#include "tests/support/RealTimeWait.h"

namespace {

constexpr int kQuitStatus = 0;
constexpr int kQuitPeersDidNotStart = 3;
constexpr int kQuitWorkNeverHeld = 4;
// Long enough for a loaded machine to get a request to a peer.
const platform::Duration kHeldWithin = platform::seconds(30);
constexpr auto kReaderReachedWithin = std::chrono::seconds(60);
// What the child's exit handler says when the work had ended before it ran: an end that waited
// out the exit's bound abandons the work and runs no exit handler, so it never says it.
constexpr const char* kWorkEndedFirst = "quit: the work ended before the exit handlers";

void signIdentity() {
    auto global = pos::GlobleData::sharedInstance();
    global->setLogin_appcd("10000");
    global->setLogin_appver(std::string(pos::GlobleData::kAppVersion));
    global->setLogin_devicecd("HW0000000001");
    global->setLogin_username("13800000001");
    global->setLogin_password("123456");
    global->setLogin_sign("10000|" + std::string(pos::GlobleData::kAppVersion) + "|HW0000000001|13800000001");
}

// A member request (the key read and the fields encrypted on a worker, then sent) whose answer
// the member system holds back; the program quits while more requests are out, a worker deep
// in a key's decoding.
void startMemberRequests(pos::EmbeddedPeers& peers, const pos::AppSettings&) {
    peers.memberSystem()->setScript(sim::MemberServer::Script::Delay, 1);
    pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", peers.memberSystem()->port());
    signIdentity();
    platform::Semaphore sent;
    platform::DispatchQueue::global()->async([&sent] {
        pos::MemberSystemManager::sharedInstance()->getBizInfo([](const std::string&, const auto&) {});
        sent.signal();
    });
    sent.wait();
    platform::DispatchQueue::global()->async([] {
        for (int i = 0; i < 50; ++i) {
            pos::MemberSystemManager::sharedInstance()->getBizInfo([](const std::string&, const auto&) {});
        }
    });
}

bool updateServerHoldsThePackage(const sim::UpdateServer& server) {
    const auto url = platform::URL::parse(server.firmwareURL());
    if (!url) return false;
    const std::string& path = url->path();
    for (const auto& request : server.received()) {
        if (request.method == "GET" && request.path == path) return true;
    }
    return false;
}

// The reader firmware streaming from the update server into its temporary file: the server
// sends the first bytes and holds the rest.
void startFirmwareDownload(pos::EmbeddedPeers& peers, const pos::AppSettings& settings) {
    sim::UpdateServer& server = *peers.updateServer();
    server.setScript(sim::UpdateServer::Script::SlowBody);
    pos::FirmwareUpdate::Panel panel{[](const std::string&) {}, [] {}};
    auto update = std::make_shared<pos::FirmwareUpdate>(pos::UpdateServerConfig::fromSettings(settings), panel);
    if (!update->start(server.firmwareURL())) ::_exit(kQuitWorkNeverHeld);
    const bool held =
        platform::RunLoop::main()->runUntil([&] { return updateServerHoldsThePackage(server); }, kHeldWithin);
    if (!held || !update->isRunning()) ::_exit(kQuitWorkNeverHeld);
}

// The firmware download quit while its connection is being made (the handshake asks the main
// loop about the server's certificate, and the loop turns no more once the quit is asked).
void startFirmwareConnecting(pos::EmbeddedPeers& peers, const pos::AppSettings& settings) {
    sim::UpdateServer& server = *peers.updateServer();
    pos::FirmwareUpdate::Panel panel{[](const std::string&) {}, [] {}};
    auto update = std::make_shared<pos::FirmwareUpdate>(pos::UpdateServerConfig::fromSettings(settings), panel);
    if (!update->start(server.firmwareURL())) ::_exit(kQuitWorkNeverHeld);
    const bool fetching = platform::RunLoop::main()->runUntil(
        [&] { return std::filesystem::exists(pos::FirmwareUpdate::partialPath()); }, kHeldWithin);
    if (!fetching || !update->isRunning()) ::_exit(kQuitWorkNeverHeld);
}

// The reader's link open, as after the reader was chosen at log-in: its driver's tasks run.
void startReaderOpen(pos::EmbeddedPeers& peers, const pos::AppSettings&) {
    std::atomic<int> result{1};
    pos::ReaderManager::sharedInstance()->KLA_OpenDevice(
        peers.reader()->identifier().toString(), pos::CommunicationManagerBase::kChannelBluetooth, 0,
        [&] { result = 0; }, [&](int32_t code, const std::string&) { result = code; });
    if (!testsupport::runUntilReal([&] { return result != 1; }, kReaderReachedWithin) || result != 0)
        ::_exit(kQuitWorkNeverHeld);
}

std::filesystem::path servedCallFolder() { return platform::Paths::tmp() / "quit-served-calls"; }
// The calls' time, chosen by the parent, so that the child's calls and the parent's look-ups
// are the same calls.
std::filesystem::path callTimeFile() { return servedCallFolder() / "call-time"; }
constexpr int kPartnerCalls = 100;

std::string callTime() {
    const auto bytes = platform::readFileBytes(callTimeFile());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

pos::CallInParameter partnerCall(int n, const std::string& time) {
    pos::CallInParameter call;
    call.appid = "0000000001";
    call.tradetype = "901";
    call.amount = "100";
    call.orderid = "quit-" + std::to_string(n);
    call.currenttime = time;
    call.callback = "partner://answer?";
    return call;
}

// Partner calls kept in the served-call store one after another on a worker, each a durable
// write of its own: the program quits in the middle of them. Like the app, which takes no new
// call once it ends, the stream stops at the exit: the exit then waits only for the write in
// flight, however long each durable write takes on a loaded machine.
void startPartnerCallWrites(pos::EmbeddedPeers&, const pos::AppSettings&) {
    platform::Semaphore firstKept;
    const std::string time = callTime();
    if (time.empty()) ::_exit(kQuitWorkNeverHeld);
    platform::DispatchQueue::global()->async([&firstKept, time] {
        pos::ServedPartnerCalls served(servedCallFolder());
        for (int n = 0; n < kPartnerCalls && (n == 0 || !platform::ProcessExit::ending()); ++n) {
            if (served.take(partnerCall(n, time)) != pos::ServedPartnerCalls::Taking::taken)
                ::_exit(kQuitWorkNeverHeld);
            if (n == 0) firstKept.signal();
        }
    });
    firstKept.wait();
}

// After the quit the store opens whole: the first call (kept before the quit) is there, and
// every other is there or not, never unreadable; nothing was found damaged and kept aside.
void checkServedCallsWhole() {
    const std::string time = callTime();
    pos::ServedPartnerCalls served(servedCallFolder());
    const auto first = served.find(partnerCall(0, time));
    EXPECT_FALSE(first.unreadable);
    EXPECT_TRUE(first.served.has_value()) << "the call kept before the quit is lost";
    for (int n = 1; n < kPartnerCalls; n += 37) EXPECT_FALSE(served.find(partnerCall(n, time)).unreadable) << n;
    const auto count = pos::test::storedCallCount(servedCallFolder());
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(*count, 1);
    EXPECT_TRUE(pos::test::filesStartingWith(servedCallFolder(), std::string(pos::ServedPartnerCalls::kFileName) +
                                                                     pos::ServedCallFolder::kAsideMark)
                    .empty())
        << "the store was found damaged";
}

// The operator's feedback sent as the form sends it; the feedback service holds its answer.
void startFeedbackUpload(pos::EmbeddedPeers& peers, const pos::AppSettings& settings) {
    sim::FeedbackService& service = *peers.feedbackService();
    service.setScript(sim::FeedbackService::Script::Delay, platform::seconds(1));
    signIdentity();
    const std::string url = pos::SuggestionViewController::adviceURL(settings.feedbackServerURL, "quit test", "");
    auto connection =
        platform::URLConnection::create(platform::URLRequest(url), std::make_shared<platform::URLConnectionDelegate>());
    connection->scheduleInRunLoop(platform::RunLoop::main());
    connection->start();
    const bool held = platform::RunLoop::main()->runUntil([&] { return !service.received().empty(); }, kHeldWithin);
    if (!held) ::_exit(kQuitWorkNeverHeld);
}

void removeFirmwareFiles() {
    std::error_code ignored;
    std::filesystem::remove(pos::FirmwareUpdate::firmwarePath(), ignored);
    std::filesystem::remove(pos::FirmwareUpdate::partialPath(), ignored);
}

// A partial package as a run that ended mid-download left it.
void plantPartialPackage() {
    removeFirmwareFiles();
    std::error_code ignored;
    std::filesystem::create_directories(pos::FirmwareUpdate::partialPath().parent_path(), ignored);
    ASSERT_TRUE(platform::Paths::writePrivateFile(pos::FirmwareUpdate::partialPath(), "an earlier run's bytes"));
}

// A package is made known under its final name only once it is whole: none after a quit
// mid-way, and no partial one either (this run's or an earlier run's).
void checkNoFirmwareFiles() {
    EXPECT_FALSE(std::filesystem::exists(pos::FirmwareUpdate::firmwarePath())) << "a partial package was kept";
    EXPECT_FALSE(std::filesystem::exists(pos::FirmwareUpdate::partialPath())) << "a partial package was left";
    removeFirmwareFiles();
}

void resetServedCalls() {
    std::error_code ignored;
    std::filesystem::remove_all(servedCallFolder(), ignored);
    std::filesystem::create_directories(servedCallFolder(), ignored);
    ASSERT_TRUE(
        platform::Paths::writePrivateFile(callTimeFile(), sim::PartnerApp::timeText(platform::Clock::wallNow())));
}

struct WorkCase {
    const char* name;
    // Starts the work in the child, on the main loop, and returns once it is in flight.
    void (*startWork)(pos::EmbeddedPeers&, const pos::AppSettings&);
    void (*before)();  // in the parent, before the child runs
    void (*after)();   // in the parent, once the child has ended
    bool reader = false;
};

void resetServedCallsAndPlant() {
    resetServedCalls();
    plantPartialPackage();
}
void checkServedCallsAndFiles() {
    checkServedCallsWhole();
    checkNoFirmwareFiles();
}

const WorkCase kCases[] = {
    {"MemberRequest", startMemberRequests, plantPartialPackage, checkNoFirmwareFiles},
    {"FirmwareDownload", startFirmwareDownload, plantPartialPackage, checkNoFirmwareFiles},
    {"FirmwareConnecting", startFirmwareConnecting, plantPartialPackage, checkNoFirmwareFiles},
    {"PartnerCallWrite", startPartnerCallWrites, resetServedCallsAndPlant, checkServedCallsAndFiles},
    {"FeedbackUpload", startFeedbackUpload, plantPartialPackage, checkNoFirmwareFiles},
    {"ReaderOpen", startReaderOpen, plantPartialPackage, checkNoFirmwareFiles, true},
};

// A road out of the app, taken from a block on the main loop.
struct Road {
    const char* name;
    void (*quit)();
};

const Road kRoads[] = {
    // The window's close, Ctrl+Q and a signal (from its waiter thread) ask the main loop to stop.
    {"LoopStopped", [] { platform::DispatchQueue::main()->async([] { platform::Application::shared().stop(); }); }},
    // The app's own exit (更新: the app ends at once with status 0).
    {"AppExit", [] { platform::Application::shared().exit(kQuitStatus); }},
};

// Registered in the child: says so only when the exit order closed its gate with no work left,
// which an exit that did not wait for the work (or abandoned it) never shows.
void sayWhetherTheWorkEnded() {
    if (platform::ProcessExit::closed() && platform::ProcessExit::unfinishedWork().empty()) {
        std::fprintf(stderr, "%s\n", kWorkEndedFirst);
    }
}

[[noreturn]] void quitWhileWorkRuns(const Road& road, const WorkCase& work) {
    platform::Timeout::setRealTime(true);
    ::setenv("POS_HEADLESS", "1", 1);
    std::atexit(sayWhetherTheWorkEnded);
    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    pos::EmbeddedPeers::Choice choice;
    choice.reader = work.reader;
    choice.paymentHost = false;
    std::string error;
    if (!peers.start(settings, choice, &error)) ::_exit(kQuitPeersDidNotStart);
    platform::DispatchQueue::main()->async([&] {
        work.startWork(peers, settings);
        road.quit();
    });
    const int status = platform::Application::shared().run(std::make_shared<pos::AppDelegate>(settings));
    peers.stop();
    platform::ProcessExit::finish(status);
}

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }
void PrintTo(const WorkCase& work, std::ostream* out) { *out << work.name; }

class QuitWhileWorkRunsTest : public ::testing::TestWithParam<std::tuple<Road, WorkCase>> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(QuitWhileWorkRunsTest, QuittingEndsPromptlyAndLeavesFilesWhole) {
    const auto& [road, work] = GetParam();
    work.before();
    EXPECT_EXIT(quitWhileWorkRuns(road, work), ::testing::ExitedWithCode(kQuitStatus), kWorkEndedFirst);
    work.after();
}

INSTANTIATE_TEST_SUITE_P(EachRoadAndWork, QuitWhileWorkRunsTest,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace

namespace {

// A member system and a feedback service elsewhere that hold every request of the kind the
// test makes (a page of trade records; feedback) and are never stopped: the other parties of
// a program that quits stay as slow as they were.
[[noreturn]] void quitWhileOutsidePeersHold() {
    platform::Timeout::setRealTime(true);
    ::setenv("POS_HEADLESS", "1", 1);
    std::atexit(sayWhetherTheWorkEnded);
    sim::MemberServer::Options memberOptions;
    memberOptions.port = 0;
    // Made on the heap and never ended: they outlive the program's end as outside parties do.
    auto* member = new sim::MemberServer(memberOptions);
    member->setScript(sim::MemberServer::Script::HoldPages);
    auto* feedback = new sim::FeedbackService();
    feedback->setScript(sim::FeedbackService::Script::Delay, platform::seconds(600));
    if (!member->start() || !feedback->start()) ::_exit(kQuitPeersDidNotStart);
    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    pos::EmbeddedPeers::Choice choice;
    choice.reader = false;
    choice.paymentHost = false;
    std::string error;
    if (!peers.start(settings, choice, &error)) ::_exit(kQuitPeersDidNotStart);
    signIdentity();
    platform::DispatchQueue::main()->async([&] {
        // Pointed at the slow member system once the launch has set the one of the settings.
        pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", member->port());
        pos::MemberSystemManager::sharedInstance()->getTrads(1, 10, "20260101", "20261231",
                                                             [](const std::string&, const auto&) {});
        const std::string url = pos::SuggestionViewController::adviceURL(feedback->baseURL(), "quit test", "");
        auto connection = platform::URLConnection::create(platform::URLRequest(url),
                                                          std::make_shared<platform::URLConnectionDelegate>());
        connection->scheduleInRunLoop(platform::RunLoop::main());
        connection->start();
        const bool held = platform::RunLoop::main()->runUntil(
            [&] { return member->heldPages() > 0 && !feedback->received().empty(); }, kHeldWithin);
        if (!held) ::_exit(kQuitWorkNeverHeld);
        platform::Application::shared().stop();  // the window's close, Ctrl+Q and a signal
    });
    const int status = platform::Application::shared().run(std::make_shared<pos::AppDelegate>(settings));
    peers.stop();
    platform::ProcessExit::finish(status);
}

// Requests to other parties that the app no longer needs once it is closed (its records, its
// feedback) end with it: the exit does not wait for their answers.
TEST(QuitWhileOutsidePeersHoldTest, TheQuitDoesNotWaitForTheirAnswers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit that waited for their answers would wait out its bound and abandon the requests.
    EXPECT_EXIT(quitWhileOutsidePeersHold(), ::testing::ExitedWithCode(kQuitStatus), kWorkEndedFirst);
}

}  // namespace
