// Quitting while background work runs, in a child process ending as the program does (the
// peers stopped, then the exit order): it ends with its status and no crash, however far the
// work had gone.
#include <gtest/gtest.h>

#include <string>

#include "app/AppSettings.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/Timeout.h"
#include "sim/member/MemberServer.h"

namespace {

constexpr int kQuitStatus = 0;

class QuitWhileWorkRunsTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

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
// the member system holds back: the program quits while the request is out.
TEST_F(QuitWhileWorkRunsTest, QuittingDuringAMemberRequestEndsCleanly) {
    EXPECT_EXIT(
        {
            platform::Timeout::setRealTime(true);
            pos::EmbeddedPeers peers;
            pos::AppSettings settings;
            pos::EmbeddedPeers::Choice choice;
            choice.reader = false;
            choice.paymentHost = false;
            std::string error;
            if (!peers.start(settings, choice, &error)) ::_exit(3);
            peers.memberSystem()->setScript(sim::MemberServer::Script::Delay, 1);
            pos::MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", peers.memberSystem()->port());
            signIdentity();
            platform::Semaphore sent;
            platform::DispatchQueue::global()->async([&sent] {
                pos::MemberSystemManager::sharedInstance()->getBizInfo([](const std::string&, const auto&) {});
                sent.signal();
            });
            sent.wait();
            // The work still running as the program quits: a worker deep in a key's decoding.
            platform::DispatchQueue::global()->async([] {
                for (int i = 0; i < 50; ++i) {
                    pos::MemberSystemManager::sharedInstance()->getBizInfo([](const std::string&, const auto&) {});
                }
            });
            peers.stop();
            platform::ProcessExit::finish(kQuitStatus);
        },
        ::testing::ExitedWithCode(kQuitStatus), "");
}

}  // namespace
