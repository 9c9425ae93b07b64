// The payment host runs inside the application's process (the embedded peers) as well as in
// its own: serving a connection must never give back the heap of the whole process, which
// makes every other thread of it fault its pages in again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "sim/host/TlsServer.h"
#include "support/HostClient.h"

namespace {

// Calls of the C library's heap trim made by this test binary: the definition below stands in
// for the library's (an executable's symbol comes before a shared library's).
std::atomic<int>& heapTrims() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

extern "C" int malloc_trim(size_t) {
    ++heapTrims();
    return 0;
}

namespace {

TEST(TlsServerHeapTest, ServingConnectionsLeavesTheProcessHeapAlone) {
    sim::TlsServer server("test");
    ASSERT_TRUE(server.start(0));
    for (int connection = 0; connection < 2; ++connection) {
        simtest::HostClient client(server.port());
        ASSERT_TRUE(client.send({1, 2, 3}));
        ASSERT_EQ(client.answer(), (platform::Bytes{1, 2, 3}));
    }
    // Every connection's thread has ended once the server stops.
    server.stop();
    EXPECT_EQ(heapTrims().load(), 0);
}

}  // namespace
