// test-labels: threads
// Each sign-in hands its phone a block of traces of its own: two phones signed in to one reader
// never get the same trace, a restarted host hands out none of a block it handed out before,
// and a block ends at the highest trace there is.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/PaymentHost.h"
#include "sim/host/TerminalTable.h"
#include "support/HostClient.h"
#include "tests/support/FreshTestFolder.h"

namespace {

using platform::Json;

const std::string kBlockSerial = "HW0000000001";
constexpr int64_t kBlock = sim::TerminalTable::kTracesPerSignIn;

class SignInTraceBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::freshTestFolder("sign-in-trace-block");
        startHost();
    }
    void TearDown() override {
        host.reset();
        std::filesystem::remove_all(folder);
    }

    // A host on the test's journal file, as a fresh run of the program starts it.
    void startHost() {
        host.reset();
        host = std::make_unique<sim::PaymentHost>((folder / "journal.db").string());
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
    }

    // The sign-in reply as the phone reads it.
    Json signIn() {
        simtest::HostClient client(host->trade().port());
        const Json fields = {{"trans_type", 900}, {"trace", 0}, {"psam_no", kBlockSerial}};
        EXPECT_TRUE(client.send(platform::TextEncoding::toGB18030(platform::dumpJson(fields, 4))));
        const auto body = client.answer();
        EXPECT_TRUE(body && body->size() > sim::TradeService::kMacLength);
        if (!body || body->size() <= sim::TradeService::kMacLength) return Json::object();
        const platform::Bytes text(body->begin(), body->end() - static_cast<long>(sim::TradeService::kMacLength));
        return simtest::phoneReads(text).value_or(Json::object());
    }

    std::filesystem::path folder;
    std::unique_ptr<sim::PaymentHost> host;
};

TEST_F(SignInTraceBlockTest, TwoSignInsOfOneReaderGetBlocksThatDoNotOverlap) {
    const Json first = signIn();
    const Json second = signIn();
    ASSERT_EQ(first.value("return_code", ""), "00");
    ASSERT_EQ(second.value("return_code", ""), "00");
    // A phone takes the traces after "trace" up to "trace_end".
    EXPECT_EQ(first.value("trace_end", -1), first.value("trace", -1) + kBlock);
    EXPECT_EQ(second.value("trace", -1), first.value("trace_end", -1));
    EXPECT_EQ(second.value("trace_end", -1), second.value("trace", -1) + kBlock);
}

TEST_F(SignInTraceBlockTest, ARestartedHostHandsOutNoTraceOfABlockItHandedOutBefore) {
    const Json before = signIn();
    ASSERT_EQ(before.value("return_code", ""), "00");
    ASSERT_TRUE(before.contains("trace_end"));
    startHost();
    const Json after = signIn();
    ASSERT_EQ(after.value("return_code", ""), "00");
    EXPECT_GE(after.value("trace", -1), before.value("trace_end", -1));
}

TEST_F(SignInTraceBlockTest, ABlockEndsAtTheHighestTrace) {
    ASSERT_TRUE(host->terminals().update(kBlockSerial, [](sim::Terminal& terminal) {
        terminal.trace = sim::TradeService::kMaxTrace - 10;
    }));
    const Json nearTheTop = signIn();
    EXPECT_EQ(nearTheTop.value("trace", -1), sim::TradeService::kMaxTrace - 10);
    EXPECT_EQ(nearTheTop.value("trace_end", -1), sim::TradeService::kMaxTrace);
    const Json atTheTop = signIn();
    EXPECT_EQ(atTheTop.value("trace", -1), sim::TradeService::kMaxTrace);
    EXPECT_EQ(atTheTop.value("trace_end", -1), sim::TradeService::kMaxTrace);
}

}  // namespace
