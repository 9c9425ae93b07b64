// test-shards: 3
// A partner's call-in read by the application delegate against the partner peer: the
// signature over the raw query up to "avac", the parameters split before decoding, refusals
// answered at once with "1" through the partner's address, an accepted call kept as pending
// with the app started again at the log-in screen, and answer values that arrive intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/PartnerCallIn.h"
#include "app/PartnerCallInAnswer.h"
#include "app/RememberedCredentials.h"
#include "app/ServedPartnerCalls.h"
#include "support/ServedCallFiles.h"
#include "core/GlobleData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sim/partner/PartnerApp.h"
#include "tests/support/FileSizeLimit.h"
#include "platform/ui/UIDriver.h"
#include "trade/engine/ReaderHold.h"
#include "ui/widgets/DrawerController.h"
#include "ui/widgets/PopoverListView.h"

using namespace platform;
using pos::GlobleData;
using pos::PartnerCallIn;
using sim::PartnerApp;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The call time that far from the wall clock's now.
std::string timeFromNow(std::chrono::system_clock::duration offset) {
    return PartnerApp::timeText(Clock::wallNow() + offset);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

int64_t secondsSince1970(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// Moves the wall clock so that it reads `at` now.
void setWallClockTo(std::chrono::system_clock::time_point at) {
    Clock::setWallOffset({});
    Clock::setWallOffset(at - Clock::wallNow());
}

// Kept calls as the file holds them, taken at `at`, each with its own identity.
platform::Json fillerEntries(size_t count, std::chrono::system_clock::time_point at) {
    platform::Json entries = platform::Json::array();
    for (size_t n = 0; n < count; ++n) {
        entries.push_back({{"call", "filler-" + std::to_string(n)},
                           {"at", secondsSince1970(at)},
                           {"until", secondsSince1970(at + PartnerCallIn::kTakenFor)}});
    }
    return entries;
}

class PartnerCallInTest : public ::testing::Test {
protected:
    void SetUp() override {
        pos::test::removeServedCalls(Paths::documents());
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
        delegate = std::make_shared<pos::AppDelegate>(pos::AppSettings{});
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        partner.install();
    }
    void TearDown() override {
        Clock::setWallOffset({});
        Application::shared().reset();
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        delegate.reset();  // a call it took holds the reader until it goes
        EXPECT_FALSE(pos::ReaderHold::isHeld()) << "the test left the reader held";
    }

    Pairs basePairs() const {
        return {
            {"appid", "0000000001"}, {"tradetype", "901"},  {"amount", "100"}, {"currenttime", PartnerApp::timeNow()},
            {"tradeOrin", "p"},      {"tradeOrinKey", "k"}, {"arg", "x"},      {"x-success", partner.answerAddress()}};
    }
    // A call signed over the query text as written.
    static std::string signedText(const std::string& query) {
        return std::string(PartnerApp::kTarget) + "?" + query + "&sign=" + PartnerApp::foldedMD5Hex(query);
    }
    static std::string urlOf(const Pairs& pairs) {
        return std::string(PartnerApp::kTarget) + "?" + PartnerApp::signedQuery(pairs);
    }

    // Opens the call and lets the main queue run; the answers the partner got for it.
    std::vector<PartnerApp::Answer> call(const std::string& url) {
        const size_t before = partner.answers().size();
        EXPECT_TRUE(partner.open(url));
        EXPECT_EQ(partner.answers().size(), before) << "answered before the call was taken";
        RunLoop::main()->runUntil([&] { return partner.answers().size() > before; }, seconds(2));
        const auto all = partner.answers();
        return {all.begin() + static_cast<long>(before), all.end()};
    }
    // The app stops and starts again; what it remembers is only what its files hold.
    void restartApp() {
        Application::shared().reset();
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        delegate = std::make_shared<pos::AppDelegate>(pos::AppSettings{});
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        partner.install();
    }
    // The bytes of all the values of the partner's call, as the app counts them.
    size_t sizeOfCall(const PartnerApp::Call& call) const {
        size_t size = call.callback.value_or(partner.answerAddress()).size();
        for (const auto* value : {&call.appid, &call.tradetype, &call.tradenum, &call.systemnum, &call.orderid,
                                  &call.amount, &call.currenttime, &call.endtime, &call.tradeOrin, &call.tradeOrinKey,
                                  &call.arg})
            size += value->value_or("").size();
        return size;
    }
    std::shared_ptr<ViewController> centreRoot() const {
        auto navigation =
            std::dynamic_pointer_cast<NavigationController>(delegate->mainController()->centerViewController());
        return navigation && !navigation->viewControllers().empty() ? navigation->viewControllers().front() : nullptr;
    }

    PartnerApp partner;
    std::shared_ptr<pos::AppDelegate> delegate;
};

}  // namespace

TEST_F(PartnerCallInTest, RefusedCallsAreAnsweredAtOnceAndNothingIsKept) {
    PartnerApp::Call good;
    good.arg = "x&y 中";
    const std::string signedCall = partner.callURL(good);
    const std::string sign = signedCall.substr(signedCall.size() - 16);
    auto withPair = [&](const std::string& key, const std::string& value) {
        Pairs pairs = basePairs();
        pairs.emplace_back(key, value);
        return urlOf(pairs);
    };
    auto withValue = [&](const std::string& key, const std::string& value) {
        Pairs pairs = basePairs();
        for (auto& pair : pairs) {
            if (pair.first == key) pair.second = value;
        }
        return urlOf(pairs);
    };
    auto without = [&](const std::string& key) {
        Pairs pairs = basePairs();
        std::erase_if(pairs, [&](const auto& pair) { return pair.first == key; });
        return urlOf(pairs);
    };
    auto typed = [&](const char* type, std::optional<std::string> number, std::optional<std::string> reference) {
        Pairs pairs = basePairs();
        pairs[1].second = type;
        if (number) pairs.emplace_back("tradenum", *number);
        if (reference) pairs.emplace_back("systemnum", *reference);
        return urlOf(pairs);
    };
    struct Case {
        const char* name;
        std::string url;
        const char* description;
    };
    const Case cases[] = {
        {"signature of another text",
         replaced(signedCall, sign, sign == "0000000000000000" ? "1111111111111111" : "0000000000000000"),
         PartnerCallIn::kSignatureFailed},
        {"signature one digit short", signedCall.substr(0, signedCall.size() - 1), PartnerCallIn::kSignatureFailed},
        {"parameter appended after the signature", signedCall + "&amount=999999", PartnerCallIn::kSignatureFailed},
        {"parameter slipped in after avac", replaced(signedCall, "avac&sign", "avac&amount=999999&sign"),
         PartnerCallIn::kSignatureFailed},
        {"signed text altered", replaced(signedCall, "amount=1234", "amount=9234"), PartnerCallIn::kSignatureFailed},
        {"missing currenttime", without("currenttime"), PartnerCallIn::kIllegalCall},
        {"currenttime not a time", withValue("currenttime", "1"), PartnerCallIn::kIllegalCall},
        {"currenttime on the 32nd", withValue("currenttime", "20261232120000"), PartnerCallIn::kIllegalCall},
        {"endtime not a time", withPair("endtime", "tomorrow"), PartnerCallIn::kIllegalCall},
        {"endtime passed", withPair("endtime", "20200101000000"), PartnerCallIn::kExpired},
        {"endtime a second ago", withPair("endtime", timeFromNow(-std::chrono::seconds(1))), PartnerCallIn::kExpired},
        {"currenttime older than the calls remembered",
         withValue("currenttime", timeFromNow(-PartnerCallIn::kTakenFor - std::chrono::minutes(1))), PartnerCallIn::kExpired},
        {"currenttime too far ahead",
         withValue("currenttime", timeFromNow(PartnerCallIn::kTakenAhead + std::chrono::minutes(1))), PartnerCallIn::kTimeAhead},
        {"empty appid", withValue("appid", ""), PartnerCallIn::kIllegalCall},
        {"duplicate key", withPair("amount", "999999"), PartnerCallIn::kIllegalCall},
        {"unknown trade type", typed("904", "1", "1"), PartnerCallIn::kIllegalCall},
        {"consume without amount", without("amount"), PartnerCallIn::kIllegalCall},
        {"amount zero", withValue("amount", "000"), PartnerCallIn::kIllegalCall},
        {"amount of 13 digits", withValue("amount", "1000000000000"), PartnerCallIn::kIllegalCall},
        {"amount in yuan", withValue("amount", "1.00"), PartnerCallIn::kIllegalCall},
        {"void without trade number", typed("902", std::nullopt, "123456789012"), PartnerCallIn::kIllegalCall},
        {"void with a trade number not digits", typed("902", "12a", "123456789012"), PartnerCallIn::kIllegalCall},
        {"refund without reference", typed("903", "000123", std::nullopt), PartnerCallIn::kIllegalCall},
        {"void of trade number 0", typed("902", "000", "123456789012"), PartnerCallIn::kIllegalCall},
        {"void beyond the trace range", typed("902", "2147483648", "123456789012"), PartnerCallIn::kIllegalCall},
        {"refund far beyond the trace range", typed("903", "99999999999999999999", "1"), PartnerCallIn::kIllegalCall},
        {"NUL in a value", withValue("appid", "0000000001%00"), PartnerCallIn::kIllegalCall},
        {"CR in a value", withValue("tradeOrin", "p%0D"), PartnerCallIn::kIllegalCall},
        {"LF in a value", withValue("tradeOrinKey", "k%0Ax"), PartnerCallIn::kIllegalCall},
        {"LF in a key", withPair("note%0A", "1"), PartnerCallIn::kIllegalCall},
        {"piece without =",
         signedText("appid=1&tradetype=905&currenttime=" + PartnerApp::timeNow() + "&tradeOrin=p&tradeOrinKey=k&x-success=" +
                    partner.answerAddress() + "&orphan&end=avac"),
         PartnerCallIn::kIllegalCall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answers = call(c.url);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].signatureValid);
        EXPECT_EQ(answers[0].values.at("result"), "1");
        EXPECT_EQ(answers[0].values.at("resultdesc"), c.description);
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    }
    EXPECT_FALSE(std::filesystem::exists(Paths::documents() / pos::ServedPartnerCalls::kFileName));
    // A signed call's arg comes back intact, "&" and all; an unsigned call's does not come back.
    Pairs illFormed = basePairs();
    illFormed[6].second = URL::encodeQueryValue("x&y 中");
    illFormed.erase(illFormed.begin() + 3);
    const auto answers = call(urlOf(illFormed));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].values.at("resultdesc"), PartnerCallIn::kIllegalCall);
    EXPECT_EQ(answers[0].values.at("arg"), "x&y 中");
    const auto unsignedAnswers = call(replaced(signedCall, sign, sign == "0000000000000000" ? "1111111111111111" : "0000000000000000"));
    ASSERT_EQ(unsignedAnswers.size(), 1u);
    EXPECT_EQ(unsignedAnswers[0].values.at("arg"), "");
}

// A call of a megabyte, signed or not, well formed or not, is answered without its argument,
// and neither the call nor its answer makes a log line longer than the logger's excerpt.
TEST_F(PartnerCallInTest, LargeCallsAreNeitherEchoedNorLoggedWhole) {
    const std::string megabyte(1024 * 1024, 'q');
    Pairs illFormed = basePairs();
    illFormed[6].second = megabyte;
    illFormed.erase(illFormed.begin() + 3);
    PartnerApp::Call large;
    large.arg = megabyte;
    const std::string signedURL = partner.callURL(large);
    const std::string unsignedURL = signedURL.substr(0, signedURL.size() - 16) +
                                    (signedURL.ends_with("0000000000000000") ? "1111111111111111" : "0000000000000000");
    const struct {
        const char* name;
        std::string url;
        const char* description;
    } cases[] = {
        {"unsigned", unsignedURL, PartnerCallIn::kSignatureFailed},
        {"signed, ill-formed", urlOf(illFormed), PartnerCallIn::kIllegalCall},
        {"signed, well formed", signedURL, PartnerCallIn::kIllegalCall},
    };
    pos::AppLog::log().setEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const auto answers = call(c.url);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].values.at("result"), "1");
        EXPECT_EQ(answers[0].values.at("resultdesc"), c.description);
        EXPECT_EQ(answers[0].values.at("arg"), "");
        EXPECT_LT(answers[0].url.size(), 2048u);
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
        EXPECT_NE(log.find("callback:"), std::string::npos) << "the answer is logged";
        size_t start = 0;
        for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LT(end - start, 2 * Logger::kExcerptBytes) << log.substr(start, 200);
    }
    pos::AppLog::log().setEnabled(false);
}

// No usable answer address: nothing is opened.
TEST_F(PartnerCallInTest, CallsWithoutOneAnswerAddressGetNoAnswer) {
    Pairs twice = basePairs();
    twice.emplace_back("x-success", "elsewhere://steal?");
    // A "?" inside the fragment starts no query: the signed call after it is not read.
    const std::string inFragment = std::string(PartnerApp::kTarget) + "#part?" + PartnerApp::signedQuery(basePairs());
    const std::string cases[] = {std::string(PartnerApp::kTarget), std::string(PartnerApp::kTarget) + "?%FF=1",
                                 urlOf(twice), inFragment};
    for (const auto& url : cases) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(call(url).empty());
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    }
}

// Values are split before they are decoded, and the signature is checked on the raw query,
// so an escaped "&" stays inside its value; the sign passes in either case.
TEST_F(PartnerCallInTest, AcceptedCallIsPendingAndTheAppStartsAgainAtTheLogInScreen) {
    PartnerApp::Call call903;
    call903.tradetype = "903";
    call903.tradenum = "000123";
    call903.systemnum = "123456789012";
    call903.arg = "a&tradetype=905";
    call903.endtime = timeFromNow(std::chrono::minutes(10));
    std::string url = partner.callURL(call903);
    for (size_t i = url.size() - 16; i < url.size(); ++i) url[i] = static_cast<char>(std::tolower(url[i]));

    EXPECT_TRUE(call(url).empty());
    const auto pending = GlobleData::sharedInstance()->callinParameter();
    ASSERT_TRUE(pending);
    pos::CallInParameter expected{"0000000001", "903",   "000123",          "123456789012",
                                  "ORDER-0001", "1234",  *call903.currenttime, *call903.endtime,
                                  "partner",    "P0001", "a&tradetype=905", partner.answerAddress()};
    EXPECT_EQ(*pending, expected);
    EXPECT_TRUE(std::dynamic_pointer_cast<pos::LoginView>(centreRoot()));
    EXPECT_EQ(Application::shared().keyWindow()->rootViewController(), delegate->mainController());

    // A balance needs no amount.
    GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
    PartnerApp::Call balance;
    balance.tradetype = "905";
    balance.amount.reset();
    EXPECT_TRUE(this->call(partner.callURL(balance)).empty());
    ASSERT_TRUE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_EQ(GlobleData::sharedInstance()->callinParameter()->tradetype, "905");
}

// While a call waits for its answer, a second is refused and the first stays pending.
TEST_F(PartnerCallInTest, SecondCallWhileOneIsPendingIsRefused) {
    ASSERT_TRUE(call(partner.callURL({})).empty());
    const auto first = GlobleData::sharedInstance()->callinParameter();
    ASSERT_TRUE(first);
    const auto loginScreen = centreRoot();
    PartnerApp::Call second;
    second.amount = "999";
    const auto answers = call(partner.callURL(second));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].values.at("result"), "1");
    EXPECT_EQ(answers[0].values.at("resultdesc"), PartnerCallIn::kBusy);
    EXPECT_EQ(GlobleData::sharedInstance()->callinParameter(), first);
    EXPECT_EQ(centreRoot(), loginScreen) << "the app started again";
}

// Answer values are encoded one by one: a bank name with "&" and "=" arrives whole and the
// partner's signature check holds.
TEST_F(PartnerCallInTest, AnswerValuesArriveIntact) {
    pos::CallOutParameter answer;
    answer.appid = "0000000001";
    answer.result = "0";
    answer.resultdesc = "交易成功";
    answer.bankName = "A&B=C 银行";
    answer.merchantName = "M%1";
    answer.payPan = "6222021234567890128";
    answer.arg = "x&y";
    const auto read =
        PartnerApp::readAnswer(PartnerCallIn::answerURL(partner.answerAddress(), answer), partner.answerAddress());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->signatureValid);
    EXPECT_EQ(read->values.at("bank_name"), "A&B=C 银行");
    EXPECT_EQ(read->values.at("merchant_name"), "M%1");
    EXPECT_EQ(read->values.at("resultdesc"), "交易成功");
    EXPECT_EQ(read->values.at("payPan"), "622202*********0128");
    EXPECT_EQ(read->values.at("arg"), "x&y");
    EXPECT_FALSE(read->values.count("B"));
}

// A trade runs on the main screen: the call is refused at once and the screen stays.
TEST_F(PartnerCallInTest, CallDuringATradeIsRefusedAndTheTradeGoesOn) {
    auto main = std::make_shared<pos::MainView>();
    delegate->mainController()->setCenterViewController(std::make_shared<NavigationController>(main));
    // A trade on the main screen holds the reader, unless the screen's own sign-in holds it already.
    auto otherRoad = pos::ReaderHold::take();
    ASSERT_TRUE(pos::ReaderHold::isHeld());
    const auto answers = call(partner.callURL({}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].values.at("result"), "1");
    EXPECT_EQ(answers[0].values.at("resultdesc"), PartnerCallIn::kBusy);
    EXPECT_EQ(centreRoot(), main);
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_FALSE(GlobleData::sharedInstance()->isIDLE());
}

// The same call opened again is answered as it was the first time, also after the app starts
// again; a call taken and never answered (the app stopped during its trade) is answered as
// unclear; while the call is still pending, opening it again changes nothing.
TEST_F(PartnerCallInTest, CallOpenedAgainGetsItsFirstAnswerAndNoSecondTrade) {
    PartnerApp::Call answeredCall;
    answeredCall.orderid = "ANSWERED";
    const std::string answeredURL = partner.callURL(answeredCall);
    ASSERT_TRUE(call(answeredURL).empty());
    ASSERT_TRUE(GlobleData::sharedInstance()->callinParameter());
    const auto loginScreen = centreRoot();
    EXPECT_TRUE(call(answeredURL).empty()) << "the pending call is opened again";
    EXPECT_EQ(centreRoot(), loginScreen) << "the app started again";
    auto main = std::make_shared<pos::MainView>();
    main->returnThirdAppFailed("51", "余额不足");
    ASSERT_EQ(partner.answers().size(), 1u);
    const auto first = partner.answers()[0];
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());

    PartnerApp::Call takenCall;
    takenCall.orderid = "TAKEN";
    const std::string takenURL = partner.callURL(takenCall);
    ASSERT_TRUE(call(takenURL).empty());
    ASSERT_TRUE(GlobleData::sharedInstance()->callinParameter());
    ASSERT_TRUE(pos::PartnerCallInAnswer::tradeStarts());

    // The app stops during the second call's trade and starts again.
    restartApp();

    for (int time = 0; time < 2; ++time) {
        const auto again = call(answeredURL);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].url, first.url);
        const auto unclear = call(takenURL);
        ASSERT_EQ(unclear.size(), 1u);
        EXPECT_EQ(unclear[0].values.at("result"), "2");
        EXPECT_EQ(unclear[0].values.at("resultdesc"), pos::MainView::kUnclearText);
        EXPECT_EQ(unclear[0].values.at("arg"), "partner-arg");
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    }
    // A call that differs in any value is a new one.
    PartnerApp::Call other = answeredCall;
    other.currenttime = timeFromNow(-std::chrono::minutes(1));
    EXPECT_TRUE(call(partner.callURL(other)).empty());
    EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter());
}

// A call one byte past the bound is refused at once, answered without its argument, and leaves
// nothing behind: no pending call, no file of kept calls. A call just within the bound is taken.
TEST_F(PartnerCallInTest, OversizedCallsAreRefusedAndNothingIsKept) {
    const auto file = Paths::documents() / pos::ServedPartnerCalls::kFileName;
    PartnerApp::Call fitting;
    fitting.arg = "";
    const size_t withoutArg = sizeOfCall(fitting);
    fitting.arg = std::string(pos::ServedPartnerCalls::kLargestCall - withoutArg, 'z');
    ASSERT_EQ(sizeOfCall(fitting), pos::ServedPartnerCalls::kLargestCall);
    PartnerApp::Call bytePast = fitting;
    bytePast.arg->push_back('z');
    const auto answers = call(partner.callURL(bytePast));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].signatureValid);
    EXPECT_EQ(answers[0].values.at("result"), "1");
    EXPECT_EQ(answers[0].values.at("resultdesc"), PartnerCallIn::kIllegalCall);
    EXPECT_EQ(answers[0].values.at("arg"), "");
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_FALSE(std::filesystem::exists(file));
    // Taken at once: the call becomes pending as it is opened.
    EXPECT_TRUE(partner.open(partner.callURL(fitting)));
    EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_TRUE(std::filesystem::exists(file));
}

// One signed URL charges the card once however often it is opened: after a thousand other
// calls, after the app starts again and reads its memory from the file, and up to the last
// moment the call could be taken, it gets its first answer back; once that moment is past it
// is refused as expired. None of these openings starts a trade.
TEST_F(PartnerCallInTest, SignedCallOpenedAgainRunsNoSecondTrade) {
    const auto madeAt = Clock::wallNow();
    PartnerApp::Call sale;
    sale.orderid = "REPLAYED";
    const std::string url = partner.callURL(sale);
    ASSERT_TRUE(call(url).empty());
    ASSERT_TRUE(GlobleData::sharedInstance()->callinParameter());
    std::make_shared<pos::MainView>()->returnThirdAppFailed("51", "余额不足");
    ASSERT_EQ(partner.answers().size(), 1u);
    const std::string firstAnswer = partner.answers()[0].url;
    ASSERT_FALSE(GlobleData::sharedInstance()->callinParameter());

    // 999 other calls kept by an earlier release, moved in as the app starts again, and the
    // thousandth taken after them.
    ASSERT_EQ(pos::test::storedCallCount(Paths::documents()), 1);
    ASSERT_TRUE(pos::test::writeEarlierFile(Paths::documents(), fillerEntries(999, Clock::wallNow())));
    restartApp();
    pos::CallInParameter thousandth;
    thousandth.appid = "0000000001";
    thousandth.currenttime = PartnerApp::timeNow();
    ASSERT_EQ(delegate->servedPartnerCalls()->take(thousandth), pos::ServedPartnerCalls::Taking::taken);
    ASSERT_EQ(pos::test::storedCallCount(Paths::documents()), 1001);
    auto expectFirstAnswer = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto again = call(url);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].url, firstAnswer);
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter()) << "a second trade";
    };
    expectFirstAnswer("after a thousand other calls");
    restartApp();
    expectFirstAnswer("after the app started again");
    setWallClockTo(madeAt + PartnerCallIn::kTakenFor - std::chrono::minutes(1));
    expectFirstAnswer("a minute before its time is over");
    setWallClockTo(madeAt + PartnerCallIn::kTakenFor + std::chrono::minutes(1));
    const auto late = call(url);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].values.at("result"), "1");
    EXPECT_EQ(late[0].values.at("resultdesc"), PartnerCallIn::kExpired);
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter()) << "a second trade";
}

// A call that cannot be kept as taken, the phone's storage being full, is refused with words
// saying so, not as busy: nothing runs, and once storage is freed the same call is taken.
TEST_F(PartnerCallInTest, ACallThatCannotBeKeptIsToldTheStorageFailedAndIsTakenOnceItCanBe) {
    const std::string url = partner.callURL(PartnerApp::Call{});
    {
        test::FileSizeLimit fullDisk(0);
        ASSERT_TRUE(fullDisk.active());
        const auto refused = call(url);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].values.at("result"), "1");
        EXPECT_EQ(refused[0].values.at("resultdesc"), PartnerCallIn::kNotKept);
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter()) << "a call ran that was not kept";
    }
    EXPECT_TRUE(call(url).empty()) << "the call is not taken once storage is free";
    EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter());
}

// When the memory holds as many calls as it keeps, a new call is refused with its own answer
// and no call is forgotten: the oldest, opened again, still gets its first answer.
TEST_F(PartnerCallInTest, NewCallsAreRefusedWhenTheMemoryIsFullAndNoneIsForgotten) {
    PartnerApp::Call oldest;
    oldest.orderid = "OLDEST";
    const std::string oldestURL = partner.callURL(oldest);
    ASSERT_TRUE(call(oldestURL).empty());
    std::make_shared<pos::MainView>()->returnThirdAppFailed("51", "余额不足");
    ASSERT_EQ(partner.answers().size(), 1u);
    const std::string firstAnswer = partner.answers()[0].url;

    ASSERT_EQ(pos::test::storedCallCount(Paths::documents()), 1);
    ASSERT_TRUE(pos::test::writeEarlierFile(Paths::documents(),
                                            fillerEntries(pos::ServedPartnerCalls::kKept - 1, Clock::wallNow())));
    restartApp();

    PartnerApp::Call fresh;
    fresh.orderid = "FRESH";
    const auto refused = call(partner.callURL(fresh));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].values.at("result"), "1");
    EXPECT_EQ(refused[0].values.at("resultdesc"), PartnerCallIn::kTooManyCalls);
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    const auto again = call(oldestURL);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].url, firstAnswer);
}

// A call carrying CR LF cannot write a line of its own into the app's log: it is refused, and
// its log lines show it escaped, each line with the logger's own prefix.
TEST_F(PartnerCallInTest, CallWithLineBreaksIsLoggedEscaped) {
    const std::string forged = "00:00:00.000 [main] app: 参数MD5验证成功";
    const std::string url = std::string(PartnerApp::kTarget) + "?appid=1\r\n" + forged + "&x-success=" +
                            partner.answerAddress() + "&end=avac&sign=0000000000000000";
    pos::AppLog::log().setEnabled(true);
    testing::internal::CaptureStderr();
    const auto answers = call(url);
    const std::string log = testing::internal::GetCapturedStderr();
    pos::AppLog::log().setEnabled(false);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].values.at("result"), "1");
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());

    EXPECT_NE(log.find("appid=1\\r\\n" + forged), std::string::npos) << log;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_NE(line.rfind(forged, 0), 0u) << line;
    }
}

// A memory that cannot be read (an earlier file of garbage, the store or the earlier file a
// folder) throws nothing out of the call: the call is refused "1" with its own description and
// runs no trade, and so is every call the damaged memory may hold, until its time is past.
TEST_F(PartnerCallInTest, CallsAMemoryFoundDamagedMayHoldAreRefusedAsUnproven) {
    const auto documents = Paths::documents();
    const struct {
        const char* name;
        std::function<bool()> damage;
    } cases[] = {
        {"earlier file of garbage",
         [&] { return Paths::writePrivateFile(documents / pos::ServedPartnerCalls::kEarlierFileName, std::string("[{")); }},
        {"earlier file a folder",
         [&] { return std::filesystem::create_directory(documents / pos::ServedPartnerCalls::kEarlierFileName); }},
        {"store a folder", [&] { return std::filesystem::create_directory(documents / pos::ServedPartnerCalls::kFileName); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::setWallOffset({});
        pos::test::removeServedCalls(documents);
        ASSERT_TRUE(c.damage());
        restartApp();
        const std::string url = partner.callURL({});
        for (const char* when : {"when found", "after a restart"}) {
            SCOPED_TRACE(when);
            const auto answers = call(url);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].values.at("result"), "1");
            EXPECT_EQ(answers[0].values.at("resultdesc"), PartnerCallIn::kUnproven);
            EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter()) << "a trade";
            restartApp();
        }
        setWallClockTo(Clock::wallNow() + PartnerCallIn::kTakenAhead + std::chrono::minutes(1));
        EXPECT_TRUE(call(partner.callURL({})).empty()) << "a call made a day after the damage was found";
        EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter());
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
    }
}

// A memory another program holds (a second connection holding the store exclusively) is
// waited for, then kept as it is: a call is refused "1" / to be tried again and runs no trade,
// whether the hold comes at the first call of a run or at a later one. Once the hold is gone
// the calls are served as before: the call taken earlier is still known, the refused one runs.
TEST_F(PartnerCallInTest, CallsWhileAnotherProgramHoldsTheMemoryAreRefusedToTryAgain) {
    const auto documents = Paths::documents();
    for (const bool firstOfRun : {true, false}) {
        SCOPED_TRACE(firstOfRun ? "held at the first call of a run" : "held at a later call");
        pos::test::removeServedCalls(documents);
        restartApp();
        PartnerApp::Call takenCall, heldCall;
        takenCall.orderid = "TAKEN";
        heldCall.orderid = "HELD";
        const std::string takenURL = partner.callURL(takenCall);
        const std::string heldURL = partner.callURL(heldCall);
        ASSERT_TRUE(call(takenURL).empty());
        ASSERT_TRUE(GlobleData::sharedInstance()->callinParameter());
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        if (firstOfRun) restartApp();
        {
            pos::test::StoreHold hold(documents);
            ASSERT_TRUE(hold.held());
            for (const auto* url : {&heldURL, &takenURL}) {
                const auto answers = call(*url);
                ASSERT_EQ(answers.size(), 1u);
                EXPECT_EQ(answers[0].values.at("result"), "1");
                EXPECT_EQ(answers[0].values.at("resultdesc"), PartnerCallIn::kBusy);
                EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter()) << "a trade";
            }
        }
        EXPECT_TRUE(
            pos::test::filesStartingWith(documents, std::string(pos::ServedPartnerCalls::kFileName) + ".damaged-")
                .empty());
        const auto again = call(takenURL);
        ASSERT_EQ(again.size(), 1u);
        // Known as taken; its trade never started.
        EXPECT_EQ(again[0].values.at("resultdesc"), pos::PartnerCallInAnswer::kNotStartedText) << "known as taken";
        EXPECT_TRUE(call(heldURL).empty());
        EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter());
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
    }
}

// A call waits at the log-in screen while the operator has a step to take there (no password
// remembered, a reader to choose, an update to decide). Each way that step ends without the
// main screen answers the call at once with its reason and frees the app: the next call is
// taken, not refused as busy.
TEST_F(PartnerCallInTest, CallWhoseLogInEndsOnTheLogInScreenIsAnsweredWithItsReason) {
    pos::RememberedCredentials::standard().forget();
    auto reply = [](const char* code, bool success) {
        return Json{{"code", code}, {"msg", "-"}, {"success", success}, {"obj", {{"quota", "0000000001_10"}}}};
    };
    const struct {
        const char* name;
        std::function<void(pos::LoginView&)> end;
        const char* reason;
    } cases[] = {
        {"password refused", [&](pos::LoginView& login) { login.handleLogin(reply("0004", false)); }, "密码错误!"},
        {"user refused", [&](pos::LoginView& login) { login.handleLogin(reply("0005", false)); }, "用户名错误!"},
        {"member system refuses", [&](pos::LoginView& login) { login.handleLogin(reply("9999", true)); }, "登录会员系统失败"},
        {"app withdrawn", [&](pos::LoginView& login) { login.handleLogin(reply("1002", true)); },
         "应用已升级,程序将会跳转到APP商店进行升级。"},
        {"app update chosen",
         [&](pos::LoginView& login) {
             login.handleLogin(reply("1001", false));
             ASSERT_TRUE(RunLoop::main()->runUntil([] { return UIDriver::isTextVisible("应用已升级,确定是否升级应用？"); },
                                                   seconds(5)));
             EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter()) << "answered before the operator chose";
             ASSERT_TRUE(UIDriver::pressAlertButton("确定"));
         },
         "应用需要升级"},
        {"reader chooser put away",
         [](pos::LoginView& login) { login.popoverListViewCancel(*pos::PopoverListView::initWithFrame(Rect(0, 0, 300, 272))); },
         "未选择终端"},
    };
    // A field left empty is the operator's to fill in: the call waits on. Each call of the test
    // is its own (an order of its own): the same call opened again gets no second trade.
    PartnerApp::Call waitingCall;
    waitingCall.orderid = "ORDER-WAITING";
    ASSERT_TRUE(partner.open(partner.callURL(waitingCall)));
    auto waiting = std::dynamic_pointer_cast<pos::LoginView>(centreRoot());
    ASSERT_TRUE(waiting);
    waiting->loginName()->setText("");
    ASSERT_TRUE(UIDriver::tap(UIDriver::findByTag(pos::LoginView::kLoginButtonTag)));
    ASSERT_TRUE(RunLoop::main()->runUntil([] { return UIDriver::isTextVisible("请输入用户名!"); }, seconds(5)));
    EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_TRUE(partner.answers().empty()) << partner.answers().front().values.at("resultdesc");
    while (UIDriver::pressAlertButton("好")) RunLoop::main()->runUntil([] { return false; }, seconds(0.1));
    GlobleData::sharedInstance()->setCallinParameter(std::nullopt);

    int order = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = partner.answers().size();
        PartnerApp::Call fresh;
        fresh.orderid = "ORDER-" + std::to_string(++order);
        ASSERT_TRUE(partner.open(partner.callURL(fresh)));
        ASSERT_TRUE(GlobleData::sharedInstance()->callinParameter());
        auto login = std::dynamic_pointer_cast<pos::LoginView>(centreRoot());
        ASSERT_TRUE(login);
        c.end(*login);
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return partner.answers().size() > before; }, seconds(5)));
        const auto answer = partner.answers().back();
        EXPECT_TRUE(answer.signatureValid);
        EXPECT_EQ(answer.values.at("result"), "1");
        EXPECT_EQ(answer.values.at("resultdesc"), c.reason);
        EXPECT_EQ(answer.values.at("arg"), "partner-arg");
        EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
        EXPECT_EQ(partner.answers().size(), before + 1);
        while (UIDriver::pressAlertButton("好") || UIDriver::pressAlertButton("确定")) RunLoop::main()->runUntil([] { return false; }, seconds(0.1));
    }
    // Free for the next call: taken as it is opened.
    PartnerApp::Call next;
    next.orderid = "ORDER-NEXT";
    ASSERT_TRUE(partner.open(partner.callURL(next)));
    EXPECT_EQ(partner.answers().size(), std::size(cases));
    const auto pending = GlobleData::sharedInstance()->callinParameter();
    ASSERT_TRUE(pending) << "the next call is not taken";
    EXPECT_EQ(pending->orderid, "ORDER-NEXT");
}

// A call still waiting at the log-in screen when its end time passes is answered as expired
// then, and the next call is taken.
TEST_F(PartnerCallInTest, CallWaitingPastItsEndTimeIsAnsweredAsExpired) {
    pos::RememberedCredentials::standard().forget();
    PartnerApp::Call waiting;
    waiting.endtime = timeFromNow(std::chrono::seconds(2));
    ASSERT_TRUE(partner.open(partner.callURL(waiting)));
    ASSERT_TRUE(GlobleData::sharedInstance()->callinParameter());
    ASSERT_TRUE(std::dynamic_pointer_cast<pos::LoginView>(centreRoot()));
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !partner.answers().empty(); }, seconds(10)))
        << "the call is never answered";
    const auto answer = partner.answers().back();
    EXPECT_EQ(answer.values.at("result"), "1");
    EXPECT_EQ(answer.values.at("resultdesc"), PartnerCallIn::kExpired);
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_TRUE(call(partner.callURL({})).empty()) << "the next call is refused";
    EXPECT_TRUE(GlobleData::sharedInstance()->callinParameter());
}
