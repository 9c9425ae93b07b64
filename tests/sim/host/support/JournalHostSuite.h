#pragma once
// A payment host on a journal file of the test's own, started again as a fresh run of the
// program starts it, and the sign-in reply a phone reads from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/PaymentHost.h"
#include "tests/sim/host/support/HostClient.h"
#include "tests/support/FreshTestFolder.h"

namespace simtest {

class JournalHostSuite : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "HW0000000001";

    explicit JournalHostSuite(std::string folderPrefix) : folderPrefix_(std::move(folderPrefix)) {}

    void SetUp() override {
        folder = test::freshTestFolder(folderPrefix_);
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

    // The sign-in reply as the phone reads it; `heldBlockEnd` names the block the phone holds.
    platform::Json signIn(std::optional<int64_t> heldBlockEnd = std::nullopt) {
        simtest::HostClient client(host->trade().port());
        platform::Json fields = {{"trans_type", 900}, {"trace", 0}, {"psam_no", kSerial}};
        if (heldBlockEnd) fields["trace_end"] = *heldBlockEnd;
        EXPECT_TRUE(client.send(platform::TextEncoding::toGB18030(platform::dumpJson(fields, 4))));
        const auto body = client.answer();
        EXPECT_TRUE(body && body->size() > sim::TradeService::kMacLength);
        if (!body || body->size() <= sim::TradeService::kMacLength) return platform::Json::object();
        const platform::Bytes text(body->begin(), body->end() - static_cast<long>(sim::TradeService::kMacLength));
        return simtest::phoneReads(text).value_or(platform::Json::object());
    }

    std::filesystem::path folder;
    std::unique_ptr<sim::PaymentHost> host;

private:
    std::string folderPrefix_;
};

}  // namespace simtest
