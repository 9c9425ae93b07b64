// test-labels: threads
// One log-in attempt with the reader already chosen, on a screen outside any window so that no
// text is laid out: the attempt's thread and the reader's and member system's callbacks change
// the panel only on the main queue, where this test reads it while the attempt runs.
#include <gtest/gtest.h>

#include "app/LoginView.h"
#include "app/RememberedCredentials.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "reader/command/ReaderManager.h"
#include "sim/member/MemberServer.h"
#include "sim/reader/EmulatedReader.h"
#include "ui/widgets/FocusColorTextField.h"

using namespace platform;

TEST(LoginAttemptThreadsTest, PanelChangesOnlyOnTheMainQueue) {
    // Real time: the reader's command time-outs must hold under ThreadSanitizer on a loaded
    // machine, and the attempt has no waits of its own to shorten.
    Clock::setTimeScale(1.0);
    pos::AppSettings settings;
    pos::EmbeddedPeers peers;
    pos::EmbeddedPeers::Choice choice;
    choice.paymentHost = false;
    std::string error;
    ASSERT_TRUE(peers.start(settings, choice, &error)) << error;
    auto url = URL::parse(settings.memberBaseURL);
    ASSERT_TRUE(url && url->port());
    pos::MemberSystemManager::sharedInstance()->setServiceAddress(url->host(), *url->port());
    pos::RememberedCredentials::standard().forget();
    auto global = pos::GlobleData::sharedInstance();
    global->setDeviceInfo(pos::RDeviceInfo(std::string("R8-EMU-0001"), peers.reader()->identifier().toString(), 1));
    global->setMemeberShipQuota(std::nullopt);

    auto screen = std::make_shared<pos::LoginView>();
    screen->view();
    screen->loginName()->setText("13800000001");
    screen->loginPass()->setText("123456");
    screen->loginBtnPressed();

    std::vector<std::string> texts;
    const bool ended = RunLoop::main()->runUntil(
        [&] {
            if (screen->isMessageShown() && (texts.empty() || texts.back() != screen->messageText())) {
                texts.push_back(screen->messageText());
            }
            return global->memeberShipQuota().has_value() && !screen->isMessageShown();
        },
        seconds(120));
    EXPECT_TRUE(ended);
    EXPECT_EQ(texts, (std::vector<std::string>{"连接终端", "获取终端信息", "登录会员系统"}));
    ASSERT_FALSE(peers.memberSystem()->received().empty());
    EXPECT_EQ(peers.memberSystem()->received().back().decrypted.at("password"), "123456");

    screen.reset();
    pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
    peers.stop();
    Clock::setTimeScale(1);
}
