// test-labels: threads
// The member-system client against the emulated member system: every service with the
// fields the peer decrypted, every scripted failure, and the local refusals.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/GlobleData.h"
#include "net/http/HTTPLog.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "sim/member/MemberServer.h"

using namespace pos;
using platform::Json;

namespace {

// "yyyyMMdd" of the day that many days before today: the member system's records are dated
// back from today.
std::string dayBefore(int days) {
    // Counting back from noon keeps the date right where a day lasts 23 or 25 hours: noon less
    // 86400 s then lands on 11:00 or 13:00 of the day before, whereas from just after midnight it
    // could miss that day.
    platform::DateComponents noon = platform::Date::now().components();
    noon.hour = 12;
    noon.minute = noon.second = 0;
    return platform::Date::fromComponents(noon)->addingSeconds(-86400.0 * days).format("yyyyMMdd");
}

// What one call handed to its callback. done tells an answer that never came from one that came
// empty, and json stays without a value when the answer held no JSON.
struct MemberSystemManagerAnswer {
    bool done = false;
    std::string status;
    std::optional<Json> json;
};

// Runs each test against its own emulated server, while the manager and GlobleData are shared by
// the whole process. SetUp therefore points the manager at the new server and logs in afresh. The
// manager name and the further passwords are not reset, so a test that needs them sets them
// itself.
class MemberSystemManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::MemberServer::Options options;
        // Port 0 lets the system pick a free port, so the real one is known only after start() and
        // is read back for setServiceAddress.
        options.port = 0;
        server = std::make_unique<sim::MemberServer>(options);
        ASSERT_TRUE(server->start());
        manager = MemberSystemManager::sharedInstance();
        manager->setServiceAddress("127.0.0.1", server->port());
        logIn("13800000001", "123456");
    }
    void TearDown() override {
        server->stop();
        // One test shortens the clock's time. Setting it back here also covers a test that stopped
        // early at a failed ASSERT.
        platform::Clock::setTimeScale(1);
    }

    // Fills every log-in field the client reads from GlobleData. The sign joins application code,
    // application version, device code and user name with "|", for example
    // "10000|vIM01.0001.10|SN20261212|13800000001"; the hardware version and the password are not
    // part of it. Each call overwrites all seven fields, so a test that wants a deviating one sets
    // it afterwards.
    static void logIn(const std::string& username, const std::string& password) {
        auto global = GlobleData::sharedInstance();
        global->setLogin_appcd("10000");
        global->setLogin_appver(std::string(GlobleData::kAppVersion));
        global->setLogin_hwver("R8-1.0.2");
        global->setLogin_devicecd("SN20261212");
        global->setLogin_username(username);
        global->setLogin_password(password);
        global->setLogin_sign("10000|" + std::string(GlobleData::kAppVersion) + "|SN20261212|" + username);
    }

    // Turns an asynchronous service call into a synchronous one: start receives a callback that
    // fills the answer, and the main run loop is driven until it has run or the wait is over. The
    // loop has to turn here because answers are delivered on the main thread, which the callback
    // checks for every call.
    MemberSystemManagerAnswer call(const std::function<void(MemberSystemManager::Callback)>& start, std::chrono::seconds wait = std::chrono::seconds(20)) {
        MemberSystemManagerAnswer answer;
        start([&answer](const std::string& status, const std::optional<Json>& json) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            answer.status = status;
            answer.json = json;
            answer.done = true;
        });
        platform::RunLoop::main()->runUntil([&answer] { return answer.done; }, wait);
        return answer;
    }

    MemberSystemManagerAnswer login() {
        return call([this](auto callback) { manager->login(callback); });
    }

    // Returns a copy of the newest request the server recorded. back() on an empty vector is
    // undefined, so a test in which nothing arrived ends with an exception instead.
    sim::MemberServer::Received lastReceived() {
        auto all = server->received();
        if (all.empty()) throw std::runtime_error("nothing received");
        return all.back();
    }

    std::unique_ptr<sim::MemberServer> server;
    std::shared_ptr<MemberSystemManager> manager;
};

}  // namespace

TEST_F(MemberSystemManagerTest, LoginSendsTheCommonFieldsWithPasswordAndSignEncrypted) {
    MemberSystemManagerAnswer answer = login();
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.status, "1");
    ASSERT_TRUE(answer.json);
    EXPECT_EQ((*answer.json)["code"], "0000");
    EXPECT_EQ((*answer.json)["success"], true);
    EXPECT_EQ((*answer.json)["obj"]["quota"], "0000000001_10|0000000005_100|0000000006_30|0000000008_10|0000000011_30|3400000011_1|1500000012_20000950");

    auto received = lastReceived();
    EXPECT_EQ(received.path, "/tally/tallyLogin.service");
    const Json& parms = *received.parms;
    EXPECT_EQ(parms["appcd"], "10000");
    EXPECT_EQ(parms["appver"], "vIM01.0001.10");
    EXPECT_EQ(parms["hwver"], "R8-1.0.2");
    EXPECT_EQ(parms["devicecd"], "SN20261212");
    EXPECT_EQ(parms["username"], "13800000001");
    // Six characters go in and 256 arrive, so the field on the wire is not the plain password. The
    // next check shows that the peer still gets "123456" out of it.
    EXPECT_EQ(parms["password"].get<std::string>().size(), 256u);
    EXPECT_EQ(received.decrypted["password"], "123456");
    EXPECT_EQ(received.decrypted["sign"], "10000|vIM01.0001.10|SN20261212|13800000001");
    // Seven is the full set of common members: the six read above and sign. A member added to
    // every request would show up here.
    EXPECT_EQ(parms.size(), 7u);
}

// A refusal by the member system is still a completed exchange, so the status is "1" and the
// reason stands in the JSON. Callers have to look at success and code as well as at the status.
TEST_F(MemberSystemManagerTest, RefusalsArriveAsStatusOne) {
    struct Case {
        std::string username, password, code;
    };
    for (const auto& c : {Case{"13800000001", "wrong", "0004"}, Case{"19900000000", "123456", "0005"}}) {
        logIn(c.username, c.password);
        MemberSystemManagerAnswer answer = login();
        ASSERT_TRUE(answer.done);
        EXPECT_EQ(answer.status, "1");
        EXPECT_EQ((*answer.json)["success"], false);
        EXPECT_EQ((*answer.json)["code"], c.code);
    }
    // An identity text that does not match the fields is refused by the signature check.
    GlobleData::sharedInstance()->setLogin_sign("10000|forged");
    // logIn writes a matching sign of its own, so the deviating one must be set after it. Its
    // device code OTHER stands against SN20261212 in the fields, which gives 0003 although user
    // name and password are right.
    logIn("13800000001", "123456");
    GlobleData::sharedInstance()->setLogin_sign("10000|vIM01.0001.10|OTHER|13800000001");
    EXPECT_EQ((*login().json)["code"], "0003");
}

TEST_F(MemberSystemManagerTest, UpgradeCodesCarryTheDownloadAddress) {
    // The sign does not contain the hardware version, so this field can change alone without
    // failing the signature check. The answer is then 1004 and not 0003.
    GlobleData::sharedInstance()->setLogin_hwver("R8-0.9.0");
    MemberSystemManagerAnswer answer = login();
    EXPECT_EQ((*answer.json)["code"], "1004");
    EXPECT_EQ((*answer.json)["obj"]["url"], "https://firmware.morvanta.test/r8/1.0.1");
}

TEST_F(MemberSystemManagerTest, ReservedCharactersInTheUserNameArriveIntact) {
    // These characters have a meaning in URL-encoded text: left unescaped, "&" would end a field
    // and "+" would be read as a space. The user name travels plain and the password encrypted, so
    // both ways are covered, and code 0000 shows that the sign built from this name matched too.
    logIn("a&b+c#d=e", "p&ss+w#rd");
    MemberSystemManagerAnswer answer = login();
    ASSERT_TRUE(answer.done);
    EXPECT_EQ((*answer.json)["code"], "0000");
    auto received = lastReceived();
    EXPECT_EQ((*received.parms)["username"], "a&b+c#d=e");
    EXPECT_EQ(received.decrypted["password"], "p&ss+w#rd");
}

TEST_F(MemberSystemManagerTest, TradesAreQueriedWithNumericPaging) {
    const std::string start = dayBefore(1) + "000000", end = dayBefore(1) + "235959";
    MemberSystemManagerAnswer answer = call([&](auto callback) { manager->getTrads(1, 2, start, end, callback); });
    ASSERT_EQ(answer.status, "1");
    const Json& json = *answer.json;
    // The day holds 8 records while rows carries only the page of 2 that was asked for, so count
    // is the total and not the size of the page.
    EXPECT_EQ(json["count"], 8);
    ASSERT_EQ(json["rows"].size(), 2u);
    EXPECT_EQ(json["rows"][0]["transNo"], "000014");
    EXPECT_EQ(json["model"]["xfcount"], "4");
    EXPECT_EQ(json["model"]["xfamount"], "1000038.49");
    EXPECT_EQ(json["model"]["cxcount"], "1");
    // The copy is needed because lastReceived() returns a temporary; a reference into its parms
    // would dangle after this line.
    auto parms = *lastReceived().parms;
    EXPECT_EQ(parms["start"], 1);
    // Comparing with 1 would also accept 1.0, so the type is checked separately: paging must go
    // out as JSON integers.
    EXPECT_TRUE(parms["start"].is_number_integer());
    EXPECT_TRUE(parms["limit"].is_number_integer());
    EXPECT_EQ(parms["startdate"], start);
    EXPECT_EQ(parms["enddate"], end);

    // The first argument counts pages, not records. With 8 records and 2 to a page, page 4 holds
    // the seventh and eighth and page 5 is empty. Were it a record offset, 5 would still return
    // two rows.
    MemberSystemManagerAnswer second = call([&](auto callback) { manager->getTrads(4, 2, start, end, callback); });
    EXPECT_EQ((*second.json)["rows"].size(), 2u);
    MemberSystemManagerAnswer past = call([&](auto callback) { manager->getTrads(5, 2, start, end, callback); });
    EXPECT_EQ((*past.json)["rows"].size(), 0u);
}

TEST_F(MemberSystemManagerTest, BusinessSummary) {
    // The summary takes no arguments of its own; the common log-in fields alone tell the server
    // which merchant is meant.
    MemberSystemManagerAnswer answer = call([this](auto callback) { manager->getBizInfo(callback); });
    ASSERT_EQ(answer.status, "1");
    EXPECT_EQ((*answer.json)["obj"]["mchtName"], "测试商户一号店");
    EXPECT_EQ((*answer.json)["obj"]["creditSurplus"], "150000.00");
    EXPECT_EQ(lastReceived().path, "/tally/tallyGetRiskMStat.service");
}

TEST_F(MemberSystemManagerTest, ManagerCheckSendsTheNamePlainAndThePasswordEncrypted) {
    auto global = GlobleData::sharedInstance();
    // verifyAdmin takes no name or password as arguments but reads them from GlobleData, so both
    // must be set before the call.
    global->setManger("99");
    global->setMpassword("888888");
    MemberSystemManagerAnswer accepted = call([this](auto callback) { manager->verifyAdmin(callback); });
    EXPECT_EQ((*accepted.json)["success"], true);
    auto received = lastReceived();
    EXPECT_EQ((*received.parms)["manger"], "99");
    EXPECT_EQ(received.decrypted["mpassword"], "888888");

    // Only the password changes between the two calls, so the 0004 can come from nothing else. The
    // code is then passed to getErrorCodeDesc as a caller would do to show it.
    global->setMpassword("000000");
    MemberSystemManagerAnswer refused = call([this](auto callback) { manager->verifyAdmin(callback); });
    EXPECT_EQ((*refused.json)["code"], "0004");
    EXPECT_EQ(MemberSystemManager::getErrorCodeDesc((*refused.json)["code"].get<std::string>()), "密码错误");
}

TEST_F(MemberSystemManagerTest, PasswordChangeSendsBothPasswordsEncrypted) {
    auto global = GlobleData::sharedInstance();
    global->setOpassword("123456");
    global->setNpassword("654321");
    MemberSystemManagerAnswer answer = call([this](auto callback) { manager->modifyPsw(callback); });
    EXPECT_EQ((*answer.json)["success"], true);
    auto received = lastReceived();
    EXPECT_EQ(received.decrypted["opassword"], "123456");
    EXPECT_EQ(received.decrypted["npassword"], "654321");
    // Asks the server for its stored password, which shows that the change took effect and was not
    // merely acknowledged.
    EXPECT_EQ(server->passwordOf("13800000001"), "654321");
}

// A missing transtype and an empty one are treated alike: the member is left out altogether and
// not sent as an empty text.
TEST_F(MemberSystemManagerTest, PositionReportWithAndWithoutTranstype) {
    struct Case {
        std::optional<std::string> transtype;
        bool sent;
    };
    for (const auto& c : {Case{std::nullopt, false}, Case{std::string(""), false}, Case{std::string("02"), true}}) {
        MemberSystemManagerAnswer answer = call([&](auto callback) { manager->uploadLocation("30.123456", "120.123456", c.transtype, callback); });
        ASSERT_EQ(answer.status, "1");
        EXPECT_EQ((*answer.json)["code"], "0000");
        auto parms = *lastReceived().parms;
        EXPECT_EQ(parms["apptype"], "02");
        EXPECT_EQ(parms.contains("transtype"), c.sent);
        if (c.sent) {
            EXPECT_EQ(parms["transtype"], "02");
        }
        // Each coordinate is padded on the left to 22 characters after the "G": 13 blanks and the
        // 9 characters of the latitude, then 12 blanks and the 10 of the longitude, 45 characters
        // in all.
        EXPECT_EQ(parms["position"], "G" + std::string(13, ' ') + "30.123456" + std::string(12, ' ') + "120.123456");
    }
}

// Every service goes to its own path with the seven common members and exactly its own
// further members; the password and the identity text arrive encrypted in every one.
TEST_F(MemberSystemManagerTest, EveryServiceSendsItsPathAndExactlyItsMembers) {
    auto global = GlobleData::sharedInstance();
    global->setManger("99");
    global->setMpassword("888888");
    global->setOpassword("123456");
    // The new password equals the old one, so the password change in the middle of the table
    // leaves the log-in password valid for the position report that follows it.
    global->setNpassword("123456");
    // One service: its path, the call that starts it, the members it adds to the seven common
    // ones, and those of them that must arrive encrypted.
    struct Case {
        const char* path;
        std::function<void(MemberSystemManager::Callback)> start;
        std::set<std::string> further;
        std::set<std::string> encrypted;
    };
    const Case cases[] = {
        {"/tally/tallyLogin.service", [this](auto callback) { manager->login(callback); }, {}, {}},
        {"/tally/tallyQuery.service",
         [this](auto callback) { manager->getTrads(2, 10, "20261211000000", "20261211235959", callback); },
         {"startdate", "enddate", "start", "limit"}, {}},
        {"/tally/tallyGetRiskMStat.service", [this](auto callback) { manager->getBizInfo(callback); }, {}, {}},
        {"/tally/tallyVerifyManger.service", [this](auto callback) { manager->verifyAdmin(callback); },
         {"manger", "mpassword"}, {"mpassword"}},
        {"/tally/tallyCgPwd.service", [this](auto callback) { manager->modifyPsw(callback); },
         {"opassword", "npassword"}, {"opassword", "npassword"}},
        {"/tally/tallyPosition.service",
         [this](auto callback) { manager->uploadLocation("30.123456", "120.123456", std::string("02"), callback); },
         {"apptype", "transtype", "position"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptied for each case, so the size of 1 checked below counts this call alone and also
        // catches a request sent twice.
        server->clearReceived();
        MemberSystemManagerAnswer answer = call(c.start);
        ASSERT_TRUE(answer.done);
        EXPECT_EQ(answer.status, "1");
        ASSERT_EQ(server->received().size(), 1u);
        auto received = lastReceived();
        EXPECT_EQ(received.path, c.path);
        ASSERT_TRUE(received.parms);
        std::set<std::string> keys;
        for (const auto& [key, value] : received.parms->items()) keys.insert(key);
        std::set<std::string> expected{"appcd", "appver", "hwver", "devicecd", "username", "password", "sign"};
        expected.insert(c.further.begin(), c.further.end());
        // Comparing whole sets finds a missing member as well as one too many.
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(received.decrypted["password"], "123456");
        EXPECT_EQ(received.decrypted["sign"], "10000|vIM01.0001.10|SN20261212|13800000001");
        EXPECT_TRUE(received.undecryptable.empty());
        for (const auto& key : c.encrypted) EXPECT_TRUE(received.decrypted.count(key)) << key;
    }
}

// Without a callback the request still goes out, and its answer is simply dropped.
TEST_F(MemberSystemManagerTest, CallWithoutACallbackStillSends) {
    manager->login({});
    // With no callback there is no answer to wait for, so the arrival of the request at the server
    // is the signal.
    EXPECT_TRUE(platform::RunLoop::main()->runUntil([this] { return !server->received().empty(); }, std::chrono::seconds(20)));
    // Let the answer come back and be dropped.
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(lastReceived().path, "/tally/tallyLogin.service");
}

// Status "0" stands for an exchange that failed: an HTTP 500, a wrong content type or a refused
// connection. An empty body and a bare number still give "1", the first without any JSON and the
// second with JSON that is no object. Code that gets "1" must check both before reading members.
TEST_F(MemberSystemManagerTest, ScriptedFailuresGiveStatusZero) {
    using Script = sim::MemberServer::Script;
    struct Case {
        Script script;
        const char* status;
        std::optional<Json> json;
    };
    const Case cases[] = {
        {Script::Status500, "0", std::nullopt},
        {Script::WrongContentType, "0", std::nullopt},
        {Script::EmptyBody, "1", std::nullopt},
        {Script::BareNumber, "1", Json(1)},
        {Script::RefuseConnection, "0", std::nullopt},
    };
    for (const auto& c : cases) {
        server->setScript(c.script);
        MemberSystemManagerAnswer answer = login();
        ASSERT_TRUE(answer.done) << static_cast<int>(c.script);
        EXPECT_EQ(answer.status, c.status) << static_cast<int>(c.script);
        EXPECT_EQ(answer.json, c.json) << static_cast<int>(c.script);
    }
    // A script stays in force until it is replaced. The log-in after it shows that the same
    // manager works again once the failures are over.
    server->setScript(Script::Normal);
    EXPECT_EQ(login().status, "1");
}

TEST_F(MemberSystemManagerTest, AnswerLaterThanTheTimeOutGivesStatusZero) {
    platform::Clock::setTimeScale(0.01);  // the 60 s time-out lasts 0.6 s
    // The answer comes 1.4 s of real time after the time-out, so a loaded machine that
    // wakes the loading thread late still sees the time-out first.
    server->setScript(sim::MemberServer::Script::Delay, 200);
    // At this scale the server's 200 s last 2 s, against 0.6 s for the time-out. The wait is set
    // far above both, so that the loop does not give up before the client has reported.
    MemberSystemManagerAnswer answer = call([this](auto callback) { manager->login(callback); }, std::chrono::seconds(2000));
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.status, "0");
}

TEST_F(MemberSystemManagerTest, AFieldThatCannotBeEncryptedFailsTheCallLocally) {
    GlobleData::sharedInstance()->setLogin_password(std::string(117, 'x'));  // longer than one block takes
    MemberSystemManagerAnswer tooLong = login();
    EXPECT_EQ(tooLong.status, "0");
    GlobleData::sharedInstance()->setLogin_password(std::nullopt);
    EXPECT_EQ(login().status, "0");
    // Restores a valid log-in password, which every request carries, so that the next failure can
    // only come from the missing mpassword.
    logIn("13800000001", "123456");
    GlobleData::sharedInstance()->setMpassword(std::nullopt);
    GlobleData::sharedInstance()->setManger("99");
    EXPECT_EQ(call([this](auto callback) { manager->verifyAdmin(callback); }).status, "0");
    // Checked once at the end for all three calls: a field that cannot be encrypted stops the call
    // before anything is sent.
    EXPECT_TRUE(server->received().empty());
}

// A user name that is not UTF-8 cannot be written as JSON: the call fails on the main
// thread instead of leaving the log-in waiting for an answer that never comes.
TEST_F(MemberSystemManagerTest, ParametersThatCannotBeWrittenAsJsonFailTheCallLocally) {
    // The bytes FF and FE never occur in UTF-8. The digits are added as a separate text because a
    // hex escape takes in every hex digit after it, so "\xfe0001" would be read as one oversized
    // character.
    logIn(std::string("1380\xff\xfe") + "0001", "123456");
    MemberSystemManagerAnswer answer = login();
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.status, "0");
    EXPECT_FALSE(answer.json);
    EXPECT_TRUE(server->received().empty());
}

// The whole log of an exchange, with the logger switched on: answers and requests are
// there, card numbers only masked, and no expiry date, password or signature field.
TEST_F(MemberSystemManagerTest, LogOfAnExchangeHoldsNoCardDataOrSecrets) {
    EXPECT_FALSE(httpLog().isEnabled());
    // Switches the logger off on every way out of the block, including the return of a failed
    // ASSERT, so that it does not stay on for later tests.
    struct LogOn {
        LogOn() { httpLog().setEnabled(true); }
        ~LogOn() { httpLog().setEnabled(false); }
    };
    auto global = GlobleData::sharedInstance();
    const std::string password = "q7Zx9wLp";  // unlike any text the fixture holds
    global->setOpassword("123456");
    global->setNpassword(password);
    global->setManger("99");
    global->setMpassword("888888");

    ::testing::internal::CaptureStderr();
    {
        LogOn on;
        EXPECT_EQ((*call([this](auto callback) { manager->modifyPsw(callback); }).json)["success"], true);
        // The server knows only the new password from here on, so the log-in fields must follow
        // the change before the next call.
        logIn("13800000001", password);
        EXPECT_EQ((*login().json)["code"], "0000");
        // A limit of 1000 puts all 12 rows of both days on one page, so the log has to deal with
        // every record at once.
        auto records = call([this](auto callback) { manager->getTrads(1, 1000, dayBefore(2) + "000000", dayBefore(1) + "235959", callback); });
        ASSERT_EQ((*records.json)["rows"].size(), 12u);
        EXPECT_EQ((*call([this](auto callback) { manager->verifyAdmin(callback); }).json)["success"], true);
    }
    std::string log = ::testing::internal::GetCapturedStderr();

    // These three come first for a reason: on an empty log every check for an absent text would
    // pass. The masked number keeps the first six and the last four of the 16 digits, with six
    // stars between.
    EXPECT_NE(log.find("HTTP : JSON:"), std::string::npos);
    EXPECT_NE(log.find("622202******1234"), std::string::npos);
    EXPECT_NE(log.find("\"rows\""), std::string::npos);
    // The quotes matter. "2812" is searched as a whole JSON text, so the same digits inside a
    // longer number do not count, and password with only its closing quote also matches mpassword,
    // opassword and npassword.
    const std::string absent[] = {"6222020000001234", "6228480000005678", "dateExpr", "\"2812\"", "\"2901\"",
                                  password, "888888", "password\"", "\"sign\""};
    for (const auto& text : absent) EXPECT_EQ(log.find(text), std::string::npos) << text;
    // Nor the encrypted forms the member system received.
    for (const auto& received : server->received()) {
        for (const char* key : {"password", "sign", "mpassword", "opassword", "npassword"}) {
            // Only some services carry the further passwords, so a key is looked up where the
            // request has it.
            if (received.parms->contains(key)) {
                EXPECT_EQ(log.find((*received.parms)[key].get<std::string>()), std::string::npos) << key;
            }
        }
    }
}

TEST(MemberSystemManagerTextTest, PositionText) {
    EXPECT_EQ(MemberSystemManager::encodeLocation("", ""), "G" + std::string(44, ' '));
    std::string longText(23, '1');
    // A coordinate longer than 22 characters is neither cut nor padded: all 23 stay, and the
    // second still gets its own 21 blanks before the "1".
    EXPECT_EQ(MemberSystemManager::encodeLocation(longText, "1"), "G" + longText + std::string(21, ' ') + "1");
}

TEST(MemberSystemManagerTextTest, ResultCodeTexts) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"0001", "格式错误"},      {"0002", "不存在该应用"},   {"0003", "校验格式错"},   {"0004", "密码错误"},
        {"0005", "用户不存在"},    {"1001", "APP版本已更新"}, {"1002", "APP版本作废"}, {"1003", "硬件版本已更新"},
        {"1004", "硬件版本作废"}, {"0000", "未知错误"},       {"", "未知错误"},         {std::nullopt, "未知错误"},
    };
    // Whatever is not in the table gives the text for an unknown error, and that includes the
    // success code 0000 as well as an empty or missing code. The success flag must therefore be
    // looked at before a text is asked for.
    for (const auto& [code, text] : cases) EXPECT_EQ(MemberSystemManager::getErrorCodeDesc(code), text);
}
