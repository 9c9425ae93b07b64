// test-labels: threads
// test-shards: 6
// The emulated member system spoken to directly over HTTP: request validation, the
// decryption of the encrypted fields, the signature check, the trade list with its days
// counted back from today, and the scripts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <httplib.h>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/HostJournal.h"
#include "sim/member/JournalLedger.h"
#include "sim/member/MemberServer.h"
#include "sim/member/PasswordDigest.h"
#include "tests/sim/host/support/JournalLock.h"
#include "tests/sim/member/BookedRequest.h"
#include "tests/support/FreshTestFolder.h"
#include "tests/support/RealTimeWait.h"

using platform::Json;

namespace {

// The member system's answers are real work (RSA decryption, the journal) that a loaded machine
// slows down: a test's client waits for them rather than the library's five seconds.
void waitForRealWork(httplib::Client& client) {
    client.set_connection_timeout(30, 0);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
}

// Encrypts like a terminal does: PKCS#1 v1.5 under the certificate's key, hexadecimal.
std::string encrypt(const std::string& text) {
    std::string certFile = sim::MemberServer::defaultPrivateKeyFile();
    certFile = certFile.substr(0, certFile.rfind('/')) + "/member_cert.pem";
    FILE* file = std::fopen(certFile.c_str(), "r");
    if (!file) throw std::runtime_error("no certificate");
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    EVP_PKEY* key = X509_get_pubkey(cert);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char out[512];
    size_t length = sizeof out;
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_encrypt(ctx, out, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    X509_free(cert);
    std::string hex;
    char digits[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", out[i]);
        hex += digits;
    }
    return hex;
}

Json loginParms(const std::string& password = "123456") {
    return Json{{"appcd", "10000"}, {"appver", "vIM01.0001.10"}, {"hwver", "R8-1.0.2"}, {"devicecd", "SN1"},
                {"username", "13800000001"}, {"password", encrypt(password)},
                {"sign", encrypt("10000|vIM01.0001.10|SN1|13800000001")}};
}

// "yyyyMMdd" or "yyyy-MM-dd" of the day that many days before today.
std::string dayBefore(int days, const char* pattern = "yyyyMMdd") {
    platform::DateComponents noon = platform::Date::now().components();
    noon.hour = 12;
    noon.minute = noon.second = 0;
    return platform::Date::fromComponents(noon)->addingSeconds(-86400.0 * days).format(pattern);
}

// A trade-list query from days before today through today.
Json listParms(int daysBack, Json start, Json limit) {
    Json parms = loginParms();
    parms["startdate"] = dayBefore(daysBack) + "000000";
    parms["enddate"] = dayBefore(0) + "235959";
    parms["start"] = std::move(start);
    parms["limit"] = std::move(limit);
    return parms;
}

// A raw client socket, for requests no well-behaved client would send.
struct RawConnection {
    explicit RawConnection(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(fd); }
    bool send(const std::string& text) const { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
    // Reads what has arrived; true once the server has closed its side.
    bool readSome() {
        char buffer[4096];
        while (true) {
            ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) received.append(buffer, static_cast<size_t>(got));
            else return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    bool waitForClose(std::chrono::seconds wait = std::chrono::seconds(20)) {
        return testsupport::runUntilReal([this] { return readSome(); }, wait);
    }
    int fd = -1;
    bool connected = false;
    std::string received;
};

class MemberServerTest : public ::testing::Test {
protected:
    void SetUp() override { restart(sim::MemberServer::Options()); }
    void TearDown() override { platform::Clock::setTimeScale(1); }
    void restart(sim::MemberServer::Options options, std::shared_ptr<sim::JournalLedger> ledger = nullptr) {
        if (server) server->stop();
        options.port = 0;
        server = std::make_unique<sim::MemberServer>(options);
        if (ledger) server->setLedger(std::move(ledger));
        ASSERT_TRUE(server->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        waitForRealWork(*client);
    }
    httplib::Result get(const std::string& path, const std::optional<std::string>& parms) {
        std::string target = path;
        if (parms) target += "?parms=" + httplib::detail::encode_query_param(*parms);
        return client->Get(target.c_str());
    }
    Json answer(const std::string& path, const std::optional<std::string>& parms) {
        auto result = get(path, parms);
        if (!result) throw std::runtime_error("no answer");
        auto parsed = platform::parseJson(result->body);
        return parsed ? *parsed : Json();
    }
    std::unique_ptr<sim::MemberServer> server;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace

TEST_F(MemberServerTest, MalformedRequestsAreFormatErrors) {
    EXPECT_EQ(answer("/tally/tallyLogin.service", std::nullopt)["code"], "0001");
    EXPECT_EQ(answer("/tally/tallyLogin.service", std::string("{not json"))["code"], "0001");
    EXPECT_EQ(answer("/tally/tallyLogin.service", std::string("[1,2]"))["code"], "0001");
}

TEST_F(MemberServerTest, EncryptedFieldsAreDecryptedAndTheSignChecked) {
    Json ok = answer("/tally/tallyLogin.service", loginParms().dump(2));
    EXPECT_EQ(ok["code"], "0000");
    EXPECT_EQ(ok["success"], true);
    auto received = server->received().back();
    EXPECT_EQ(received.decrypted.at("password"), "123456");

    Json garbled = loginParms();
    garbled["password"] = "zz" + garbled["password"].get<std::string>().substr(2);
    EXPECT_EQ(answer("/tally/tallyLogin.service", garbled.dump())["code"], "0003");
    EXPECT_EQ(server->received().back().undecryptable, std::vector<std::string>{"password"});

    Json forged = loginParms();
    forged["devicecd"] = "SN2";  // the sign no longer matches
    EXPECT_EQ(answer("/tally/tallyLogin.service", forged.dump())["code"], "0003");
    EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms("bad").dump())["code"], "0004");
    EXPECT_EQ(answer("/tally/tallyUnknown.service", loginParms().dump())["code"], "0002");
}

TEST_F(MemberServerTest, PagingMembersMustBeNumbers) {
    EXPECT_EQ(answer("/tally/tallyQuery.service", listParms(2, "1", 10).dump())["code"], "0001");
    Json rows = answer("/tally/tallyQuery.service", listParms(2, 1, 10).dump());
    EXPECT_EQ(rows["code"], "0000");
    EXPECT_EQ(rows["count"], 22);
}

TEST_F(MemberServerTest, PagesOfAnySizePickTheRightRows) {
    // Ten days back holds all 24 records of the operator.
    struct Case {
        Json start, limit;
        size_t rows;
    };
    const Case cases[] = {
        {1, 3, 3},  {2, 3, 3},  {8, 3, 3},  {9, 3, 0},  {0, 2, 2},  {-5, 2, 2},  {1, 0, 0},  {1, -1, 0},
        {7, 4, 0},  {1, 100, 24},
        {Json(INT64_MAX), Json(INT64_MAX), 0},  {2, Json(INT64_MAX), 0},  {Json(UINT64_MAX), 2, 0},
        {Json(INT64_MIN), Json(INT64_MAX), 24},
    };
    for (const auto& c : cases) {
        Json page = answer("/tally/tallyQuery.service", listParms(10, c.start, c.limit).dump());
        EXPECT_EQ(page["count"], 24) << c.start << " " << c.limit;
        EXPECT_EQ(page["rows"].size(), c.rows) << c.start << " " << c.limit;
    }
}

TEST_F(MemberServerTest, TradeListServesThreeDaysInTheTerminalsFormat) {
    Json first = answer("/tally/tallyQuery.service", listParms(2, 1, 10).dump());
    ASSERT_EQ(first["rows"].size(), 10u);
    const Json& newest = first["rows"][0];
    EXPECT_EQ(newest["transType"], "消费");
    EXPECT_EQ(newest["transDate"], dayBefore(0, "yyyy-MM-dd"));
    EXPECT_EQ(newest["amount"], "12.00");
    EXPECT_EQ(newest["transState"], "00");
    EXPECT_EQ(newest["auth"], "120024");
    EXPECT_EQ(newest["openQuash"], "1");
    EXPECT_FALSE(newest.contains("daysAgo"));
    // Totals count today's rows only, in exact cents; the failed sale (state "10") is left out.
    EXPECT_EQ(first["model"], (Json{{"xfcount", "4"}, {"xfamount", "1000038.49"}, {"cxcount", "1"},
                                    {"cxamount", "20.50"}, {"thcount", "1"}, {"thamount", "5.00"}}));

    Json second = answer("/tally/tallyQuery.service", listParms(2, 2, 10).dump());
    ASSERT_EQ(second["rows"].size(), 10u);
    const Json& seventh = second["rows"][7];
    EXPECT_EQ(seventh["transNo"], "000007");
    EXPECT_EQ(seventh["transDate"], dayBefore(1, "yyyy-MM-dd"));
    EXPECT_EQ(answer("/tally/tallyQuery.service", listParms(2, 3, 10).dump())["rows"].size(), 2u);
    EXPECT_EQ(answer("/tally/tallyQuery.service", listParms(2, 4, 10).dump())["rows"].size(), 0u);
    // Today alone, as the header asks for it.
    EXPECT_EQ(answer("/tally/tallyQuery.service", listParms(0, 1, 1000).dump())["count"], 10);
}

TEST_F(MemberServerTest, TestsAddAndChangeRecordsWhileItRuns) {
    ASSERT_TRUE(server->addSale("13800000001", {"000031", "261212000031", "88.88"}));
    ASSERT_TRUE(server->addRecord("13800000001", Json{{"transNo", "000032"}, {"transType", "消费"}}, 3));
    Json list = answer("/tally/tallyQuery.service", listParms(2, 1, 10).dump());
    EXPECT_EQ(list["count"], 23);  // the record of three days ago is outside the window
    const Json& sale = list["rows"][0];
    EXPECT_EQ(sale["transNo"], "000031");
    EXPECT_EQ(sale["sysTraceNum"], "261212000031");
    EXPECT_EQ(sale["amount"], "88.88");
    EXPECT_EQ(sale["transDate"], dayBefore(0, "yyyy-MM-dd"));
    EXPECT_EQ(sale["openRevoke"], "1");
    EXPECT_EQ(list["model"]["xfcount"], "5");
    EXPECT_EQ(list["model"]["xfamount"], "1000127.37");

    ASSERT_TRUE(server->changeRecord("13800000001", "000031", Json{{"transState", "20"}, {"openQuash", "0"}}));
    EXPECT_FALSE(server->changeRecord("13800000001", "999999", Json{{"transState", "20"}}));
    EXPECT_FALSE(server->addSale("nobody", {"000033", "261212000033", "1.00"}));
    Json changed = answer("/tally/tallyQuery.service", listParms(2, 1, 10).dump())["rows"][0];
    EXPECT_EQ(changed["transState"], "20");
    EXPECT_EQ(changed["openQuash"], "0");
    EXPECT_EQ(changed["amount"], "88.88");
}

// One ledger: what the payment host books is listed ahead of the seeded records and counted
// in the list's totals and in the summary, and a void booked later shows on both rows.
TEST_F(MemberServerTest, TradesTheHostBooksAreListedAndCounted) {
    sim::HostJournal journal;
    restart(sim::MemberServer::Options(), std::make_shared<sim::JournalLedger>(journal));
    sim::HostJournal::Trade sale;
    sale.serial = "SN1";
    sale.transType = 901;
    sale.trace = 41;
    sale.card = "6222021234567890128";
    sale.amount = 1234;
    sale.returnCode = "00";
    sale.messageId = test::bookedRequest(journal, "13800000001");
    ASSERT_TRUE(journal.book(sale, {}, {}));
    sim::HostJournal::Trade declined = sale;
    declined.trace = 42;
    declined.state = sim::HostJournal::TradeState::Declined;
    declined.returnCode = "51";
    ASSERT_TRUE(journal.book(declined, {}, {}));

    Json list = answer("/tally/tallyQuery.service", listParms(2, 1, 10).dump());
    EXPECT_EQ(list["count"], 23);
    const Json& listed = list["rows"][0];
    EXPECT_EQ(listed["transNo"], "000041");
    EXPECT_EQ(listed["sysTraceNum"], sale.reference);
    EXPECT_EQ(listed["amount"], "12.34");
    EXPECT_EQ(listed["transDate"], dayBefore(0, "yyyy-MM-dd"));
    EXPECT_EQ(listed["openQuash"], "1");
    EXPECT_EQ(list["model"]["xfcount"], "5");
    EXPECT_EQ(list["model"]["xfamount"], "1000050.83");
    Json summary = answer("/tally/tallyGetRiskMStat.service", loginParms().dump())["obj"];
    EXPECT_EQ(summary["xfcount"], "5");
    EXPECT_EQ(summary["xfamount"], "1000050.83");
    EXPECT_EQ(summary["settlDate"], dayBefore(0));
    EXPECT_EQ(summary["mchtName"], "测试商户一号店");

    sim::HostJournal::Trade voiding = sale;
    voiding.transType = 902;
    voiding.trace = 43;
    voiding.originalId = sale.id;
    sale.state = sim::HostJournal::TradeState::Voided;
    ASSERT_TRUE(journal.book(voiding, {}, {sale}));
    list = answer("/tally/tallyQuery.service", listParms(2, 1, 10).dump());
    EXPECT_EQ(list["rows"][0]["transType"], "消费撤销");
    EXPECT_EQ(list["rows"][1]["transNo"], "000041");
    EXPECT_EQ(list["rows"][1]["transState"], "20");
    EXPECT_EQ(list["rows"][1]["openQuash"], "0");
    EXPECT_EQ(list["model"]["cxcount"], "2");
    EXPECT_EQ(list["model"]["cxamount"], "32.84");
    summary = answer("/tally/tallyGetRiskMStat.service", loginParms().dump())["obj"];
    EXPECT_EQ(summary["cxcount"], "2");    server->stop();  // before the journal it reads goes
}

// The seeded rows are trades a host could have booked: none later today than the clock, none
// for nothing, none without the card that paid.
TEST_F(MemberServerTest, SeededRowsLookLikeBookedTrades) {
    const std::string now = platform::Date::now().format("HH:mm:ss");
    const Json list = answer("/tally/tallyQuery.service", listParms(10, 1, 100).dump());
    ASSERT_EQ(list["rows"].size(), 24u);
    for (const auto& row : list["rows"]) {
        const std::string trace = row.value("transNo", "");
        EXPECT_FALSE(row.value("pan", "").empty()) << trace;
        EXPECT_GT(std::stod(row.value("amount", "0")), 0.005) << trace;
        EXPECT_EQ(row.value("transTime", "").size(), 8u) << trace;
        if (row.value("transDate", "") == dayBefore(0, "yyyy-MM-dd")) {
            EXPECT_LE(row.value("transTime", ""), now) << trace;
        }
    }
}

// A page is read from the journal a page at a time: the host's trades of the operator newest
// first, then the records; a page may hold the last trades and the first records.
TEST_F(MemberServerTest, PagesRunFromTheOperatorsTradesIntoTheRecords) {
    sim::HostJournal journal;
    restart(sim::MemberServer::Options(), std::make_shared<sim::JournalLedger>(journal));
    for (int trace = 1; trace <= 15; ++trace) {
        sim::HostJournal::Trade sale;
        sale.transType = 901;
        sale.trace = trace;
        sale.card = "6222021234567890128";
        sale.amount = 100;
        sale.returnCode = "00";
        sale.messageId = test::bookedRequest(journal, trace % 8 == 0 ? "13800000002" : "13800000001");
        ASSERT_TRUE(journal.book(sale, {}, {}));
    }
    auto traces = [&](Json start, Json limit) {
        const Json page = answer("/tally/tallyQuery.service", listParms(10, std::move(start), std::move(limit)).dump());
        std::vector<std::string> out;
        for (const auto& row : page["rows"]) out.push_back(row["transNo"]);
        EXPECT_EQ(page["count"], 14 + 24);
        return out;
    };
    EXPECT_EQ(traces(1, 10), (std::vector<std::string>{"000015", "000014", "000013", "000012", "000011", "000010",
                                                        "000009", "000007", "000006", "000005"}));
    EXPECT_EQ(traces(2, 10), (std::vector<std::string>{"000004", "000003", "000002", "000001", "000024", "000023",
                                                        "000022", "000021", "000020", "000019"}));
    EXPECT_EQ(traces(4, 10).size(), 8u);
    EXPECT_EQ(traces(1, 1), std::vector<std::string>{"000015"});
    const Json model = answer("/tally/tallyQuery.service", listParms(0, 1, 1).dump())["model"];
    EXPECT_EQ(model["xfcount"], "18");  // four seeded, fourteen booked
    server->stop();  // before the journal it reads goes
}

// A member system started again on the journal file it seeded lists each seed record once.
TEST_F(MemberServerTest, SeedingAKeptJournalFileAgainAddsNothing) {
    const auto path = std::filesystem::temp_directory_path() / ("member-journal-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    sim::MemberServer::Options options;
    options.journalFile = path.string();
    for (int round = 1; round <= 2; ++round) {
        restart(options);
        EXPECT_EQ(answer("/tally/tallyQuery.service", listParms(10, 1, 100).dump())["count"], 24) << round;
    }
    server->stop();
    std::filesystem::remove(path);
}

// A password changed on a journal file is the operator's password when the member system
// starts again on it; the file keeps a digest of it, never the password.
TEST_F(MemberServerTest, AChangedPasswordLastsAcrossAStartOnTheKeptJournal) {
    const auto path = std::filesystem::temp_directory_path() / ("member-password-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    sim::MemberServer::Options options;
    options.journalFile = path.string();
    restart(options);
    Json change = loginParms("123456");
    change["opassword"] = encrypt("123456");
    change["npassword"] = encrypt("975310");
    ASSERT_EQ(answer("/tally/tallyCgPwd.service", change.dump())["code"], "0000");

    restart(options);
    EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms("123456").dump())["code"], "0004");
    EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms("975310").dump())["code"], "0000");
    server->stop();
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("975310"), std::string::npos);
    std::filesystem::remove(path);

    restart(sim::MemberServer::Options());  // a journal in memory starts from the fixture's
    EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms("123456").dump())["code"], "0000");
}

// An empty new password is refused and the old one stays: no one could log in with it.
TEST_F(MemberServerTest, AnEmptyOrBlankNewPasswordIsRefusedAndTheOldOneStays) {
    for (const char* fresh : {"", " ", "  \t "}) {
        SCOPED_TRACE(std::string("new password '") + fresh + "'");
        Json change = loginParms("123456");
        change["opassword"] = encrypt("123456");
        change["npassword"] = encrypt(fresh);
        EXPECT_EQ(answer("/tally/tallyCgPwd.service", change.dump())["code"], "0003");
        EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms("123456").dump())["code"], "0000");
        EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms(fresh).dump())["code"], "0004");
    }
}

TEST_F(MemberServerTest, ManagerCheckSaysSuccessAsTrueOrAsOne) {
    Json parms = loginParms();
    parms["manger"] = "99";
    parms["mpassword"] = encrypt("888888");
    Json accepted = answer("/tally/tallyVerifyManger.service", parms.dump());
    EXPECT_EQ(accepted["success"], true);
    server->setManagerSuccessForm(sim::MemberServer::SuccessForm::Number);
    accepted = answer("/tally/tallyVerifyManger.service", parms.dump());
    EXPECT_TRUE(accepted["success"].is_number_integer());
    EXPECT_EQ(accepted["success"], 1);
    parms["mpassword"] = encrypt("000000");
    Json refused = answer("/tally/tallyVerifyManger.service", parms.dump());
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["code"], "0004");
}

TEST_F(MemberServerTest, ScriptsChangeTheAnswers) {
    using Script = sim::MemberServer::Script;
    std::string parms = loginParms().dump();
    server->setScript(Script::Status500);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->status, 500);
    server->setScript(Script::WrongContentType);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->get_header_value("Content-Type"), "application/json;charset=UTF-8");
    server->setScript(Script::EmptyBody);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->body, "");
    server->setScript(Script::BareNumber);
    EXPECT_EQ(get("/tally/tallyLogin.service", parms)->body, "1");
    server->setScript(Script::RefuseConnection);
    EXPECT_FALSE(get("/tally/tallyLogin.service", parms));
    server->setScript(Script::Normal);
    auto normal = get("/tally/tallyLogin.service", parms);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->get_header_value("Content-Type"), "text/html;charset=UTF-8");
}

// Eight clients that start a request and keep adding to it hold a socket each, not the
// server: an ordinary request is still answered while they go on.
// A held page is made at once and answered at its release; the day's totals, asked with the
// smallest page, are answered meanwhile. A stop lets a held page go rather than wait for it.
TEST_F(MemberServerTest, HeldPagesWaitForTheirReleaseWhileOtherRequestsAreAnswered) {
    const auto waitFor = [](const std::function<bool()>& condition) {
        return platform::RunLoop::main()->runUntil(condition, platform::seconds(30));
    };
    // A page asked on a thread and a client of its own.
    const std::string pageTarget =
        "/tally/tallyQuery.service?parms=" + httplib::detail::encode_query_param(listParms(2, 1, 10).dump());
    const int port = server->port();
    const auto askPage = [pageTarget, port] {
        httplib::Client own("127.0.0.1", port);
        waitForRealWork(own);
        auto result = own.Get(pageTarget.c_str());
        auto parsed = result ? platform::parseJson(result->body) : std::nullopt;
        return parsed ? *parsed : Json();
    };
    server->setScript(sim::MemberServer::Script::HoldPages);
    std::atomic<bool> answered{false};
    Json page;
    std::thread asking([&] {
        page = askPage();
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return server->heldPages() == 1; }));
    Json totals = answer("/tally/tallyQuery.service", listParms(0, 1, 1).dump());
    EXPECT_EQ(totals["rows"].size(), 1u);
    EXPECT_FALSE(answered);
    server->releaseHeld();
    asking.join();
    EXPECT_EQ(page["rows"].size(), 10u);
    EXPECT_EQ(server->heldPages(), 0u);

    std::thread stranded([&] { (void)askPage(); });
    ASSERT_TRUE(waitFor([&] { return server->heldPages() == 1; }));
    server->stop();
    stranded.join();
    EXPECT_EQ(server->heldPages(), 0u);
}

TEST_F(MemberServerTest, SlowClientsDoNotStopOthers) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->connected);
        ASSERT_TRUE(slow.back()->send("GET /tally/tallyLogin.service?parms=%7B HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([this] { return server->openConnections() >= 8; }, std::chrono::seconds(20)));
    std::atomic<bool> answered{false};
    std::string code;
    std::thread ordinary([&] {
        httplib::Client own("127.0.0.1", server->port());
        waitForRealWork(own);
        auto result = own.Get(("/tally/tallyLogin.service?parms=" + httplib::detail::encode_query_param(loginParms().dump(2))).c_str());
        auto body = result ? platform::parseJson(result->body) : std::nullopt;
        if (body && body->contains("code")) code = (*body)["code"].get<std::string>();
        answered = true;
    });
    auto nextByte = platform::Clock::now();
    platform::RunLoop::main()->runUntil(
        [&] {
            if (platform::Clock::now() >= nextByte) {  // one more header byte a second from each
                for (auto& connection : slow) (void)connection->send("x");
                nextByte = platform::Clock::now() + platform::seconds(1);
            }
            return answered.load();
        },
        std::chrono::seconds(20));
    ordinary.join();
    EXPECT_EQ(code, "0000");
    for (auto& connection : slow) EXPECT_FALSE(connection->readSome());  // still waiting, not answered
}

// Slow clients holding every place the server has do not keep a good client out: the one that
// has waited longest for its request makes room, and the good client is answered.
TEST_F(MemberServerTest, GoodClientIsAnsweredWhileSlowOnesHoldEveryPlace) {
    constexpr size_t kPlaces = 24;
    sim::MemberServer::Options options;
    options.limits.maxConnections = kPlaces;
    restart(options);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (size_t i = 0; i < kPlaces; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->connected);
        ASSERT_TRUE(slow.back()->send("GET /tally/"));
    }
    ASSERT_TRUE(platform::RunLoop::main()->runUntil([&] { return server->openConnections() >= kPlaces; },
                                                    std::chrono::seconds(20)));
    const std::string request = "GET /tally/tallyLogin.service?parms=" +
                                httplib::detail::encode_query_param(loginParms().dump()) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int round = 0; round < 3; ++round) {
        RawConnection good(server->port());
        ASSERT_TRUE(good.connected);
        ASSERT_TRUE(good.send(request));
        EXPECT_TRUE(good.waitForClose());
        EXPECT_NE(good.received.find("\"code\":\"0000\""), std::string::npos) << round << good.received;
    }
    EXPECT_TRUE(slow.front()->waitForClose()) << "the oldest made room";
    EXPECT_EQ(slow.front()->received, "");
}

// A client that says nothing, one that stops half-way and one that sends a byte now and
// then are all closed: the first two when idle too long, the last when its request has
// taken too long altogether.
TEST_F(MemberServerTest, IdleAndUnfinishedConnectionsTimeOut) {
    sim::MemberServer::Options options;
    options.limits.idleTimeout = platform::seconds(2);
    options.limits.requestTimeout = platform::seconds(5);
    restart(options);
    platform::Clock::setTimeScale(0.1);
    RawConnection silent(server->port()), halfOpen(server->port()), dribbling(server->port());
    ASSERT_TRUE(halfOpen.send("GET /tally/tallyLogin.service HTTP/1.1\r\n"));
    ASSERT_TRUE(dribbling.send("GET /tally/"));
    auto nextByte = platform::Clock::now();
    bool closed = testsupport::runUntilReal(
        [&] {
            if (platform::Clock::now() >= nextByte) {
                (void)dribbling.send("a");
                nextByte = platform::Clock::now() + platform::milliseconds(200);
            }
            return dribbling.readSome();
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(silent.waitForClose());
    EXPECT_TRUE(halfOpen.waitForClose());
    EXPECT_EQ(dribbling.received, "");  // closed without an answer
    EXPECT_TRUE(testsupport::runUntilReal([this] { return server->openConnections() == 0; }, std::chrono::seconds(20)));
}

// Requests larger than the limit are refused with 413 before they are read in full.
TEST_F(MemberServerTest, OversizedRequestsAreRefused) {
    const std::string huge(20 * 1024, 'a');
    const std::pair<const char*, std::string> cases[] = {
        {"long target", "GET /tally/tallyLogin.service?parms=" + huge + " HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"long header", "GET /tally/tallyLogin.service HTTP/1.1\r\nX-Fill: " + huge + "\r\n\r\n"},
        {"declared body", "GET /tally/tallyLogin.service HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n"},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(request));
        ASSERT_TRUE(connection.waitForClose());
        EXPECT_EQ(connection.received.rfind("HTTP/1.1 413", 0), 0u) << connection.received;
    }
    EXPECT_TRUE(server->received().empty());
    EXPECT_EQ(answer("/tally/tallyLogin.service", loginParms().dump(2))["code"], "0000");
}

// The record of requests keeps the newest ones only.
TEST_F(MemberServerTest, TheRecordOfRequestsIsBounded) {
    sim::MemberServer::Options options;
    options.maxRecorded = 3;
    restart(options);
    for (int i = 1; i <= 5; ++i) answer("/tally/tallyLogin.service", std::to_string(i));
    auto received = server->received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received.front().rawParms, "3");
    EXPECT_EQ(received.back().rawParms, "5");
}

// ---- a journal that cannot be read for one request ----

namespace {

constexpr const char* kOperator = "13800000001";
// The operator's password, changed in an earlier run: only its digest is kept in the journal.
constexpr const char* kChangedPassword = "654321";

// A member system on a journal file that holds a service trade the payment host booked today for
// the operator and a trade of nobody's after it, the operator's password changed before; a
// second connection takes the journal from it for one read at a time.
class MemberJournalReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::freshTestFolder("member-journal-read");
        path = (folder / "journal.db").string();
        held = false;
        journal = std::make_unique<sim::HostJournal>(path);
        ASSERT_TRUE(journal->isOpen());
        // Only the wait for the other connection's hold is shortened.
        journal->setBusyTimeout(std::chrono::milliseconds(50));
        ledger = std::make_shared<sim::JournalLedger>(*journal);
        ASSERT_TRUE(ledger->setPasswordDigest(kOperator, *sim::PasswordDigest::of(kChangedPassword)));
        bookTopUp();
        lock = std::make_unique<simtest::JournalLock>(path);
    }
    void TearDown() override {
        if (server) server->stop();
        journal->setPointHook(nullptr);
        lock.reset();
        server.reset();
        ledger.reset();
        journal.reset();
        std::filesystem::remove_all(folder);
    }

    void bookTopUp() {
        sim::HostJournal::Trade topUp;
        topUp.serial = "SN1";
        topUp.transType = 916;
        topUp.trace = 77;
        topUp.card = "6222021234567890128";
        topUp.amount = 5000;
        topUp.returnCode = "00";
        topUp.messageId = test::bookedRequest(*journal, kOperator, "0000000006");
        sim::HostJournal::ServiceRow service;
        service.telephone = "13900000002";
        ASSERT_TRUE(journal->book(topUp, {}, service));
        sim::HostJournal::Trade unnamed = topUp;
        unnamed.trace = 78;
        unnamed.messageId = 0;  // no request: nobody's
        ASSERT_TRUE(journal->book(unnamed, {}, std::vector<sim::HostJournal::Trade>{}));
    }

    // The other connection holds the journal from the `nth` time the point `holdAt` is reached
    // until the point `letGoAt`.
    void holdBetween(const std::string& holdAt, int nth, const std::string& letGoAt) {
        journal->setPointHook([this, holdAt, letGoAt, nth, seen = 0](const char* point, int) mutable {
            if (point == holdAt && ++seen == nth) held = lock->hold();
            else if (point == letGoAt) lock->letGo();
        });
    }
    // For the `nth` read `what` alone.
    void holdFor(const std::string& what, int nth = 1) { holdBetween("reading-" + what, nth, "read-" + what); }

    bool startServer() {
        sim::MemberServer::Options options;
        options.port = 0;
        server = std::make_unique<sim::MemberServer>(options);
        server->setLedger(ledger);
        if (!server->start()) return false;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        waitForRealWork(*client);
        return true;
    }

    std::filesystem::path folder;
    std::string path;
    std::unique_ptr<sim::HostJournal> journal;
    std::shared_ptr<sim::JournalLedger> ledger;
    std::unique_ptr<simtest::JournalLock> lock;
    std::unique_ptr<sim::MemberServer> server;
    std::unique_ptr<httplib::Client> client;
    std::atomic<bool> held{false};
};

Json changedLogin() { return loginParms(kChangedPassword); }

Json managerCheck() {
    Json parms = changedLogin();
    parms["manger"] = "99";
    parms["mpassword"] = encrypt("888888");
    return parms;
}

Json passwordChange() {
    Json parms = changedLogin();
    parms["opassword"] = encrypt(kChangedPassword);
    parms["npassword"] = encrypt("975310");
    return parms;
}

Json positionReport() {
    Json parms = changedLogin();
    parms["apptype"] = "02";
    parms["position"] = "G" + std::string(13, ' ') + "39.904200" + std::string(12, ' ') + "116.407396";
    return parms;
}

Json todaysList() {
    Json parms = listParms(0, 1, 10);
    const Json login = changedLogin();
    parms["password"] = login["password"];
    return parms;
}

// Each read of the journal a request of the member system makes, failing for that request alone:
// the request is failed (HTTP 500, a refusal no terminal takes for an answer), never answered as
// an empty list, zero totals or a wrong password; once the journal is free the same request is
// answered.
struct MemberReadCase {
    const char* name;
    const char* path;
    Json (*parms)();
    const char* read;
    int nth;
    // Held from the read's start to its end, unless the case holds the journal from the end of
    // the read until this point.
    const char* letGoAt;
};

const MemberReadCase kMemberReadCases[] = {
    {"log-in: the kept password", "/tally/tallyLogin.service", changedLogin, "operator-secret", 1, ""},
    {"list: the listed records", "/tally/tallyQuery.service", todaysList, "listed-records", 1, ""},
    {"list: the trades booked since the last look", "/tally/tallyQuery.service", todaysList, "untagged-trades", 1, ""},
    {"list: a new trade's request", "/tally/tallyQuery.service", todaysList, "message", 1, ""},
    // The tags cannot be written while the journal is held; it is free again for the count.
    {"list: the tags of the new trades", "/tally/tallyQuery.service", todaysList, "message", 2,
     "reading-listed-count"},
    {"list: the count", "/tally/tallyQuery.service", todaysList, "listed-count", 1, ""},
    {"list: the page's trades", "/tally/tallyQuery.service", todaysList, "operator-trades", 1, ""},
    {"list: a service trade's row", "/tally/tallyQuery.service", todaysList, "service-of-trade", 1, ""},
    {"list: a listed trade's request", "/tally/tallyQuery.service", todaysList, "message", 3, ""},
    {"list: today's totals", "/tally/tallyQuery.service", todaysList, "operator-totals", 1, ""},
    {"summary: the listed records", "/tally/tallyGetRiskMStat.service", changedLogin, "listed-records", 1, ""},
    {"summary: today's totals", "/tally/tallyGetRiskMStat.service", changedLogin, "operator-totals", 1, ""},
    {"manager check: the kept password", "/tally/tallyVerifyManger.service", managerCheck, "operator-secret", 1, ""},
    {"password change: the log-in password", "/tally/tallyCgPwd.service", passwordChange, "operator-secret", 1, ""},
    {"password change: the old password", "/tally/tallyCgPwd.service", passwordChange, "operator-secret", 2, ""},
    {"position: the kept password", "/tally/tallyPosition.service", positionReport, "operator-secret", 1, ""},
};

}  // namespace

class MemberJournalReadCaseTest : public MemberJournalReadTest,
                                   public ::testing::WithParamInterface<MemberReadCase> {};

TEST_P(MemberJournalReadCaseTest, EachReadTheJournalCannotGiveFailsTheRequest) {
    const MemberReadCase& c = GetParam();
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(startServer());
    const std::string target = std::string(c.path) + "?parms=" + httplib::detail::encode_query_param(c.parms().dump());
    if (*c.letGoAt)
        holdBetween(std::string("read-") + c.read, c.nth, c.letGoAt);
    else
        holdFor(c.read, c.nth);
    const auto failed = client->Get(target.c_str());
    journal->setPointHook(nullptr);
    lock->letGo();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(held) << "the read was made and held";
    EXPECT_EQ(failed->status, 500) << failed->body;
    const auto body = platform::parseJson(failed->body);
    ASSERT_TRUE(body && body->is_object()) << failed->body;
    EXPECT_EQ((*body)["success"], false);
    EXPECT_EQ((*body)["code"], "0009");
    EXPECT_FALSE(body->contains("rows") || body->contains("count") || body->contains("obj")) << failed->body;

    const auto answered = client->Get(target.c_str());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(platform::parseJson(answered->body).value_or(Json())["code"], "0000") << answered->body;
}

INSTANTIATE_TEST_SUITE_P(Reads, MemberJournalReadCaseTest, ::testing::ValuesIn(kMemberReadCases),
                         [](const ::testing::TestParamInfo<MemberReadCase>& info) {
                             return "Read" + std::to_string(info.index);
                         });
// A member system that cannot read the passwords kept in its journal does not start: it would
// take the fixture's password and refuse the operator's own as wrong.
TEST_F(MemberJournalReadTest, AMemberSystemThatCannotReadTheKeptPasswordsDoesNotStart) {
    holdFor("operator-secret");
    EXPECT_FALSE(startServer());
    EXPECT_TRUE(held);
    journal->setPointHook(nullptr);
    lock->letGo();
    ASSERT_TRUE(startServer());
    const auto login = client->Get(("/tally/tallyLogin.service?parms=" +
                                    httplib::detail::encode_query_param(changedLogin().dump())).c_str());
    ASSERT_TRUE(login);
    EXPECT_EQ(platform::parseJson(login->body).value_or(Json())["code"], "0000");
}
