// test-shards: 5
// A partner's call carried through the running app against every embedded peer and the
// partner peer: the log-in screen logs in by itself, the main screen signs in, runs the trade
// the call asks for with the card on the reader, and sends the partner one signed answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/OfflineRecordUpload.h"
#include "app/PartnerCallIn.h"
#include "app/PartnerCallInAnswer.h"
#include "app/RememberedCredentials.h"
#include "app/ServedPartnerCalls.h"
#include "app/XRMenuViewController.h"
#include "apps/pos/ControlStrip.h"
#include "apps/pos/EmbeddedPeers.h"
#include "core/GlobleData.h"
#include "core/TradeError.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "reader/command/ReaderManager.h"
#include "sim/host/PaymentHost.h"
#include "sim/member/MemberServer.h"
#include "sim/partner/PartnerApp.h"
#include "sim/reader/CommandFault.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/support/TestCards.h"
#include "support/ServedCallFiles.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/QPbocRecordCount.h"
#include "trade/services/RepaymentTrade.h"
#include "ui/trade/NumberKey.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"
#include "ui/trade/TradeLaunch.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/FocusColorTextField.h"
#include "ui/widgets/SideMenuViewController.h"

using namespace platform;
using pos::GlobleData;
using pos::MainView;
using sim::PartnerApp;

namespace {

// Real time: the reader's command time-outs must hold when the machine is loaded (at a
// shortened scale an automatic log-in under load timed out and the call stayed unanswered).
constexpr double kPartnerTradeTimeScale = 1;
constexpr double kPartnerTradeWait = 60;
// The wait for a person a call gets in the tests that let it pass.
constexpr double kPartnerTradePersonWait = 1;
constexpr const char* kPartnerTradeReaderFirmware = "V01.02.1023";
constexpr const char* kPartnerTradeFirmwareQuestion =
    "终端固件已升级,确定是否升级终端固件？执行更新操作时，确保设备端电量充足";

class PartnerTradeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Clock::setTimeScale(kPartnerTradeTimeScale); }
    static void TearDownTestSuite() { Clock::setTimeScale(1); }

    void SetUp() override {
        pos::ReaderManager::sharedInstance()->KLA_CloseDevice();
        std::string error;
        ASSERT_TRUE(peers.start(settings, &error)) << error;
        pos::test::removeServedCalls(Paths::documents());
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
        return RunLoop::main()->runUntil(predicate, seconds(kPartnerTradeWait));
    }

    // Opens the call and plays the cardholder: once the trade runs, `card` acts on the reader;
    // the receipt text message is declined. Returns the one answer the partner got.
    std::optional<PartnerApp::Answer> run(const PartnerApp::Call& call, const std::function<void()>& card) {
        const size_t before = partner.answers().size();
        const size_t signInsBefore = peers.paymentHost()->journal().messagesOfType(900, "in").size();
        // Each call of a test is a new one: the app answers a call it served before without a trade.
        PartnerApp::Call fresh = call;
        fresh.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
        lastURL = partner.callURL(fresh);
        EXPECT_TRUE(partner.open(lastURL));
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
        EXPECT_EQ(peers.paymentHost()->journal().messagesOfType(900, "in").size(), signInsBefore + 1)
            << "one log-in and one sign-in per call";
        return answers[before];
    }

    // Opens a call made a second after the last one; true once the partner has one more answer.
    bool openCall(PartnerApp::Call call, double wait = kPartnerTradeWait) {
        const size_t before = partner.answers().size();
        call.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
        lastURL = partner.callURL(call);
        EXPECT_TRUE(partner.open(lastURL));
        return RunLoop::main()->runUntil([&] { return partner.answers().size() > before; }, seconds(wait));
    }
    // Taps the keypad's key for `key` on the main screen.
    void tapKey(const std::string& key) {
        ASSERT_TRUE(main && main->payVC());
        for (const auto& button : main->payVC()->numBtns()) {
            if (pos::NumberKey::keyForTag(button->tag()) == key) {
                ASSERT_TRUE(UIDriver::tap(button));
                return;
            }
        }
        ADD_FAILURE() << "no key " << key;
    }
    // The operator's own sign-in has ended on the result screen: no call's trade followed it.
    bool operatorsSignInShown() {
        auto result = std::dynamic_pointer_cast<pos::ResultView>(top());
        return result && result->tradeResult().transactionType == 900;
    }
    // The log-out menu of a main screen.
    static std::shared_ptr<pos::XRMenuViewController> menuOf(const MainView& screen) {
        auto side = std::dynamic_pointer_cast<pos::SideMenuViewController>(screen.bizVC());
        return side ? std::dynamic_pointer_cast<pos::XRMenuViewController>(side->menuViewController()) : nullptr;
    }
    static bool anyLineHas(const std::string& text) {
        const auto lines = UIDriver::visibleTextLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.find(text) != std::string::npos; });
    }

    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    PartnerApp partner;
    std::shared_ptr<pos::AppDelegate> delegate;
    std::shared_ptr<MainView> main;
    int calls = 0;
    // Calls are a second apart from here, so that no two are one.
    const std::chrono::system_clock::time_point firstCallAt = platform::Clock::wallNow();
    std::string lastURL;
};

}  // namespace

TEST_F(PartnerTradeTest, ConsumeCallLogsInSignsInPaysAndAnswersTheSale) {
    pos::ControlStrip strip(peers);
    const auto answer = run({}, [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    });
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

// A partner that lost the answer opens the same call again, before and after the app starts
// again: it gets the first answer back and the card is charged once.
TEST_F(PartnerTradeTest, SaleCallOpenedAgainGetsTheFirstAnswerAndNoSecondTrade) {
    pos::ControlStrip strip(peers);
    const auto first = run({}, [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    });
    ASSERT_TRUE(first);
    ASSERT_EQ(first->values.at("result"), "0");
    const auto& journal = peers.paymentHost()->journal();
    const std::string pan = sim::TestCards::normal().pan;
    const size_t salesBefore = journal.messagesOfType(901, "in").size();
    auto openAgain = [&] {
        const size_t before = partner.answers().size();
        EXPECT_TRUE(partner.open(lastURL));
        EXPECT_TRUE(waitFor([&] { return partner.answers().size() > before; }));
        RunLoop::main()->runUntil([] { return false; }, seconds(1));
        EXPECT_EQ(partner.answers().size(), before + 1);
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter()) << "the call is taken again";
        return partner.answers().back();
    };
    EXPECT_EQ(openAgain().url, first->url);

    Application::shared().reset();
    main.reset();
    partner.install();
    delegate = std::make_shared<pos::AppDelegate>(settings);
    Application::shared().setDelegate(delegate);
    ASSERT_TRUE(Application::shared().launch());
    EXPECT_EQ(openAgain().url, first->url);
    EXPECT_EQ(journal.messagesOfType(901, "in").size(), salesBefore);
    EXPECT_EQ(journal.netDebit(pan), 1234);
}

// Once the call is answered and the app lets go of its windows and delegate, nothing else
// holds the main screen or the sale it ran: the trade's closures hold the screen only weakly,
// and a finished trade must not keep itself alive (its print completion holding it did once).
// The trade may wait out its position time-out before it goes.
TEST_F(PartnerTradeTest, MainScreenAndItsSaleAreFreedOnceTheAppLetsGo) {
    pos::ControlStrip strip(peers);
    std::weak_ptr<pos::AbstractTrade> sale;
    ASSERT_TRUE(run({}, [&] {
        sale = main->partnerTrade();
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    }));
    ASSERT_TRUE(main);
    const std::weak_ptr<MainView> screen = main;
    main.reset();
    Application::shared().reset();
    delegate.reset();
    EXPECT_TRUE(waitFor([&] { return screen.expired(); })) << screen.use_count() << " holders of the screen left";
    EXPECT_TRUE(waitFor([&] { return sale.expired(); })) << sale.use_count() << " holders of the sale left";
}

// Each call runs in the same app, one after another; a void and a refund take the trade and
// reference numbers of a sale the partner made just before.
TEST_F(PartnerTradeTest, EachTradeTypeAndEndingGetsItsAnswer) {
    pos::ControlStrip strip(peers);
    auto stripe = [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    };
    auto host = peers.paymentHost();
    const std::string pan = sim::TestCards::normal().pan;
    auto sale = [&]() -> PartnerApp::Call {
        const auto answer = run({}, stripe);
        EXPECT_TRUE(answer && answer->values.at("result") == "0");
        PartnerApp::Call call;
        if (answer) {
            call.tradenum = answer->values.at("tradenum");
            call.systemnum = answer->values.at("systemnum");
        }
        return call;
    };
    struct Case {
        const char* name;
        std::function<PartnerApp::Call()> prepare;
        std::function<void()> card;
        std::string result;
        std::string tradetype;    // checked on a success answer
        std::string description;  // checked when not empty
        int64_t debitChange;
    };
    const Case cases[] = {
        {"balance",
         [] {
             PartnerApp::Call call;
             call.tradetype = "905";
             call.amount.reset();
             return call;
         },
         stripe, "0", "905", "", 0},
        {"void of the sale just made",
         [&] {
             auto call = sale();
             call.tradetype = "902";
             return call;
         },
         stripe, "0", "902", "", -1234},
        {"refund of the sale just made",
         [&] {
             auto call = sale();
             call.tradetype = "903";
             return call;
         },
         stripe, "0", "903", "", -1234},
        {"cancelled on the reader's PIN pad", [] { return PartnerApp::Call{}; },
         [&] {
             peers.readerHandler()->presentCard(sim::ReaderCard::stripe());
             peers.readerHandler()->cancelPinOnReader();
         },
         "3", "", MainView::kCancelText, 0},
        {"sale answer lost, then reversed",
         [&] {
             host->tradeService().addFault(901, sim::MessageFault::Close);
             return PartnerApp::Call{};
         },
         stripe, "2", "", MainView::kUnclearText, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto call = c.prepare();
        const int64_t debitBefore = host->journal().netDebit(pan);
        const size_t reversalsBefore = host->journal().messagesOfType(904, "in").size();
        const auto answer = run(call, c.card);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->signatureValid);
        const auto& values = answer->values;
        EXPECT_EQ(values.at("result"), c.result) << values.at("resultdesc");
        EXPECT_EQ(values.at("arg"), "partner-arg");
        if (!c.tradetype.empty()) {
            EXPECT_EQ(values.at("tradetype"), c.tradetype);
        }
        if (!c.description.empty()) {
            EXPECT_EQ(values.at("resultdesc"), c.description);
        }
        EXPECT_EQ(host->journal().netDebit(pan) - debitBefore, c.debitChange);
        const size_t reversals = host->journal().messagesOfType(904, "in").size() - reversalsBefore;
        EXPECT_EQ(reversals > 0, c.result == "2") << reversals << " reversals";
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
        EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
        // A balance answers with the amount the host reports, in cents.
        if (c.tradetype == "905") {
            EXPECT_EQ(values.at("amount"), std::to_string(sim::TestCards::normal().openingBalance - debitBefore));
        }
    }
}

// A remembered password the member system refuses: the call's own log-in fails, and the
// partner hears why at once; the next call is taken (and fails the same way), not refused as
// busy. The operator's own log-in afterwards runs no partner trade: a card presented with its
// PIN is charged nothing, and the partner hears nothing more.
TEST_F(PartnerTradeTest, CallWhoseLogInFailsIsAnsweredAtOnceAndNeverRunsLater) {
    ASSERT_TRUE(pos::RememberedCredentials::standard().remember("13800000001", "654321"));
    const auto& journal = peers.paymentHost()->journal();
    const std::string pan = sim::TestCards::normal().pan;
    PartnerApp::Call sale;
    sale.amount = "900";
    for (const char* attempt : {"first call", "next call"}) {
        SCOPED_TRACE(attempt);
        // The refused log-in forgets the reader: the next call's log-in asks for it again.
        const bool chooseReader = partner.answers().size() > 0;
        if (!chooseReader) {
            ASSERT_TRUE(openCall(sale, 20)) << "the call is never answered";
        } else {
            const size_t before = partner.answers().size();
            sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
            ASSERT_TRUE(partner.open(partner.callURL(sale)));
            ASSERT_TRUE(waitFor([] { return UIDriver::isTextVisible("R8-EMU-0001"); }));
            ASSERT_TRUE(UIDriver::tapText("R8-EMU-0001"));
            ASSERT_TRUE(RunLoop::main()->runUntil([&] { return partner.answers().size() > before; }, seconds(20)))
                << "the call is never answered";
        }
        const auto answer = partner.answers().back();
        EXPECT_TRUE(answer.signatureValid);
        EXPECT_EQ(answer.values.at("result"), "1");
        EXPECT_EQ(answer.values.at("resultdesc"), "密码错误!");
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
        ASSERT_TRUE(waitFor([] { return UIDriver::pressAlertButton("好"); }));
    }
    const size_t answers = partner.answers().size();

    auto login = std::dynamic_pointer_cast<pos::LoginView>(top());
    ASSERT_TRUE(login);
    ASSERT_TRUE(waitFor([] { return !UIDriver::isTextVisible("密码错误!"); }));
    login->loginPass()->setText("123456");
    // The refusal and the busy overlay before it cover the button until their fades end.
    ASSERT_TRUE(waitFor([] {
        auto button = UIDriver::findByTag(pos::LoginView::kLoginButtonTag);
        return button && DesktopWindow::touchPointOf(*button).has_value();
    }));
    ASSERT_TRUE(UIDriver::tap(UIDriver::findByTag(pos::LoginView::kLoginButtonTag)));
    ASSERT_TRUE(waitFor([&] { return login->poplistview() && UIDriver::isTextVisible("R8-EMU-0001"); }));
    ASSERT_TRUE(UIDriver::tapText("R8-EMU-0001"));
    ASSERT_TRUE(waitFor([&] {
        auto result = std::dynamic_pointer_cast<pos::ResultView>(top());
        return result && result->tradeResult().transactionType == 900;
    })) << top()->className()
        << ": " << testing::PrintToString(UIDriver::visibleTextLines());
    EXPECT_TRUE(GlobleData::sharedInstance()->hasLogin()) << "the operator's own sign-in";
    pos::ControlStrip strip(peers);
    strip.presentStripe();
    peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    RunLoop::main()->runUntil([] { return false; }, seconds(2));
    EXPECT_EQ(journal.messagesOfType(901, "in").size(), 0u) << "a sale ran";
    EXPECT_EQ(journal.netDebit(pan), 0);
    EXPECT_EQ(partner.answers().size(), answers);
}

// The sign-in under a call fails (the host closes the connection, or declines): the partner
// hears "1", and the main screen is free: the overlay gone, back at its root, the operator
// logged out, the keypad taking taps; the next call runs its sale.
TEST_F(PartnerTradeTest, CallWhoseSignInFailsIsAnsweredAndLeavesTheKeypadFree) {
    auto host = peers.paymentHost();
    const std::string pan = sim::TestCards::normal().pan;
    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"host closes", [&] { host->tradeService().addFault(900, sim::MessageFault::Close); }},
        {"host declines", [&] { host->tradeService().setSignInScript(sim::SignInScript::Decline); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobleData::sharedInstance()->setHasLogin(true);
        c.spoil();
        ASSERT_TRUE(openCall({}));
        host->tradeService().setSignInScript(sim::SignInScript::Normal);
        EXPECT_EQ(partner.answers().back().values.at("result"), "1");
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
        main = std::dynamic_pointer_cast<MainView>(top());
        ASSERT_TRUE(main) << top()->className();
        EXPECT_TRUE(waitFor([&] { return main->messageView()->isHidden(); })) << main->messageLabel()->text();
        RunLoop::main()->runUntil([] { return false; }, seconds(0.5));
        EXPECT_TRUE(main->messageView()->isHidden()) << "shown again: " << main->messageLabel()->text();
        auto navigation = main->navigationController();
        ASSERT_TRUE(navigation);
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_FALSE(GlobleData::sharedInstance()->hasLogin());
        EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
        tapKey("5");
        EXPECT_EQ(main->payVC()->num(), "0.05") << "the tap did not reach the keypad";
        tapKey(pos::NumberKey::kClear);
    }
    pos::ControlStrip strip(peers);
    const int64_t before = host->journal().netDebit(pan);
    const auto answer = run({}, [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->values.at("result"), "0");
    EXPECT_EQ(host->journal().netDebit(pan) - before, 1234);
}

// The host accepts the sign-in under a call, but the reader refuses one CA key of the EMV
// parameter download: the sign-in does not count, so the call's sale is never started, the
// partner hears why and the screen is left free. The next call's sign-in downloads again,
// whole, and its sale runs.
TEST_F(PartnerTradeTest, CallWhoseSignInLeavesTheReaderHalfLoadedRunsNoSale) {
    const auto& journal = peers.paymentHost()->journal();
    const auto reader = peers.readerHandler();
    reader->addFault(sim::CommandFault::Refusal, sim::CommandTarget::caKeyStore(1));
    PartnerApp::Call sale;
    sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
    ASSERT_TRUE(partner.open(partner.callURL(sale)));
    ASSERT_TRUE(RunLoop::main()->runUntil(
        [&] {
            main = std::dynamic_pointer_cast<MainView>(top()) ? std::dynamic_pointer_cast<MainView>(top()) : main;
            return !partner.answers().empty() || (main && main->partnerTrade());
        },
        seconds(30)))
        << "neither an answer nor the call's sale within 30 s";
    ASSERT_TRUE(main) << "answered before the main screen: " << top()->className();
    ASSERT_FALSE(main->partnerTrade()) << "the call's sale started";
    ASSERT_FALSE(reader->commandsOf(0x81, 0x02).empty()) << "the sign-in stored no CA key";
    const auto answer = partner.answers().back();
    EXPECT_TRUE(answer.signatureValid);
    EXPECT_EQ(answer.values.at("result"), "1");
    EXPECT_EQ(answer.values.at("resultdesc"),
              pos::TradeError::getTradeErrorDesc(pos::CheckInTrade::kCodeReaderRefused) + "\n" +
                  pos::TradeError::getTradeErrorDesc("<6985>"));
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_TRUE(reader->commandsOf(0x01, 0x01).empty()) << "the reader asked for a card";
    EXPECT_EQ(journal.messagesOfType(901, "in").size(), 0u) << "the host heard of a sale";
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return main->messageView()->isHidden(); }, seconds(10)))
        << "the overlay still shows " << main->messageLabel()->text();
    EXPECT_EQ(top(), main);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());

    const size_t pages = journal.messagesOfType(906, "in").size();
    pos::ControlStrip strip(peers);
    const auto next = run({}, [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->values.at("result"), "0");
    EXPECT_GT(journal.messagesOfType(906, "in").size(), pages) << "the next sign-in did not download again";
    EXPECT_EQ(journal.netDebit(sim::TestCards::normal().pan), 1234);
}

// While the call's sale waits for the card, the screen shows the call's amount, on the overlay
// and on the keypad behind it, never the keypad's empty amount; once answered the keypad shows
// the operator's own amount again.
TEST_F(PartnerTradeTest, CallsSaleWaitingForTheCardShowsTheCallsAmount) {
    PartnerApp::Call sale;
    sale.amount = "900";
    sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
    ASSERT_TRUE(partner.open(partner.callURL(sale)));
    ASSERT_TRUE(waitFor([&] {
        main = std::dynamic_pointer_cast<MainView>(top()) ? std::dynamic_pointer_cast<MainView>(top()) : main;
        return main && main->partnerTrade() && !main->messageView()->isHidden() &&
               main->messageLabel()->text().starts_with("请刷");
    }));
    EXPECT_NE(main->messageLabel()->text().find("￥ 9.00"), std::string::npos) << main->messageLabel()->text();
    EXPECT_TRUE(anyLineHas("￥ 9.00"));
    EXPECT_FALSE(anyLineHas("￥ 0.00"));
    pos::ControlStrip strip(peers);
    strip.presentStripe();
    peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    ASSERT_TRUE(waitFor([&] {
        auto sms = std::dynamic_pointer_cast<pos::SmsView>(top());
        if (sms && sms->appearance() == ViewController::Appearance::Appeared)
            UIDriver::tapText(pos::SmsView::kDeclineTitle);
        return !partner.answers().empty();
    }));
    EXPECT_EQ(partner.answers().back().values.at("result"), "0");
    EXPECT_EQ(peers.paymentHost()->journal().netDebit(sim::TestCards::normal().pan), 900);
    EXPECT_EQ(main->payVC()->sumLabel()->text().find("￥ 9.00"), std::string::npos);
    EXPECT_NE(main->payVC()->sumLabel()->text().find("￥ 0.00"), std::string::npos);
}

// The call goes stale while its sign-in runs (its end time passes, or its wait for a person
// ends, as when the operator logs in during its last second): the sale is never started, the
// partner hears why, and the main screen is left free, to the operator logged in by that
// sign-in, as after a log-in of the operator's own.
TEST_F(PartnerTradeTest, CallThatGoesStaleDuringItsSignInIsNotStarted) {
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
        const char* reason;
    } cases[] = {
        {"end time passes", [] { Clock::setWallOffset(std::chrono::minutes(20)); }, [] { Clock::setWallOffset({}); },
         pos::PartnerCallIn::kExpired},
        {"wait for a person ends", [&] { delegate->setCallWaitBound(Duration::zero()); },
         [&] { delegate->setCallWaitBound(pos::PartnerCallIn::kOperatorWait); }, pos::PartnerCallIn::kOperatorAbsent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobleData::sharedInstance()->setHasLogin(false);
        const size_t before = partner.answers().size();
        PartnerApp::Call sale;
        sale.endtime = PartnerApp::timeText(Clock::wallNow() + std::chrono::minutes(10));
        sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
        ASSERT_TRUE(partner.open(partner.callURL(sale)));
        ASSERT_TRUE(waitFor([&] {
            main = std::dynamic_pointer_cast<MainView>(top());
            return main && main->checkInTrade();
        }));
        c.spoil();
        const bool answered = waitFor([&] { return partner.answers().size() > before; });
        c.mend();
        ASSERT_TRUE(answered);
        EXPECT_EQ(partner.answers().back().values.at("result"), "1");
        EXPECT_EQ(partner.answers().back().values.at("resultdesc"), c.reason);
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
        RunLoop::main()->runUntil([] { return false; }, seconds(1));
        EXPECT_FALSE(main->partnerTrade()) << "the sale started";
        EXPECT_EQ(peers.paymentHost()->journal().messagesOfType(901, "in").size(), 0u);
        EXPECT_TRUE(main->messageView()->isHidden());
        EXPECT_EQ(top(), main);
        EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE());
        EXPECT_TRUE(GlobleData::sharedInstance()->hasLogin()) << "the background upload stays off";
    }
}

// A call that waits for a person who does not come (log-in fields a log-out left empty, the
// optional reader update its log-in is offered) is answered when its wait ends, and not before;
// what the operator does later is the operator's own: the log-in and sign-in start no sale.
TEST_F(PartnerTradeTest, CallWaitingForAPersonIsAnsweredWhenItsWaitEndsAndNeverRunsLater) {
    const auto& journal = peers.paymentHost()->journal();
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* prompt;
        std::function<void(pos::LoginView&)> operatorComes;
    } cases[] = {
        {"log-in fields a log-out left empty",
         [] { ASSERT_TRUE(pos::RememberedCredentials::standard().remember("", "")); }, "请输入用户名!",
         [](pos::LoginView& login) {
             ASSERT_TRUE(UIDriver::pressAlertButton("好"));
             login.loginName()->setText("13800000001");
             login.loginPass()->setText("123456");
             ASSERT_TRUE(UIDriver::tap(UIDriver::findByTag(pos::LoginView::kLoginButtonTag)));
         }},
        {"optional reader update offered",
         [&] {
             peers.memberSystem()->setHardwareVersionAnswer(kPartnerTradeReaderFirmware, "1003",
                                                            "https://127.0.0.1:9/firmware.bin");
         },
         kPartnerTradeFirmwareQuestion, [](pos::LoginView&) { ASSERT_TRUE(UIDriver::pressAlertButton("取消")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        delegate->setCallWaitBound(seconds(kPartnerTradePersonWait));
        const size_t before = partner.answers().size();
        PartnerApp::Call sale;
        sale.amount = "900";
        sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
        const TimePoint opened = Clock::now();
        ASSERT_TRUE(partner.open(partner.callURL(sale)));
        ASSERT_TRUE(waitFor([&] { return UIDriver::isTextVisible(c.prompt); })) << "the call never waits at its prompt";
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return partner.answers().size() > before; }, seconds(20)))
            << "the call is never answered";
        EXPECT_GE(Clock::now() - opened, seconds(kPartnerTradePersonWait)) << "answered before its wait ended";
        const auto answer = partner.answers().back();
        EXPECT_TRUE(answer.signatureValid);
        EXPECT_EQ(answer.values.at("result"), "1");
        EXPECT_EQ(answer.values.at("resultdesc"), pos::PartnerCallIn::kOperatorAbsent);
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter()) << "the app is not free";

        auto login = std::dynamic_pointer_cast<pos::LoginView>(top());
        ASSERT_TRUE(login) << top()->className();
        c.operatorComes(*login);
        ASSERT_TRUE(waitFor([&] { return operatorsSignInShown(); }))
            << top()->className() << ": " << testing::PrintToString(UIDriver::visibleTextLines());
        EXPECT_TRUE(GlobleData::sharedInstance()->hasLogin()) << "the operator's own sign-in";
        EXPECT_EQ(journal.messagesOfType(901, "in").size(), 0u) << "the call's sale ran";
        EXPECT_EQ(partner.answers().size(), before + 1);
    }
}

// The app ends while a call waits in its log-in (here for a name and password), before its
// trade starts: quit (the window's close, a signal), the call is told at once that nothing
// was done; killed, it is told so when the partner opens it again after the restart. Never
// "unclear", and no sale runs.
TEST_F(PartnerTradeTest, CallWhoseAppEndsDuringItsLogInIsToldNothingWasDone) {
    const auto& journal = peers.paymentHost()->journal();
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "the app quits" : "the app is killed");
        ASSERT_TRUE(pos::RememberedCredentials::standard().remember("", ""));
        const size_t before = partner.answers().size();
        PartnerApp::Call sale;
        sale.amount = "900";
        sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
        const std::string url = partner.callURL(sale);
        ASSERT_TRUE(partner.open(url));
        ASSERT_TRUE(waitFor([&] { return UIDriver::isTextVisible("请输入用户名!"); }))
            << "the call never waits in its log-in";

        if (quits) Application::shared().terminate();
        EXPECT_EQ(partner.answers().size(), before + (quits ? 1 : 0)) << "told at the quit";
        // A new process: nothing pending, the kept calls on disk.
        Application::shared().reset();
        main.reset();
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        partner.install();
        delegate = std::make_shared<pos::AppDelegate>(settings);
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        ASSERT_TRUE(partner.open(url));
        const size_t told = before + (quits ? 2 : 1);
        ASSERT_TRUE(waitFor([&] { return partner.answers().size() >= told; })) << "opened again, unanswered";
        RunLoop::main()->runUntil([] { return false; }, seconds(1));  // no second answer follows

        const auto answers = partner.answers();
        ASSERT_EQ(answers.size(), told);
        for (size_t i = before; i < answers.size(); ++i) {
            EXPECT_TRUE(answers[i].signatureValid);
            EXPECT_EQ(answers[i].values.at("result"), pos::PartnerCallIn::kRefused);
            EXPECT_EQ(answers[i].values.at("resultdesc"), pos::PartnerCallInAnswer::kNotStartedText);
            EXPECT_EQ(answers[i].values.at("arg"), "partner-arg");
        }
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
        EXPECT_EQ(journal.messagesOfType(901, "in").size(), 0u) << "the call's sale ran";
    }
}

// A log-out asked for on the operator's main screen and answered while a call's sale waits for
// the card is refused, and the sale goes on; asked on that same screen again once the call has
// replaced it, the log-out happens whole: the log-in screen in the centre, the name and
// password forgotten and the operator logged out, together.
TEST_F(PartnerTradeTest, LogOutDuringACallsTradeIsRefusedAndLaterHappensWhole) {
    pos::ControlStrip strip(peers);
    auto card = [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    };
    ASSERT_TRUE(run({}, card));
    const auto operatorsScreen = main;
    ASSERT_TRUE(operatorsScreen && menuOf(*operatorsScreen));
    GlobleData::sharedInstance()->setHasLogin(true);
    menuOf(*operatorsScreen)->askLogOut();
    ASSERT_TRUE(UIDriver::waitForText(pos::XRMenuViewController::kLogOutMessage, kPartnerTradeWait));

    const size_t before = partner.answers().size();
    PartnerApp::Call sale;
    sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
    ASSERT_TRUE(partner.open(partner.callURL(sale)));
    ASSERT_TRUE(waitFor([&] {
        main = std::dynamic_pointer_cast<MainView>(top());
        return main && main != operatorsScreen && main->partnerTrade();
    }));
    // The question went with the screens the call replaced: it is asked again over the call's.
    ASSERT_TRUE(menuOf(*main));
    menuOf(*main)->askLogOut();
    ASSERT_TRUE(UIDriver::waitForText(pos::XRMenuViewController::kLogOutMessage, kPartnerTradeWait));
    ASSERT_TRUE(UIDriver::pressAlertButton(pos::XRMenuViewController::kLogOutButton));
    ASSERT_TRUE(UIDriver::waitForText(pos::XRMenuViewController::kLogOutRefused, kPartnerTradeWait));
    EXPECT_EQ(pos::RememberedCredentials::standard().userName(), "13800000001");
    EXPECT_EQ(pos::RememberedCredentials::standard().password(), "123456");
    EXPECT_TRUE(GlobleData::sharedInstance()->hasLogin());
    EXPECT_TRUE(main->partnerTrade()) << "the sale stopped";
    ASSERT_TRUE(UIDriver::pressAlertButton("好"));

    card();
    ASSERT_TRUE(waitFor([&] {
        auto sms = std::dynamic_pointer_cast<pos::SmsView>(top());
        if (sms && sms->appearance() == ViewController::Appearance::Appeared)
            UIDriver::tapText(pos::SmsView::kDeclineTitle);
        return partner.answers().size() > before;
    }));
    EXPECT_EQ(partner.answers().back().values.at("result"), "0");

    GlobleData::sharedInstance()->setHasLogin(true);
    menuOf(*operatorsScreen)->askLogOut();
    ASSERT_TRUE(UIDriver::waitForText(pos::XRMenuViewController::kLogOutMessage, kPartnerTradeWait));
    ASSERT_TRUE(UIDriver::pressAlertButton(pos::XRMenuViewController::kLogOutButton));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<pos::LoginView>(top()) != nullptr; }))
        << "the operator stays on " << top()->className();
    auto centre = std::dynamic_pointer_cast<NavigationController>(delegate->mainController()->centerViewController());
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->viewControllers().size(), 1u);
    EXPECT_EQ(pos::RememberedCredentials::standard().userName(), "");
    EXPECT_EQ(pos::RememberedCredentials::standard().password(), "");
    EXPECT_FALSE(GlobleData::sharedInstance()->hasLogin());
}

// A call holds the reader from its log-in to its answer: the app sent to the background while
// the call logs in, with offline records on the reader, starts no upload beside it, and the
// call's sale runs to its answer; the records wait for a later upload.
TEST_F(PartnerTradeTest, BackgroundEntryDuringACallsLogInUploadsNothingBesideIt) {
    pos::ControlStrip strip(peers);
    auto card = [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    };
    ASSERT_TRUE(run({}, card));  // the reader signed in
    GlobleData::sharedInstance()->setHasLogin(true);
    Reachability::setForcedFlags(ReachabilityReachable);
    peers.readerHandler()->loadOfflineRecords(2);
    pos::QPbocRecordCount::sharedInstance()->setQPbocRecordCount(2);
    const auto firstScreen = main;

    const size_t before = partner.answers().size();
    PartnerApp::Call sale;
    sale.currenttime = PartnerApp::timeText(firstCallAt + std::chrono::seconds(++calls));
    ASSERT_TRUE(partner.open(partner.callURL(sale)));
    ASSERT_TRUE(waitFor([] { return GlobleData::sharedInstance()->callinParameter().has_value(); }));
    Application::shared().enterBackground();
    EXPECT_FALSE(delegate->offlineRecordUpload()->isRunning()) << "an upload started beside the call";

    bool carded = false;
    ASSERT_TRUE(waitFor([&] {
        main = std::dynamic_pointer_cast<MainView>(top());
        if (!carded && main && main != firstScreen && main->partnerTrade()) {
            carded = true;
            card();
        }
        auto sms = std::dynamic_pointer_cast<pos::SmsView>(top());
        if (sms && sms->appearance() == ViewController::Appearance::Appeared)
            UIDriver::tapText(pos::SmsView::kDeclineTitle);
        return partner.answers().size() > before;
    }));
    EXPECT_EQ(partner.answers().back().values.at("result"), "0");
    EXPECT_EQ(peers.readerHandler()->offlineRecords().size(), 2u) << "records sent beside the call";
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE()) << "the call did not give the reader back";
    Reachability::setForcedFlags(std::nullopt);
    pos::QPbocRecordCount::sharedInstance()->setQPbocRecordCount(0);
}

namespace {

struct CreditCardForm : pos::RequestCreditCardNO {
    void didRequestCreditCardNO(const std::string& cardNumber) override { number = cardNumber; }
    void faildRequestCreditCardNO(const std::string& message) override { failure = message; }
    std::optional<std::string> number;
    std::optional<std::string> failure;
};

}  // namespace

// The repayment form's card-number read holds the reader while it waits for the card: a call
// taken then is refused at once with why, and the read goes on to the card's number.
TEST_F(PartnerTradeTest, CallDuringACardNumberReadIsRefusedAndTheReadGoesOn) {
    pos::ControlStrip strip(peers);
    ASSERT_TRUE(run({}, [&] {
        strip.presentStripe();
        peers.readerHandler()->typePin(sim::TestCards::normal().pin);
    }));
    auto form = std::make_shared<CreditCardForm>();
    auto read = pos::RepaymentTrade::make();
    read->deviceInfo = GlobleData::sharedInstance()->deviceInfo();
    read->requestCreditCardNODelegate = form;
    auto waiting = std::make_shared<bool>(false);
    read->onTradeProgress = [waiting](const std::string& text) { *waiting = *waiting || text == "请刷/插信用卡"; };
    read->requestCreditCard();
    ASSERT_TRUE(waitFor([&] { return *waiting || form->failure; })) << "no card wait";
    ASSERT_FALSE(form->failure) << *form->failure;

    const size_t signIns = peers.paymentHost()->journal().messagesOfType(900, "in").size();
    ASSERT_TRUE(openCall({}));
    EXPECT_EQ(partner.answers().back().values.at("result"), "1");
    EXPECT_EQ(partner.answers().back().values.at("resultdesc"), pos::PartnerCallIn::kBusy);
    EXPECT_EQ(peers.paymentHost()->journal().messagesOfType(900, "in").size(), signIns) << "the call signed in";

    strip.presentStripe();
    ASSERT_TRUE(waitFor([&] { return form->number || form->failure; }));
    EXPECT_EQ(form->number, sim::TestCards::normal().pan);
    EXPECT_TRUE(GlobleData::sharedInstance()->isIDLE()) << "the read did not give the reader back";
}
