// test-labels: threads
// What both socket classes report about their addresses: with no descriptor, connected over
// IPv4 or IPv6 (both ends of the connection), and listening on both families; and the
// helpers that read the portable socket-address bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "net/socket/DQSocket.h"
#include "net/socket/RLSocket.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/SocketAddress.h"
#include "support/LoopbackPeer.h"
#include "support/RecordingDQDelegate.h"
#include "support/RecordingSocketDelegate.h"

using platform::Bytes;
using platform::DispatchQueue;
using platform::SocketAddress;
using pos::DQSocket;
using pos::RLSocket;
using testsupport::LoopbackPeer;
using testsupport::RecordingDQDelegate;
using testsupport::RecordingSocketDelegate;

namespace {

// Everything a socket says about where it is. Families a socket lacks read as absent and 0.
struct SocketPlaces {
    // The placesOf overloads fill this aggregate by position, so the order of the fields is part
    // of their contract: a field added or moved here has to be matched in both. Neighbours of the
    // same type would swap silently and still compile.
    std::optional<std::string> connectedHost, connectedHost4, connectedHost6;
    uint16_t connectedPort = 0, connectedPort4 = 0, connectedPort6 = 0;
    std::optional<std::string> localHost, localHost4, localHost6;
    uint16_t localPort = 0, localPort4 = 0, localPort6 = 0;
    std::optional<Bytes> connectedAddress, localAddress;
    bool ipv4 = false, ipv6 = false;
    // Memberwise comparison lets one EXPECT_EQ check the whole picture, including what must be
    // absent. A default-made SocketPlaces is therefore the expectation for a socket with no
    // addresses.
    bool operator==(const SocketPlaces&) const = default;
};

// googletest finds this by argument-dependent lookup and calls it when a comparison fails; without
// it the failure would show the struct as raw bytes.
void PrintTo(const SocketPlaces& p, std::ostream* os) {
    auto host = [](const std::optional<std::string>& h) { return h ? *h : std::string("(absent)"); };
    // Raw addresses are printed decoded, as host and port, so two values that differ elsewhere in
    // their bytes can print alike and still compare unequal.
    auto address = [&](const std::optional<Bytes>& a) {
        return a ? host(SocketAddress::host(*a)) + " " + std::to_string(SocketAddress::port(*a)) : "(absent)";
    };
    *os << "connected " << host(p.connectedHost) << " " << p.connectedPort << " [4: " << host(p.connectedHost4) << " "
        << p.connectedPort4 << ", 6: " << host(p.connectedHost6) << " " << p.connectedPort6 << "] local "
        << host(p.localHost) << " " << p.localPort << " [4: " << host(p.localHost4) << " " << p.localPort4
        << ", 6: " << host(p.localHost6) << " " << p.localPort6 << "] addresses " << address(p.connectedAddress)
        << " / " << address(p.localAddress) << " ipv4 " << p.ipv4 << " ipv6 " << p.ipv6;
}

// Read directly on the calling thread, unlike the DQSocket overload, and in exactly the order in
// which SocketPlaces declares its fields.
SocketPlaces placesOf(const RLSocket& s) {
    return {s.connectedHost(), s.connectedHost4(), s.connectedHost6(), s.connectedPort(), s.connectedPort4(),
            s.connectedPort6(), s.localHost(), s.localHost4(), s.localHost6(), s.localPort(), s.localPort4(),
            s.localPort6(), s.connectedAddress(), s.localAddress(), s.isIPv4(), s.isIPv6()};
}

// The one-family forms answer on the socket queue only, so they are read there.
SocketPlaces placesOf(DQSocket& s) {
    // The empty braces and zeros hold the places of the one-family fields, which the block below
    // fills in; the other values are read on the calling thread.
    SocketPlaces p{s.connectedHost(), {}, {}, s.connectedPort(), 0, 0, s.localHost(), {}, {}, s.localPort(), 0, 0,
                   s.connectedAddress(), s.localAddress(), s.isIPv4(), s.isIPv6()};
    // The block writes into the local p by reference, so this relies on performBlock returning
    // after the block has run.
    s.performBlock([&] {
        p.connectedHost4 = s.connectedHost4();
        p.connectedHost6 = s.connectedHost6();
        p.connectedPort4 = s.connectedPort4();
        p.connectedPort6 = s.connectedPort6();
        p.localHost4 = s.localHost4();
        p.localHost6 = s.localHost6();
        p.localPort4 = s.localPort4();
        p.localPort6 = s.localPort6();
    });
    return p;
}

// Builds the portable bytes that the tests both connect to and compare with, so the expected
// addresses do not come from the socket being tested.
Bytes addressOf(bool ipv6, const std::string& host, uint16_t port) {
    return ipv6 ? SocketAddress::ipv6(host, port) : SocketAddress::ipv4(host, port);
}

// One end of a connection over one family: `port` here, `peerPort` at the other end.
SocketPlaces connectedPlaces(bool ipv6, const std::string& host, uint16_t port, uint16_t peerPort) {
    // Starts with everything absent, so the family not chosen stays absent and 0. With ipv6 false,
    // port 6000 and peerPort 5000, connectedPort and connectedPort4 are 5000, localPort and
    // localPort4 are 6000, and the IPv6 fields stay empty.
    SocketPlaces p;
    // One host serves for both ends because the connections run over loopback, where client and
    // server have the same address and differ by port.
    p.connectedHost = p.localHost = host;
    p.connectedPort = peerPort;
    p.localPort = port;
    (ipv6 ? p.connectedHost6 : p.connectedHost4) = host;
    (ipv6 ? p.localHost6 : p.localHost4) = host;
    (ipv6 ? p.connectedPort6 : p.connectedPort4) = peerPort;
    (ipv6 ? p.localPort6 : p.localPort4) = port;
    p.connectedAddress = addressOf(ipv6, host, peerPort);
    p.localAddress = addressOf(ipv6, host, port);
    (ipv6 ? p.ipv6 : p.ipv4) = true;
    return p;
}

// Listening on the any-addresses of both families: IPv4 first, except for the raw local
// address, which the caller fills in (the two classes differ there).
SocketPlaces listeningPlaces(uint16_t port) {
    // The connected fields stay absent, since a listener has no peer. localAddress stays absent
    // too, so a caller that forgets to set it gets a mismatch and not a silent pass.
    SocketPlaces p;
    p.localHost = p.localHost4 = "0.0.0.0";
    p.localHost6 = "::";
    p.localPort = p.localPort4 = p.localPort6 = port;
    p.ipv4 = p.ipv6 = true;
    return p;
}

bool loopbackIPv6Available() {
    // Creating the socket is not proof enough: a kernel may support IPv6 while no interface has
    // ::1. Binding to that address settles it.
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    // The port stays 0 from the zeroed struct, so the system picks a free one and the probe cannot
    // fail because a port is taken.
    address.sin6_addr = in6addr_loopback;
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Puts a connected TCP socket on descriptor 0 for its lifetime, so that a socket asking
// standard input for addresses instead of its own would show a real peer.
class StandardInputSocket {
public:
    // Keeps a duplicate of the original descriptor 0 before anything replaces it; the destructor
    // puts it back.
    explicit StandardInputSocket(uint16_t port) : saved_(::dup(0)) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The chain stops at the first failure, so dup2 is reached only after the connect
        // succeeded. dup2 returns the descriptor it wrote to, which makes 0 the success value
        // here.
        connected_ = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && ::dup2(fd, 0) == 0;
        if (fd >= 0) ::close(fd);
    }
    ~StandardInputSocket() {
        // With no duplicate there is nothing to restore, so descriptor 0 is just closed. Otherwise
        // dup2 closes the test's socket and reinstates the original in one step.
        if (saved_ < 0) {
            ::close(0);
            return;
        }
        ::dup2(saved_, 0);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time, by which time its
    // number could belong to something else.
    StandardInputSocket(const StandardInputSocket&) = delete;
    StandardInputSocket& operator=(const StandardInputSocket&) = delete;
    // Tests assert this first: without a real peer on descriptor 0, a socket that wrongly asked it
    // for addresses would find none and the test would pass for nothing.
    bool connected() const { return connected_; }

private:
    int saved_;
    bool connected_ = false;
};

// Delegate events arrive while the main run loop is turning, so tests wait through here and not by
// sleeping. The limit turns a missing event into a failed assertion instead of a hang.
bool runMainUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main()->runUntil(predicate, platform::seconds(10));
}

// Names the boolean parameter in test names, so a run reads as .../IPv6 and not .../1. Both
// instantiations share it.
class FamilyNames {
public:
    std::string operator()(const testing::TestParamInfo<bool>& info) const { return info.param ? "IPv6" : "IPv4"; }
};

// ---------------------------------------------------------------- RLSocket

class RLSocketAddressesTest : public ::testing::TestWithParam<bool> {
protected:
    // Listener and client have separate delegates, so an accept recorded by one cannot be mistaken
    // for a connect recorded by the other.
    std::shared_ptr<RecordingSocketDelegate> listenerDelegate = std::make_shared<RecordingSocketDelegate>();
    std::shared_ptr<RecordingSocketDelegate> clientDelegate = std::make_shared<RecordingSocketDelegate>();
};

// TEST_F on a parameterized fixture runs once, outside the family instantiation, so the body must
// not call GetParam.
TEST_F(RLSocketAddressesTest, SocketWithoutADescriptorHasNoAddressesWhileStandardInputIsASocket) {
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    StandardInputSocket standardInput(peer.port());
    ASSERT_TRUE(standardInput.connected());
    auto fresh = std::make_shared<RLSocket>(clientDelegate);
    EXPECT_EQ(placesOf(*fresh), SocketPlaces{});
    EXPECT_NE(fresh->description().find(" local nowhere remote nowhere "), std::string::npos) << fresh->description();

    // Closing zeroes the descriptors again.
    auto closed = std::make_shared<RLSocket>(clientDelegate);
    ASSERT_TRUE(closed->connectToHost("127.0.0.1", peer.port()));
    ASSERT_TRUE(runMainUntil([&] { return clientDelegate->connected; }));
    closed->disconnect();
    // The loop is not run between disconnect and this check, so the addresses must be gone by the
    // time disconnect returns.
    EXPECT_EQ(placesOf(*closed), SocketPlaces{});
}

TEST_P(RLSocketAddressesTest, BothEndsOfAConnectionReportEachOther) {
    bool ipv6 = GetParam();
    if (ipv6 && !loopbackIPv6Available()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    std::string host = ipv6 ? "::1" : "127.0.0.1";
    auto listener = std::make_shared<RLSocket>(listenerDelegate);
    platform::Error error;
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0, &error)) << error.toString();
    uint16_t port = listener->localPort();
    auto client = std::make_shared<RLSocket>(clientDelegate);
    ASSERT_TRUE(client->connectToAddress(addressOf(ipv6, host, port), &error)) << error.toString();
    // The two events can come in either order, so both are awaited; accepted[0] below would be out
    // of range if the client's connect alone ended the wait.
    ASSERT_TRUE(runMainUntil([&] { return clientDelegate->connected && !listenerDelegate->accepted.empty(); }));
    auto server = listenerDelegate->accepted[0];

    // The system chose the client's port, so it is learned from the server's view of its peer and
    // then required of the client as its local port.
    uint16_t clientPort = server->connectedPort();
    ASSERT_NE(clientPort, 0);
    // The two expectations differ in the swapped ports. With the listener on 5000 and the client
    // on 6000, the client is local 6000 and connected 5000, the server the reverse.
    EXPECT_EQ(placesOf(*client), connectedPlaces(ipv6, host, clientPort, port));
    EXPECT_EQ(placesOf(*server), connectedPlaces(ipv6, host, port, clientPort));
    std::string places = " local " + host + " " + std::to_string(clientPort) + " remote " + host + " " +
                         std::to_string(port) + " ";
    EXPECT_NE(client->description().find(places), std::string::npos) << client->description();
    client->disconnect();
    server->disconnect();
    listener->disconnect();
}

TEST_F(RLSocketAddressesTest, ListenerOnBothFamiliesShowsBothHostsBeforeItsPort) {
    if (!loopbackIPv6Available()) GTEST_SKIP() << "no IPv6 on this machine";
    auto listener = std::make_shared<RLSocket>(listenerDelegate);
    platform::Error error;
    ASSERT_TRUE(listener->acceptOnPort(0, &error)) << error.toString();
    uint16_t port = listener->localPort();
    ASSERT_NE(port, 0);
    SocketPlaces expected = listeningPlaces(port);
    expected.localAddress = SocketAddress::ipv4("0.0.0.0", port);
    EXPECT_EQ(placesOf(*listener), expected);
    // The two families share one port, so the description joins the hosts with a slash and prints
    // the port once.
    std::string places = " local 0.0.0.0/:: " + std::to_string(port) + " remote nowhere ";
    EXPECT_NE(listener->description().find(places), std::string::npos) << listener->description();
    listener->disconnect();
}

INSTANTIATE_TEST_SUITE_P(Families, RLSocketAddressesTest, testing::Values(false, true), FamilyNames());

// ---------------------------------------------------------------- DQSocket

class DQSocketAddressesTest : public ::testing::TestWithParam<bool> {
protected:
    // Delegate calls go to the main queue, so they are delivered while runMainUntil turns the main
    // run loop, on the thread that reads the recorded events.
    std::shared_ptr<DQSocket> makeSocket(const std::shared_ptr<RecordingDQDelegate>& delegate) {
        return std::make_shared<DQSocket>(delegate, DispatchQueue::main());
    }
    // The descriptors as seen on the socket queue: {any, IPv4, IPv6}.
    static std::array<int, 3> descriptorsOf(DQSocket& s) {
        std::array<int, 3> fds{};
        s.performBlock([&] { fds = {s.socketFD(), s.socket4FD(), s.socket6FD()}; });
        return fds;
    }
    std::shared_ptr<RecordingDQDelegate> listenerDelegate = std::make_shared<RecordingDQDelegate>();
    std::shared_ptr<RecordingDQDelegate> clientDelegate = std::make_shared<RecordingDQDelegate>();
};

TEST_F(DQSocketAddressesTest, SocketWithoutADescriptorHasNoAddressesWhileStandardInputIsASocket) {
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    StandardInputSocket standardInput(peer.port());
    ASSERT_TRUE(standardInput.connected());
    auto fresh = makeSocket(clientDelegate);
    EXPECT_EQ(placesOf(*fresh), SocketPlaces{});
    // Read on the socket queue, where a descriptor would be visible, so -1 here means there is
    // none and not that the wrong queue asked.
    EXPECT_EQ(descriptorsOf(*fresh), (std::array<int, 3>{-1, -1, -1}));
}

TEST_P(DQSocketAddressesTest, BothEndsOfAConnectionReportEachOther) {
    bool ipv6 = GetParam();
    if (ipv6 && !loopbackIPv6Available()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    std::string host = ipv6 ? "::1" : "127.0.0.1";
    auto listener = makeSocket(listenerDelegate);
    platform::Error error;
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0, &error)) << error.toString();
    uint16_t port = listener->localPort();
    auto client = makeSocket(clientDelegate);
    ASSERT_TRUE(client->connectToAddress(addressOf(ipv6, host, port), &error)) << error.toString();
    ASSERT_TRUE(runMainUntil([&] { return clientDelegate->saw("connect") && !listenerDelegate->accepted.empty(); }));
    auto server = listenerDelegate->accepted[0];

    uint16_t clientPort = server->connectedPort();
    ASSERT_NE(clientPort, 0);
    EXPECT_EQ(placesOf(*client), connectedPlaces(ipv6, host, clientPort, port));
    EXPECT_EQ(placesOf(*server), connectedPlaces(ipv6, host, port, clientPort));
    auto fds = descriptorsOf(*client);
    EXPECT_GE(fds[0], 0);
    // The general descriptor must be the one of the family in use. An IPv6 client on descriptor 9
    // gives {9, -1, 9}, an IPv4 one {9, 9, -1}.
    EXPECT_EQ(fds[ipv6 ? 2 : 1], fds[0]);
    EXPECT_EQ(fds[ipv6 ? 1 : 2], -1);
    client->disconnect();
    server->disconnect();
    listener->disconnect();
}

TEST_F(DQSocketAddressesTest, ListenerReportsItsHostsAndFamilies) {
    if (!loopbackIPv6Available()) GTEST_SKIP() << "no IPv6 on this machine";
    auto listener = makeSocket(listenerDelegate);
    platform::Error error;
    ASSERT_TRUE(listener->acceptOnPort(0, &error)) << error.toString();
    uint16_t port = listener->localPort();
    ASSERT_NE(port, 0);
    SocketPlaces expected = listeningPlaces(port);
    expected.localAddress = SocketAddress::ipv6("::", port);  // the IPv6 one when both exist
    EXPECT_EQ(placesOf(*listener), expected);
    auto fds = descriptorsOf(*listener);
    EXPECT_GE(fds[1], 0);
    EXPECT_GE(fds[2], 0);
    // With both descriptors open the general one is the IPv4 one, although the raw local address
    // above is the IPv6 one.
    EXPECT_EQ(fds[0], fds[1]);
    listener->disconnect();
    EXPECT_EQ(placesOf(*listener), SocketPlaces{});
}

TEST_F(DQSocketAddressesTest, QueueRulesOfTheDescriptorsAndTheDelegate) {
    auto listener = makeSocket(listenerDelegate);
    // Bound to an IPv4 address so that the IPv4 forms have real values to give: the -1 and 0
    // expected below then come from the calling queue, not from a missing descriptor.
    ASSERT_TRUE(listener->acceptOnInterface("127.0.0.1", 0));
    uint16_t port = listener->localPort();
    // Off the socket queue the descriptors and one-family forms answer nothing.
    EXPECT_EQ(listener->socketFD(), -1);
    EXPECT_EQ(listener->socket4FD(), -1);
    EXPECT_EQ(listener->localHost4(), std::nullopt);
    EXPECT_EQ(listener->localPort4(), 0);

    // A marked queue counts as the socket queue until it is unmarked.
    auto marked = DispatchQueue::serial("marked socket target");
    // Asks for the same two values from a block on the marked queue. sync waits for the block, so
    // seen is filled before it is returned; the same lambda serves before and after unmarking.
    auto readOn = [&] {
        std::pair<int, uint16_t> seen;
        marked->sync([&] { seen = {listener->socket4FD(), listener->localPort4()}; });
        return seen;
    };
    listener->markSocketQueueTargetQueue(marked);
    auto whileMarked = readOn();
    EXPECT_GE(whileMarked.first, 0);
    EXPECT_EQ(whileMarked.second, port);
    listener->unmarkSocketQueueTargetQueue(marked);
    EXPECT_EQ(readOn(), (std::pair<int, uint16_t>{-1, 0}));

    // The delegate comes back as a weak pointer and has to be locked for the comparison; the queue
    // comes back as a shared one.
    std::weak_ptr<pos::DQSocketDelegate> delegate;
    std::shared_ptr<DispatchQueue> delegateQueue;
    listener->getDelegate(&delegate, &delegateQueue);
    EXPECT_EQ(delegate.lock(), listenerDelegate);
    EXPECT_EQ(delegateQueue, DispatchQueue::main());
    // Both out-parameters may be null, for a caller that wants neither value.
    listener->getDelegate(nullptr, nullptr);
    listener->disconnect();
}

INSTANTIATE_TEST_SUITE_P(Families, DQSocketAddressesTest, testing::Values(false, true), FamilyNames());

// ---------------------------------------------------------------- address bytes

TEST(DQSocketAddressBytesTest, HostAndPortRoundTripThroughTheAddressBytes) {
    struct Case {
        bool ipv6;
        std::string host;
        uint16_t port;
    };
    // Hosts are compared as text, so they are written in the shortened form that the conversion
    // gives back. The ports include both ends of the range, 0 and 65535.
    for (const Case& c : {Case{false, "192.0.2.7", 8080}, Case{false, "0.0.0.0", 0}, Case{false, "255.255.255.255", 65535},
                          Case{true, "2001:db8::1", 443}, Case{true, "::", 1}, Case{true, "::ffff:10.1.2.3", 65535},
                          Case{true, "fe80::1:2:3:4", 5000}}) {
        SCOPED_TRACE(c.host + " " + std::to_string(c.port));
        Bytes address = addressOf(c.ipv6, c.host, c.port);
        std::string host;
        // Starts at a value no case uses, so a getHost that returned true without writing the port
        // would be caught, even in the case whose port is 0.
        uint16_t port = 1234;
        ASSERT_TRUE(DQSocket::getHost(&host, &port, address));
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(addressOf(c.ipv6, host, port), address);  // and back to the same bytes
        EXPECT_EQ(DQSocket::hostFromAddress(address), c.host);
        EXPECT_EQ(DQSocket::portFromAddress(address), c.port);
        Bytes longer = address;
        longer.push_back(0xAB);  // bytes past the form are not read
        EXPECT_EQ(DQSocket::hostFromAddress(longer), c.host);
    }
}

TEST(DQSocketAddressBytesTest, BytesOfNoKnownFormGiveNothing) {
    Bytes ipv4 = SocketAddress::ipv4("192.0.2.7", 80);
    Bytes ipv6 = SocketAddress::ipv6("2001:db8::1", 80);
    Bytes shortIPv4(ipv4.begin(), ipv4.end() - 1);
    Bytes shortIPv6(ipv6.begin(), ipv6.end() - 1);
    Bytes ipv6FamilyInIPv4Length = ipv4;
    // Index 1 holds the family byte. The bytes now claim IPv6 but have the length of the IPv4
    // form, so a reader trusting the family alone would run past the end.
    ipv6FamilyInIPv4Length[1] = SocketAddress::kFamilyIPv6;
    Bytes otherFamily = ipv4;
    otherFamily[1] = 1;
    // Bytes{16} is a single byte of value 16, not sixteen zero bytes: too short to hold even the
    // family.
    for (const Bytes& address : {Bytes{}, Bytes{16}, shortIPv4, shortIPv6, ipv6FamilyInIPv4Length, otherFamily}) {
        // Values set beforehand show that a refused address leaves both outputs untouched.
        std::string host = "kept";
        uint16_t port = 77;
        EXPECT_FALSE(DQSocket::getHost(&host, &port, address));
        EXPECT_EQ(host, "kept");
        EXPECT_EQ(port, 77);
        EXPECT_EQ(DQSocket::hostFromAddress(address), std::nullopt);
        // Port 0 is also what a valid address with port 0 gives, so the absent host, not the port,
        // tells the two apart.
        EXPECT_EQ(DQSocket::portFromAddress(address), 0);
    }
}

TEST(DQSocketAddressBytesTest, SockaddrHelpersGiveTheNumericHostAndTheHostOrderPort) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // 0x1F90 is 8080. Its two bytes differ, so a missing byte swap on a little-endian machine
    // would show as 0x901F, 36895.
    in.sin_port = htons(0x1F90);
    ASSERT_EQ(inet_pton(AF_INET, "10.20.30.40", &in.sin_addr), 1);
    EXPECT_EQ(DQSocket::hostFromSockaddr4(in), "10.20.30.40");
    EXPECT_EQ(DQSocket::portFromSockaddr4(in), 0x1F90);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    // 0xABCD is 43981, above 32767, so a port passed through a signed 16-bit value would come out
    // wrong.
    in6.sin6_port = htons(0xABCD);
    // The zeros are written out here and expected back as "::", which shows that the text is made
    // from the address bytes.
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8:0:0:0:0:0:ff", &in6.sin6_addr), 1);
    EXPECT_EQ(DQSocket::hostFromSockaddr6(in6), "2001:db8::ff");
    EXPECT_EQ(DQSocket::portFromSockaddr6(in6), 0xABCD);
}

}  // namespace
