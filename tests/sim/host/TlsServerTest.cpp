// test-labels: threads
#include "sim/host/TlsServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/host/PaymentHost.h"

namespace {

// True when a plain TCP connect to the port on 127.0.0.1 reaches a listener. A connect to
// a closed port in the ephemeral range may, rarely, be given that same port as its source
// and connect to itself: that is no listener.
bool accepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (ok && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_port == address.sin_port) {
        ok = false;
    }
    ::close(fd);
    return ok;
}

TEST(TlsServerTest, RefuseClosesThePortAndAnotherScriptOpensTheSamePortAgain) {
    sim::TlsServer server("test");
    ASSERT_TRUE(server.start(0));
    uint16_t port = server.port();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(accepts(port));
    server.setScript(sim::HostScript::Refuse);
    EXPECT_FALSE(accepts(port));
    server.setScript(sim::HostScript::Normal);
    EXPECT_TRUE(accepts(port));
    EXPECT_EQ(server.port(), port);
    server.stop();
    EXPECT_FALSE(accepts(port));
}

TEST(TlsServerTest, PaymentHostDoesNotStartOnAPortInUse) {
    sim::TlsServer first("first");
    ASSERT_TRUE(first.start(0));
    sim::PaymentHost host;
    EXPECT_FALSE(host.start(first.port(), 0));
    EXPECT_TRUE(host.start(0, 0));
    EXPECT_NE(host.trade().port(), host.keyManagement().port());
    host.stop();
}

}  // namespace
