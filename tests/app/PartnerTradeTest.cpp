// A partner's call carried through the running app against every embedded peer and the
// partner peer: the log-in screen logs in by itself, the main screen signs in, runs the trade
// the call asks for with the card on the reader, and sends the partner one signed answer.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/RememberedCredentials.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "reader/command/ReaderManager.h"
#include "sim/host/PaymentHost.h"
#include "sim/partner/PartnerApp.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/support/TestCards.h"
#include "ui/trade/SmsView.h"
#include "ui/widgets/DrawerController.h"

using namespace platform;
using pos::GlobleData;
using pos::MainView;
using sim::PartnerApp;

namespace {

constexpr double kTimeScale = 0.1;
// Logical seconds: 60 real seconds at the shortened scale.
constexpr double kWait = 60 / kTimeScale;

class PartnerTradeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Clock::setTimeScale(kTimeScale); }
    static void TearDownTestSuite() { Clock::setTimeScale(1); }

    void SetUp() override {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        std::string error;
        ASSERT_TRUE(peers.start(settings, &error)) << error;
        auto global = GlobleData::sharedInstance();
        global->setCallinParameter(std::nullopt);
        global->setHasLogin(false);
        global->setDeviceInfo(pos::RDeviceInfo(std::string("R8-EMU-0001"), peers.reader()->identifier().toString(), 1));
        ASSERT_TRUE(pos::RememberedCredentials::standard().remember("13800000001", "123456"));
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        partner.install();
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<pos::LoginView>(top()) != nullptr; }));
    }
    void TearDown() override {
        waitFor([&] { return !main || (!main->checkInTrade() && !main->partnerTrade() && !main->autoVOID()); });
        Application::shared().reset();
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        pos::RememberedCredentials::standard().forget();
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        peers.stop();
    }

    std::shared_ptr<ViewController> top() {
        auto navigation =
            std::dynamic_pointer_cast<NavigationController>(delegate->mainController()->centerViewController());
        return navigation ? navigation->topViewController() : nullptr;
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return RunLoop::main()->runUntil(predicate, seconds(kWait));
    }

    // Opens the call and plays the cardholder: once the trade runs, `card` acts on the reader;
    // the receipt text message is declined. Returns the one answer the partner got.
    std::optional<PartnerApp::Answer> run(const PartnerApp::Call& call, const std::function<void()>& card) {
        const size_t before = partner.answers().size();
        EXPECT_TRUE(partner.open(partner.callURL(call)));
        bool carded = false;
        const bool answered = waitFor([&] {
            main = std::dynamic_pointer_cast<MainView>(top()) ? std::dynamic_pointer_cast<MainView>(top()) : main;
            if (!carded && main && main->partnerTrade()) {
                carded = true;
                if (card) card();
            }
            auto sms = std::dynamic_pointer_cast<pos::SmsView>(top());
            if (sms && sms->appearance() == ViewController::Appearance::Appeared) {
                EXPECT_TRUE(UIDriver::tapText(pos::SmsView::kDeclineTitle));
            }
            return partner.answers().size() > before;
        });
        if (!answered) return std::nullopt;
        // No second answer follows.
        RunLoop::main()->runUntil([] { return false; }, seconds(1));
        const auto answers = partner.answers();
        EXPECT_EQ(answers.size(), before + 1);
        return answers[before];
    }

    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    PartnerApp partner;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::shared_ptr<MainView> main;
};

}  // namespace

TEST_F(PartnerTradeTest, ConsumeCallLogsInSignsInPaysAndAnswersTheSale) {
    pos::ControlStrip strip(peers);
    const auto answer = run({}, [&] { strip.presentStripe(); });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->signatureValid) << answer->url;
    const auto& values = answer->values;
    EXPECT_EQ(values.at("result"), "0");
    EXPECT_EQ(values.at("tradetype"), "901");
    EXPECT_EQ(values.at("amount"), "1234");
    EXPECT_EQ(values.at("appid"), "0000000001");
    EXPECT_EQ(values.at("orderid"), "ORDER-0001");
    EXPECT_EQ(values.at("arg"), "partner-arg");
    EXPECT_EQ(values.at("payPan"), "622202*********0128");
    EXPECT_FALSE(values.at("systemnum").empty());
    EXPECT_FALSE(values.at("tradenum").empty());
    EXPECT_EQ(peers.paymentHost()->journal().netDebit(sim::TestCards::normal().pan), 1234);

    // The sign-in carried the partner's origin; the call is answered and gone.
    const auto signIns = peers.paymentHost()->journal().messagesOfType(900, "in");
    ASSERT_EQ(signIns.size(), 1u);
    const auto global = GlobleData::sharedInstance();
    EXPECT_FALSE(global->callinParameter());
    EXPECT_FALSE(global->hasLogin()) << "a partner's call does not log the operator in";
    EXPECT_TRUE(global->isIDLE());
    ASSERT_TRUE(main);
    EXPECT_EQ(top(), main) << "the stack is back at its root";
}
