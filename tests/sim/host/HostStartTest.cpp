// The payment host started again on its journal: it takes back each terminal's trace, batch and
// keys, and when the journal cannot be read for them it does not start at all (it would serve
// its terminals as new ones: traces from the start, no keys).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/host/PaymentHost.h"
#include "support/JournalLock.h"
#include "tests/support/FreshTestFolder.h"

namespace {

constexpr const char* kTerminal = "HW0000000001";
constexpr int64_t kKeptTrace = 4321;

platform::Bytes keyOf(uint8_t fill) { return platform::Bytes(16, fill); }

class HostStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::freshTestFolder("host-start");
        path = (folder / "journal.db").string();
        // What an earlier run kept of its terminal.
        sim::HostJournal earlier(path);
        ASSERT_TRUE(earlier.noteTerminal(kTerminal, kKeptTrace, "000007"));
        ASSERT_TRUE(earlier.noteKeys({kTerminal, keyOf(0x11), keyOf(0x22), keyOf(0x33), keyOf(0x44)}));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string path;
};

}  // namespace

TEST_F(HostStartTest, AHostStartedAgainGoesOnWithItsTerminalsTraceBatchAndKeys) {
    sim::PaymentHost host(path);
    ASSERT_TRUE(host.start(0, 0));
    const auto terminal = host.terminals().byHardwareSerial(kTerminal);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->trace, kKeptTrace);
    EXPECT_EQ(terminal->batch, "000007");
    EXPECT_EQ(terminal->masterKey, keyOf(0x11));
    EXPECT_EQ(terminal->macKey, keyOf(0x44));
}

// A sign-in and a key exchange at once, each noting the keys it changed from its own look at
// the terminal: the work keys noted after the new master key leave that master key kept, so a
// restarted host wraps the work keys under the key the reader holds.
TEST_F(HostStartTest, WorkKeysNotedAfterANewMasterKeyKeepThatMasterKey) {
    {
        sim::HostJournal journal(path);
        ASSERT_TRUE(journal.noteKeys({kTerminal, keyOf(0x55), keyOf(0x22), keyOf(0x33), keyOf(0x44)},
                                     sim::HostJournal::KeyPart::Master));
        ASSERT_TRUE(journal.noteKeys({kTerminal, keyOf(0x11), keyOf(0x66), keyOf(0x77), keyOf(0x88)},
                                     sim::HostJournal::KeyPart::Work));
    }
    sim::PaymentHost host(path);
    ASSERT_TRUE(host.start(0, 0));
    const auto terminal = host.terminals().byHardwareSerial(kTerminal);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->masterKey, keyOf(0x55)) << "the exchange's master key";
    EXPECT_EQ(terminal->trackKey, keyOf(0x66));
    EXPECT_EQ(terminal->macKey, keyOf(0x88)) << "the sign-in's work keys";
}

// Each read of what the journal keeps of the terminals, failing at the start: the start fails,
// nothing is served, and the terminal is not left as a new one; a start once the journal is free
// goes on with what it kept.
TEST_F(HostStartTest, AHostThatCannotReadItsTerminalsDoesNotStart) {
    for (const char* read : {"keys", "terminals"}) {
        SCOPED_TRACE(read);
        sim::PaymentHost host(path);
        // Only the wait for the other connection's hold is shortened.
        host.journal().setBusyTimeout(std::chrono::milliseconds(50));
        simtest::JournalLock lock(path);
        std::atomic<bool> held{false};
        host.journal().setPointHook([&, reading = std::string("reading-") + read,
                                     done = std::string("read-") + read](const char* point, int) {
            if (point == reading) held = lock.hold();
            if (point == done) lock.letGo();
        });
        EXPECT_FALSE(host.start(0, 0));
        EXPECT_TRUE(held) << "the read was made and held";
        EXPECT_EQ(host.trade().port(), 0) << "the trade port is not served";

        host.journal().setPointHook(nullptr);
        ASSERT_TRUE(host.start(0, 0));
        EXPECT_EQ(host.terminals().byHardwareSerial(kTerminal)->trace, kKeptTrace);
        EXPECT_EQ(host.terminals().byHardwareSerial(kTerminal)->macKey, keyOf(0x44));
    }
}
