// A partner's call-in read by the application delegate against the partner peer: the
// signature over the raw query up to "avac", the parameters split before decoding, refusals
// answered at once with "1" through the partner's address, an accepted call kept as pending
// with the app started again at the log-in screen, and answer values that arrive intact.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/MainView.h"
#include "app/PartnerCallIn.h"
#include "core/GlobleData.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "sim/partner/PartnerApp.h"
#include "ui/widgets/DrawerController.h"

using namespace platform;
using pos::GlobleData;
using pos::PartnerCallIn;
using sim::PartnerApp;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class PartnerCallInTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        Screen::main().setBounds(Rect(0, 0, 320, 568));
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        GlobleData::sharedInstance()->setIsIDLE(false);
        delegate = std::make_shared<pos::AppDelegate>(pos::AppSettings{});
        Application::shared().setDelegate(delegate);
        ASSERT_TRUE(Application::shared().launch());
        partner.install();
    }
    void TearDown() override {
        Application::shared().reset();
        GlobleData::sharedInstance()->setCallinParameter(std::nullopt);
        GlobleData::sharedInstance()->setIsIDLE(true);
    }

    Pairs basePairs() const {
        return {
            {"appid", "0000000001"}, {"tradetype", "901"},  {"amount", "100"}, {"currenttime", "1"},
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
        {"piece without =",
         signedText("appid=1&tradetype=905&currenttime=1&tradeOrin=p&tradeOrinKey=k&x-success=" +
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
    // The arg comes back intact, "&" and all.
    const auto answers = call(replaced(signedCall, sign, "0000000000000000"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].values.at("arg"), "x&y 中");
}

// No usable answer address: nothing is opened.
TEST_F(PartnerCallInTest, CallsWithoutOneAnswerAddressGetNoAnswer) {
    Pairs twice = basePairs();
    twice.emplace_back("x-success", "elsewhere://steal?");
    const std::string cases[] = {std::string(PartnerApp::kTarget), std::string(PartnerApp::kTarget) + "?%FF=1",
                                 urlOf(twice)};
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
    call903.endtime = "20261212210000";
    std::string url = partner.callURL(call903);
    for (size_t i = url.size() - 16; i < url.size(); ++i) url[i] = static_cast<char>(std::tolower(url[i]));

    EXPECT_TRUE(call(url).empty());
    const auto pending = GlobleData::sharedInstance()->callinParameter();
    ASSERT_TRUE(pending);
    pos::CallInParameter expected{"0000000001", "903",   "000123",          "123456789012",
                                  "ORDER-0001", "1234",  "20261212201500",  "20261212210000",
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
    GlobleData::sharedInstance()->setIsIDLE(false);
    const auto answers = call(partner.callURL({}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].values.at("result"), "1");
    EXPECT_EQ(answers[0].values.at("resultdesc"), PartnerCallIn::kBusy);
    EXPECT_EQ(centreRoot(), main);
    EXPECT_FALSE(GlobleData::sharedInstance()->callinParameter());
    EXPECT_FALSE(GlobleData::sharedInstance()->isIDLE());
}
