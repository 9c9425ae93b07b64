// The update fetches against a hostile update server on loopback: an endless body, a body
// announced at 1.5 GiB, one trickled a byte at a time, a document of 200 000 entries. Each
// ends in a refusal within the fetch's limits (memory, time, disk); a firmware package goes to
// a private file; a check answers once whatever the document lists.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/FirmwareUpdate.h"
#include "app/UpdateCheck.h"
#include "app/UpdateDocument.h"
#include "app/UpdateFetch.h"
#include "app/UpdateServerConfig.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "sim/update/UpdateServer.h"
#include "tests/support/AllocationCeiling.h"
#include "tests/support/FileSizeLimit.h"
#include "ui/widgets/ModalAlertView.h"
#include "ui/widgets/ModalAlertViewStack.h"

using pos::FirmwareUpdate;
using pos::UpdateFetch;
using platform::RunLoop;
using Script = sim::UpdateServer::Script;

namespace {

constexpr int64_t kSmallLimit = 512 * 1024;
// Short enough for a quick test, long enough for a loaded machine to answer a real request.
constexpr UpdateFetch::Limits kShortLimits{30, 1.5, kSmallLimit};
// For answers the size limit must end: the server may take long to make them.
constexpr UpdateFetch::Limits kSmallLimits{30, 60, kSmallLimit};
constexpr auto kWait = std::chrono::seconds(60);

class UpdateFetchLimitsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new sim::UpdateServer(sim::UpdateServer::defaultOptions());
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite() {
        server->stop();
        delete server;
    }
    void SetUp() override {
        server->setScript(Script::Normal);
        server->setReleases(sim::UpdateServer::defaultOptions().releases);
    }

    static pos::UpdateServerConfig config() {
        pos::AppSettings settings;
        settings.updateServerURL = server->documentURL();
        return pos::UpdateServerConfig::fromSettings(settings);
    }
    // A trickle never ends by itself: a deadline that does not fire shows as the server still
    // trickling 10 s after it was due, and a wait for the fetch's end stops there rather than
    // running to its own length. Never true for another script.
    static std::function<bool()> longPastTheDeadline(Script script, const UpdateFetch::Limits& limits) {
        if (script != Script::Trickle) return [] { return false; };
        const uint64_t before = server->streamedBytes();
        const auto bytes = static_cast<uint64_t>((limits.deadlineSeconds + 10) / platform::toSeconds(sim::UpdateServer::kTrickleInterval));
        return [before, bytes] { return server->streamedBytes() - before >= bytes; };
    }
    static UpdateFetch::Outcome fetch(const std::string& url, UpdateFetch::Limits limits,
                                      std::optional<std::filesystem::path> file = std::nullopt,
                                      const std::function<bool()>& givenUp = [] { return false; }) {
        auto fetcher = std::make_shared<UpdateFetch>(config().authority, limits);
        std::optional<UpdateFetch::Outcome> outcome;
        EXPECT_TRUE(fetcher->start(url, std::move(file), [&outcome](const UpdateFetch::Outcome& ended) { outcome = ended; }));
        RunLoop::main()->runUntil([&] { return outcome.has_value() || givenUp(); }, kWait);
        EXPECT_TRUE(outcome.has_value()) << "the fetch goes on";
        if (!outcome) fetcher->cancel();
        return outcome.value_or(UpdateFetch::Outcome{});
    }
    static std::filesystem::path scratch(const std::string& name) { return platform::Paths::tmp() / name; }

    static inline sim::UpdateServer* server = nullptr;
};

std::vector<sim::UpdateServer::AppRelease> upToDateReleases(size_t count) {
    return std::vector<sim::UpdateServer::AppRelease>(count, {"vIM01.0001.10", "10", "当前版本"});
}

}  // namespace

TEST_F(UpdateFetchLimitsTest, HostileDocumentsEndInARefusalWithinTheLimits) {
    struct Case {
        Script script;
        size_t releases;
        UpdateFetch::Limits limits;
        const char* failure;
        // Refused as the body arrived, not from its announced length; none for a trickle,
        // which the deadline may end before its first byte on a loaded machine.
        std::optional<bool> streamed;
    };
    const Case cases[] = {
        {Script::EndlessBody, 1, kSmallLimits, "longer than the 524288 bytes", true},
        {Script::HugeBody, 1, kSmallLimits, "longer than the 524288 bytes", false},
        {Script::Trickle, 1, kShortLimits, "deadline", std::nullopt},
        // The server sends the crowded document as it makes it: the client is never left
        // waiting in silence while 200 000 entries are written.
        {Script::Normal, 200000, kSmallLimits, "longer than the 524288 bytes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("script " + std::to_string(static_cast<int>(c.script)) + " with " + std::to_string(c.releases) +
                     " release(s)");
        // Server and client share this process: neither makes any answer whole, the crowded
        // document included (the server sends it as it makes it).
        test::AllocationCeiling ceiling(64 * 1024 * 1024);
        server->setScript(c.script);
        server->setReleases(upToDateReleases(c.releases));
        const auto outcome = fetch(server->documentURL(), c.limits, std::nullopt, longPastTheDeadline(c.script, c.limits));
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.failure.find(c.failure), std::string::npos) << outcome.failure;
        EXPECT_LE(static_cast<int64_t>(outcome.body.size()), kSmallLimit);
        if (c.streamed) {
            EXPECT_EQ(!outcome.body.empty(), *c.streamed) << outcome.body.size() << " bytes arrived";
        }
    }
}

// A package longer than the limit, endless or announced at 1.5 GiB, is refused as it streams:
// the file never grows past the limit (the process may not write more) and nothing is left.
TEST_F(UpdateFetchLimitsTest, HostilePackagesFailTheFirmwareUpdateWithDiskAndTimeBounded) {
    for (const auto script : {Script::EndlessBody, Script::HugeBody, Script::Trickle}) {
        SCOPED_TRACE(static_cast<int>(script));
        server->setScript(script);
        std::vector<std::string> texts;
        bool hidden = false;
        FirmwareUpdate::Panel panel{[&texts](const std::string& text) { texts.push_back(text); }, [&hidden] { hidden = true; }};
        auto update = std::make_shared<FirmwareUpdate>(config(), panel, kShortLimits);
        {
            test::FileSizeLimit disk(2 * kSmallLimit);
            const auto givenUp = longPastTheDeadline(script, kShortLimits);
            ASSERT_TRUE(update->start(server->firmwareURL())) << "the reader was held";
            RunLoop::main()->runUntil([&] { return !update->isRunning() || givenUp(); }, kWait);
            ASSERT_FALSE(update->isRunning()) << "the update goes on";
        }
        EXPECT_EQ(texts, (std::vector<std::string>{FirmwareUpdate::kTextStart, FirmwareUpdate::kTextDownload,
                                                   FirmwareUpdate::kTextFailed}));
        EXPECT_TRUE(hidden);
        EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath()));
        EXPECT_FALSE(std::filesystem::exists(FirmwareUpdate::firmwarePath().string() + ".download"));
    }
}

// The package file is private from its creation, also where an earlier one was open to others.
TEST_F(UpdateFetchLimitsTest, ThePackageFileIsCreatedPrivate) {
    const auto file = scratch("package.download");
    std::ofstream(file) << "left by an earlier fetch";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const auto outcome = fetch(server->firmwareURL(), FirmwareUpdate::kPackageLimits, file);
    ASSERT_TRUE(outcome.ok) << outcome.failure;
    EXPECT_EQ(platform::readFileBytes(file), server->package(server->options().firmware.front()));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::filesystem::remove(file);
}

// Whatever the document lists, a check shows one alert: the first offer, else one
// "already up to date".
TEST_F(UpdateFetchLimitsTest, ACheckAnswersOnceWhateverTheDocumentLists) {
    auto& stack = pos::ModalAlertViewStack::sharedInstance();
    auto documentWith = [](size_t upToDate, bool newerLast) {
        std::string xml = "<UPDATE><App>";
        for (size_t i = 0; i < upToDate; ++i) {
            xml += "<groupid name=\"vIM01.0001.10\"><url>https://h/a.plist</url><scription>d</scription><version>10</version></groupid>";
        }
        if (newerLast) xml += "<groupid name=\"vIM01.0001.12\"><url>https://h/b.plist</url><scription>新</scription><version>12</version></groupid>";
        xml += "</App><Hardware><vendor name=\"Zelqa\">";
        for (size_t i = 0; i < upToDate; ++i) xml += "<device name=\"R8\"><url>https://h/f.bin</url><version>V01.02.1023</version></device>";
        if (newerLast) xml += "<device name=\"R8\"><url>https://h/g.bin</url><scription>快</scription><version>V01.02.1124</version></device>";
        xml += "</vendor></Hardware></UPDATE>";
        return pos::UpdateDocument::parse(platform::Bytes(xml.begin(), xml.end()));
    };
    struct Case {
        size_t upToDate;
        bool newerLast;
        const char* app;
        const char* firmware;
    };
    const Case cases[] = {
        {120, false, "已经是最新的版本", "已经是最新的版本"},
        {120, true, "有新版本vIM01.0001.12.12\n新", "有新版本V01.02.1124\n快"},
    };
    for (const auto& c : cases) {
        const auto document = documentWith(c.upToDate, c.newerLast);
        ASSERT_TRUE(document);
        pos::UpdateCheck::walkApps(*document, "vIM01.0001.10");
        ASSERT_EQ(stack.alertViews().size(), 1u);
        EXPECT_EQ(stack.alertViews().back()->messageLabel()->text(), c.app);
        stack.alertViews().back()->dismissAlertView();
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return stack.alertViews().empty(); }, kWait));
        pos::UpdateCheck::walkFirmware(*document, "R8", "V01.02.1023", nullptr);
        ASSERT_EQ(stack.alertViews().size(), 1u);
        EXPECT_EQ(stack.alertViews().back()->messageLabel()->text(), c.firmware);
        stack.alertViews().back()->dismissAlertView();
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return stack.alertViews().empty(); }, kWait));
    }
}
