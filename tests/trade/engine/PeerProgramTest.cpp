// A peer program that does not end cleanly when asked fails the test that ran it, so that a
// sanitizer's report at the peer's exit is never lost.
#include "tests/trade/engine/support/PeerProgram.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// A shell that says it is ready, then ends with `onTerm` when asked to end.
void runPeerEndingWith(const std::string& onTerm) {
    trade_test::PeerProgram peer("/bin/sh", {"-c", "trap '" + onTerm + "' TERM; echo ready; while :; do sleep 0.05; done"});
    ASSERT_TRUE(peer.started());
}

}  // namespace

TEST(PeerProgramTest, APeerEndingCleanlyWhenAskedPasses) { runPeerEndingWith("exit 0"); }

TEST(PeerProgramTest, APeerEndingWithAFailureWhenAskedFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(runPeerEndingWith("exit 23"), "asked to end exited with status 23");
}

TEST(PeerProgramTest, APeerCrashingWhenAskedFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(runPeerEndingWith("kill -ABRT $$"), "was ended by signal 6");
}
