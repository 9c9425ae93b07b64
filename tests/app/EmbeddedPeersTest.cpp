// The peers the program starts in its own process: each one answers where the settings say,
// and nothing answers once they are stopped; on the journal kept in the app's data folder a
// start lists what an earlier one recorded, a fresh start only the seeded records.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/pos/EmbeddedPeers.h"
#include "platform/ble/VirtualRadio.h"
#include "sim/host/HostJournal.h"
#include "sim/host/PaymentHost.h"
#include "sim/member/MemberServer.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderDownloadStore.h"
#include "sim/support/FirmwarePartVersion.h"

namespace {

// True when a TLS handshake with the loopback port completes and the server shows a certificate.
bool tlsHandshake(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool secured = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            X509* certificate = SSL_get1_peer_certificate(ssl);
            secured = certificate != nullptr;
            X509_free(certificate);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    ::close(fd);
    return secured;
}

// The member system's answer to a log-in with no parameters: a format error, code "0001".
httplib::Result askMemberSystem(const std::string& baseURL) {
    httplib::Client client(baseURL);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    return client.Get("/tally/tallyLogin.service");
}

// The advertised name of the reader while the radio hosts it.
std::optional<std::string> radioName(const std::shared_ptr<sim::EmulatedReader>& reader) {
    for (const auto& peripheral : platform::VirtualRadio::shared()->peripherals()) {
        if (peripheral->identifier() == reader->identifier()) return peripheral->config().localName.value_or("");
    }
    return std::nullopt;
}

TEST(EmbeddedPeersTest, EachPeerAnswersWhereTheSettingsPointAndNoneAfterStop) {
    pos::AppSettings settings;
    settings.hotline = "400-000-0000";
    pos::EmbeddedPeers peers;
    std::string error;
    ASSERT_TRUE(peers.start(settings, &error)) << error;

    EXPECT_EQ(settings.tradeHost, "127.0.0.1");
    EXPECT_EQ(settings.kmsHost, "127.0.0.1");
    EXPECT_NE(settings.tradePort, settings.kmsPort);
    EXPECT_EQ(settings.hotline, "400-000-0000");
    EXPECT_TRUE(tlsHandshake(settings.tradePort));
    EXPECT_TRUE(tlsHandshake(settings.kmsPort));
    const auto reply = askMemberSystem(settings.memberBaseURL);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find("0001"), std::string::npos) << reply->body;
    const auto reader = peers.reader();
    ASSERT_TRUE(reader);
    const auto name = radioName(reader);
    ASSERT_TRUE(name);
    EXPECT_NE(name->find("R8"), std::string::npos) << *name;

    peers.stop();
    EXPECT_FALSE(tlsHandshake(settings.tradePort));
    EXPECT_FALSE(tlsHandshake(settings.kmsPort));
    EXPECT_FALSE(askMemberSystem(settings.memberBaseURL));
    EXPECT_FALSE(radioName(reader));
    EXPECT_EQ(peers.paymentHost(), nullptr);
    peers.stop();
}

TEST(EmbeddedPeersTest, PeersLeftOutKeepTheirSettings) {
    pos::AppSettings settings;
    settings.tradeHost = "10.9.8.7";
    settings.memberBaseURL = "http://members.example";
    pos::EmbeddedPeers peers;
    std::string error;
    ASSERT_TRUE(peers.start(settings, {.reader = false, .paymentHost = false, .memberSystem = true}, &error)) << error;
    EXPECT_EQ(settings.tradeHost, "10.9.8.7");
    EXPECT_EQ(settings.tradePort, 29100);
    EXPECT_EQ(settings.kmsPort, 29110);
    EXPECT_NE(settings.memberBaseURL, "http://members.example");
    EXPECT_EQ(peers.paymentHost(), nullptr);
    EXPECT_EQ(peers.reader(), nullptr);
    EXPECT_TRUE(askMemberSystem(settings.memberBaseURL));
}

TEST(EmbeddedPeersTest, TwoSetsRunSideBySideOnTheirOwnPorts) {
    pos::AppSettings first;
    pos::AppSettings second;
    pos::EmbeddedPeers one;
    pos::EmbeddedPeers two;
    ASSERT_TRUE(one.start(first, {.reader = false}, nullptr));
    ASSERT_TRUE(two.start(second, {.reader = false}, nullptr));
    EXPECT_NE(first.tradePort, second.tradePort);
    EXPECT_NE(first.memberBaseURL, second.memberBaseURL);
    one.stop();
    EXPECT_TRUE(tlsHandshake(second.tradePort));
}

// The operator whose records the kept-journal test looks at.
constexpr const char* kOperator = "13800000001";

// The operator's records after a start of the member system and the payment host on the
// journal that keptJournalFile(fresh) gives, with `record` added when it is not empty.
std::vector<std::string> recordsAfterStart(bool fresh, const std::string& record = "") {
    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    pos::EmbeddedPeers::Choice choice;
    choice.reader = choice.updateServer = choice.feedbackService = false;
    peers.setJournalFile(pos::EmbeddedPeers::keptJournalFile(fresh));
    std::string error;
    EXPECT_TRUE(peers.start(settings, choice, &error)) << error;
    if (!peers.memberSystem()) return {};
    if (!record.empty()) {
        EXPECT_TRUE(peers.memberSystem()->addRecord(kOperator, {{"transNo", record}}));
    }
    std::vector<std::string> traces;
    for (const auto& kept : peers.paymentHost()->journal().listedRecords(kOperator)) traces.push_back(kept.transNo);
    peers.stop();
    return traces;
}

bool holds(const std::vector<std::string>& traces, const std::string& trace) {
    return std::find(traces.begin(), traces.end(), trace) != traces.end();
}

TEST(EmbeddedPeersTest, AStartOnTheKeptJournalKeepsTheRecordsAndAFreshStartForgetsThem) {
    const auto seeded = recordsAfterStart(true, "000077");
    ASSERT_TRUE(holds(seeded, "000077"));

    const auto kept = recordsAfterStart(false);
    EXPECT_EQ(kept, seeded) << "every record once, the seed not added again";

    const auto fresh = recordsAfterStart(true);
    EXPECT_FALSE(holds(fresh, "000077"));
    EXPECT_EQ(fresh.size(), seeded.size() - 1);
}

// The reader's start on the kept journal: the versions its last start installed, unless fresh.
std::pair<std::string, std::string> readerVersionsAfterStart(bool fresh, const std::string& installedUser = "") {
    pos::EmbeddedPeers peers;
    pos::AppSettings settings;
    peers.setJournalFile(pos::EmbeddedPeers::keptJournalFile(fresh));
    std::string error;
    EXPECT_TRUE(peers.start(settings, {.paymentHost = false, .memberSystem = false, .updateServer = false,
                                       .feedbackService = false},
                            &error))
        << error;
    if (!peers.readerHandler()) return {};
    if (!installedUser.empty()) {
        const auto part = sim::FirmwarePartVersion::record("R8", "USER", installedUser);
        EXPECT_TRUE(part);
        if (part) peers.readerHandler()->handlePartInstalled(sim::ReaderDownloadStore::kUserApplication, *part);
    }
    const auto versions = peers.readerHandler()->softwareVersions();
    peers.stop();
    return versions;
}

TEST(EmbeddedPeersTest, TheReaderKeepsItsInstalledSoftwareUnlessStartedFresh) {
    const auto factory = readerVersionsAfterStart(true);
    EXPECT_EQ(readerVersionsAfterStart(false, "0042").first, "42");
    const auto kept = readerVersionsAfterStart(false);
    EXPECT_EQ(kept.first, "42");
    EXPECT_EQ(kept.second, factory.second);
    EXPECT_EQ(readerVersionsAfterStart(true), factory);
}

namespace fs = std::filesystem;

fs::perms peersFileMode(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

// The peers' folder in the app's data folder holds the test cards' numbers and the terminal's
// keys: like the app's own files, 0600 files in a 0700 folder, also where an earlier release
// left the folder or the reader's versions file open to others.
TEST(EmbeddedPeersTest, ThePeersFilesArePrivate) {
    const fs::path journal = pos::EmbeddedPeers::keptJournalFile(true);
    ASSERT_FALSE(journal.empty());
    const fs::path folder = journal.parent_path();
    const fs::path versions = folder / "reader-software";
    { std::ofstream(versions) << "1\n2\n"; }
    const auto readable = fs::perms::group_read | fs::perms::others_read;
    fs::permissions(folder, readable | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(versions, readable, fs::perm_options::add);

    ASSERT_EQ(pos::EmbeddedPeers::keptJournalFile(false), journal.string());
    EXPECT_EQ(peersFileMode(folder), fs::perms::owner_all);
    EXPECT_EQ(peersFileMode(versions), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(versions);

    EXPECT_EQ(readerVersionsAfterStart(false, "0042").first, "42");
    EXPECT_EQ(peersFileMode(versions), fs::perms::owner_read | fs::perms::owner_write) << "written again";
    recordsAfterStart(false);
    EXPECT_EQ(peersFileMode(journal), fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto expected = entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
        EXPECT_EQ(peersFileMode(entry.path()), expected) << entry.path();
    }
}

}  // namespace
