// test-labels: threads
#include "net/socket/DQSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/SocketAddress.h"
#include "support/LoopbackPeer.h"
#include "support/RecordingDQDelegate.h"
#include "tests/support/RealTimeWait.h"

using platform::Bytes;
using platform::DispatchQueue;
using platform::RunLoop;
using pos::DQSocket;
using pos::DQTLSSettings;
using testsupport::LoopbackPeer;
using testsupport::RecordingDQDelegate;

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Real seconds, whatever the clock's scale: connecting and reading are real work.
bool runUntil(const std::function<bool()>& predicate, double seconds = 10) {
    return testsupport::runUntilReal(predicate, platform::seconds(seconds));
}

// GoogleTest builds a new fixture for each test, so the recorded events start empty every time.
// Sockets a test makes besides the member are its own to disconnect.
class DQSocketTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (socket) socket->disconnect();
        // The predicate is never true, so this simply runs the loop for 20 ms, letting callbacks
        // queued by the disconnect arrive while the delegate still exists.
        runUntil([] { return false; }, 0.02);
        // The scale is global to the process; left changed, it would leak into the tests that
        // follow.
        platform::Clock::setTimeScale(1.0);
    }
    std::shared_ptr<DQSocket> makeSocket(const std::shared_ptr<RecordingDQDelegate>& d) {
        // The delegate is served on the main queue, so tests must wait through runUntil; blocking
        // the main thread would hold back the very events they wait for.
        return std::make_shared<DQSocket>(d, DispatchQueue::main());
    }
    // Returns void because the ASSERT macros leave the function with a plain return. Tests that
    // need an option set before connecting build the socket themselves.
    void connectTo(const LoopbackPeer& peer) {
        socket = makeSocket(delegate);
        platform::Error error;
        ASSERT_TRUE(socket->connectToHost("localhost", peer.port(), &error)) << error.toString();
        ASSERT_TRUE(runUntil([&] { return delegate->saw("connect"); })) << testing::PrintToString(delegate->events);
    }

    std::shared_ptr<RecordingDQDelegate> delegate = std::make_shared<RecordingDQDelegate>();
    std::shared_ptr<DQSocket> socket;
};

// The segments are cut so that no read matches one of them. The first read joins "abcd" and
// "efghij", leaving "\r" behind; the second must find its terminator split between that leftover
// and the next segment; the third takes what remains, "rest".
TEST_F(DQSocketTest, ReadsOfEachKindAcrossSegments) {
    LoopbackPeer peer({LoopbackPeer::send("abcd"), LoopbackPeer::pause(platform::milliseconds(150)),
                       LoopbackPeer::send("efghij\r"), LoopbackPeer::pause(platform::milliseconds(150)),
                       LoopbackPeer::send("\nrest"), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    EXPECT_EQ(socket->connectedHost(), "127.0.0.1");
    EXPECT_TRUE(socket->isIPv4());
    socket->readDataToLength(10, -1, 1);
    socket->readDataToData(DQSocket::CRLFData(), -1, 2);
    socket->readDataWithTimeout(-1, 3);
    ASSERT_TRUE(runUntil([&] { return delegate->reads.size() == 3; })) << testing::PrintToString(delegate->events);
    EXPECT_EQ(delegate->reads[0].data, text("abcdefghij"));
    // The pause after the first segment lets its 4 bytes arrive alone, so progress is reported
    // before the 10 are complete.
    EXPECT_EQ(delegate->partialReads.front(), 4u);
    EXPECT_EQ(delegate->reads[1].data, text("\r\n"));
    EXPECT_EQ(delegate->reads[2].data, text("rest"));
}

TEST_F(DQSocketTest, TerminatorReadPastItsMaximumClosesWithCode6AndBadReadsAreDropped) {
    // The 8 bytes hold no CRLF, so the search for one can only end at its limit.
    LoopbackPeer peer({LoopbackPeer::send("abcdefgh"), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    socket->readDataToData(DQSocket::CRLFData(), -1, 1, 9);  // bound below the terminator: dropped
    socket->readDataWithTimeout(-1, std::make_shared<Bytes>(100), 101, 0, 9);  // offset past the buffer
    // With a maximum of 5, the search gives up although 8 bytes were sent. Had either read above
    // been queued, it would have come first; the one without a terminator would have taken the
    // bytes and shown up in the reads checked at the end.
    socket->readDataToData(DQSocket::CRLFData(), -1, 5, 1);
    ASSERT_TRUE(runUntil([&] { return delegate->disconnected; }));
    ASSERT_TRUE(delegate->disconnectError);
    EXPECT_EQ(delegate->disconnectError->code, DQSocket::ReadMaxedOutError);
    EXPECT_EQ(delegate->disconnectError->description, "Read operation reached set maximum length");
    EXPECT_TRUE(delegate->reads.empty());
}

// The peer sends nothing, so only the timeout can end the read. It expires after 4 seconds, the
// delegate grants 2.5 more, and at the second expiry the socket closes.
TEST_F(DQSocketTest, ReadTimeoutIsExtendedOnceByTheDelegate) {
    platform::Clock::setTimeScale(0.05);
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(60))});
    connectTo(peer);
    delegate->readExtension = 2.5;
    socket->readDataWithTimeout(4, 1);
    // A read is pending but no write is, and progress without a current write is reported as NaN.
    EXPECT_TRUE(std::isnan(socket->progressOfWriteReturningTag(nullptr, nullptr, nullptr)));
    // This limit counts real seconds and is not affected by the scale set above.
    ASSERT_TRUE(runUntil([&] { return delegate->disconnected; }, 60));
    ASSERT_EQ(delegate->readTimeoutElapsed.size(), 2u);
    // The elapsed time covers the whole read and not just the extension: 4 + 2.5 = 6.5.
    EXPECT_DOUBLE_EQ(delegate->readTimeoutElapsed[1], 6.5);
    EXPECT_EQ(delegate->disconnectError->code, DQSocket::ReadTimeoutError);
}

TEST_F(DQSocketTest, PeerHalfCloseKeepsTheWriteSideWorkingWhenAllowed) {
    LoopbackPeer peer({LoopbackPeer::send("bye"), LoopbackPeer::closeWrite(), LoopbackPeer::read(5),
                       LoopbackPeer::pause(platform::seconds(5))});
    socket = makeSocket(delegate);
    // Set before connecting, so it already holds when the peer's end of stream arrives; this is
    // why connectTo is not used here.
    socket->setAutoDisconnectOnClosedReadStream(false);
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", peer.port()));
    // Queued without waiting for the connection; the read is served once it is up.
    socket->readDataToLength(3, -1, 1);
    ASSERT_TRUE(runUntil([&] { return delegate->saw("readClosed"); })) << testing::PrintToString(delegate->events);
    EXPECT_EQ(delegate->reads[0].data, text("bye"));
    // Sent after the peer has closed its own sending side. The peer's scripted read of 5 bytes
    // matches "still", which shows that this direction is open.
    socket->writeData(text("still"), -1, 2);
    ASSERT_TRUE(runUntil([&] { return peer.received() == text("still"); }));
    EXPECT_FALSE(delegate->disconnected);
}

// The counterpart of the half-close test: with the setting left at its default, the end of the
// stream ends the whole connection and no separate read-closed event is reported.
TEST_F(DQSocketTest, PeerCloseWithoutHalfCloseIsTheClosedError) {
    LoopbackPeer peer({LoopbackPeer::close()});
    connectTo(peer);
    socket->readDataWithTimeout(-1, 1);
    ASSERT_TRUE(runUntil([&] { return delegate->disconnected; }));
    EXPECT_EQ(delegate->disconnectError->code, DQSocket::ClosedError);
    EXPECT_FALSE(delegate->saw("readClosed"));
}

// These faults come back through the return value and the error argument, with no wait for an
// event. The error object is reused, so each check reads what the latest failing call stored.
TEST_F(DQSocketTest, ConfigurationFaultsAreReturnedAtOnce) {
    auto lonely = std::make_shared<DQSocket>();
    platform::Error error;
    // Port 1 needs no listener, because the missing delegate is found before any connection is
    // tried.
    EXPECT_FALSE(lonely->connectToHost("localhost", 1, &error));
    EXPECT_EQ(error.code, DQSocket::BadConfigError);
    EXPECT_EQ(error.description, "Attempting to connect without a delegate. Set a delegate first.");
    socket = makeSocket(delegate);
    EXPECT_FALSE(socket->connectToHost("", 1, &error));
    EXPECT_EQ(error.code, DQSocket::BadParamError);
    // Ten bytes are too few for even an IPv4 socket address, which takes 16.
    EXPECT_FALSE(socket->connectToAddress(Bytes(10, 0), &error));
    EXPECT_EQ(error.description, "A valid IPv4 or IPv6 address was not given");
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", peer.port(), &error));
    // The first attempt may be under way or already finished by now; both states refuse a second
    // one.
    EXPECT_FALSE(socket->connectToHost("127.0.0.1", peer.port(), &error));
    EXPECT_EQ(error.description, "Attempting to connect while connected or accepting connections. Disconnect first.");
    auto never = makeSocket(delegate);
    never->disconnect();
    runUntil([] { return false; }, 0.05);
    // The delegate is shared with the socket above, so zero means that neither reported a
    // disconnect. The short run before it gives a wrongly queued event time to appear.
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "disconnect"), 0);
}

TEST_F(DQSocketTest, ConnectTimeoutClosesWithCode3) {
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    socket = makeSocket(delegate);
    // Written 0.0 because a plain 0 would fit both the timeout overload and the one taking an
    // error pointer. The peer does listen, so the attempt fails by time alone.
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", peer.port(), 0.0));
    ASSERT_TRUE(runUntil([&] { return delegate->disconnected; }));
    EXPECT_EQ(delegate->disconnectError->code, DQSocket::ConnectTimeoutError);
    EXPECT_EQ(delegate->disconnectError->description, "Attempt to connect to host timed out");
    // Gives the connection attempt time to finish after the timeout, so that its result would be
    // seen if it were passed on.
    runUntil([] { return false; }, 0.1);
    EXPECT_FALSE(delegate->saw("connect"));  // a late connect result is ignored
}

// Writes queued before disconnectAfterWriting are finished, one queued after it is discarded, and
// the close then counts as requested, so it carries no error.
TEST_F(DQSocketTest, DisconnectAfterWritingClosesOnceBothWritesAreDone) {
    LoopbackPeer peer({LoopbackPeer::read(6), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    socket->writeData(text("abc"), -1, 1);
    socket->writeData(text("def"), -1, 2);
    socket->disconnectAfterWriting();
    socket->writeData(text("dropped"), -1, 3);
    ASSERT_TRUE(runUntil([&] { return delegate->disconnected; }));
    EXPECT_EQ(delegate->writes, (std::vector<long>{1, 2}));
    EXPECT_FALSE(delegate->disconnectError);
    // A completed write only means that the system took the bytes, so the peer may still be
    // reading them. Waiting for at least 6 instead of exactly 6 lets surplus bytes reach the
    // comparison below.
    ASSERT_TRUE(runUntil([&] { return peer.received().size() >= 6; }));
    EXPECT_EQ(peer.received(), text("abcdef"));
}

// A read up to a terminator returns the terminator too, so expected lines carry their newline.
platform::Bytes lineOf(const std::string& s) { return text(s + "\n"); }

// One connection goes from plain text to TLS in mid-stream. It works because reads, writes and
// upgrades are queued in order on both sides: whatever is queued before startTLS travels in plain
// text, and whatever follows waits for the handshake.
TEST_F(DQSocketTest, EchoThenMidStreamTLSUpgradeBetweenTwoSockets) {
    auto serverDelegate = std::make_shared<RecordingDQDelegate>();
    auto listener = makeSocket(serverDelegate);
    platform::Error error;
    // Port 0 lets the system choose a free port, which is read back below.
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0, &error)) << error.toString();
    uint16_t port = listener->localPort();
    ASSERT_NE(port, 0);

    // The server echoes lines; on "STARTTLS" it echoes, then upgrades as the TLS server.
    auto& bundle = platform::Bundle::main();
    auto identity = platform::CertificateIdentity::fromPEMFiles(bundle.pathForResource("payment_host_cert", "pem").value_or(""),
                                                                bundle.pathForResource("payment_host_key", "pem").value_or(""));
    ASSERT_TRUE(identity);
    // The handler queues the next read itself, so one initial read keeps the echo going.
    serverDelegate->onRead = [identity](DQSocket& s, const Bytes& data, long) {
        // The echo is queued ahead of the upgrade, so the reply to "STARTTLS" still goes out
        // unencrypted, as the client expects.
        s.writeData(data, -1, 0);
        if (data == lineOf("STARTTLS"))
            s.startTLS(DQTLSSettings({{DQTLSSettings::kIsServer, true}, {DQTLSSettings::kCertificates, identity}}));
        s.readDataToData(DQSocket::LFData(), -1, 0);
    };

    socket = makeSocket(delegate);
    ASSERT_TRUE(socket->connectToHost("localhost", port, &error));
    // Both conditions are needed: the client may be connected before the accepted socket has been
    // handed over, and accepted[0] is used next.
    ASSERT_TRUE(runUntil([&] { return !serverDelegate->accepted.empty() && delegate->saw("connect"); }));
    auto server = serverDelegate->accepted[0];
    // This first read starts the echo loop; without it the handler would not run.
    server->readDataToData(DQSocket::LFData(), -1, 0);

    socket->writeData(lineOf("hello"), -1, 1);
    socket->readDataToData(DQSocket::LFData(), -1, 1);
    socket->writeData(lineOf("STARTTLS"), -1, 2);
    // Has to stand before the client's upgrade: the plain echo is consumed as data here and cannot
    // be mistaken for part of the handshake.
    socket->readDataToData(DQSocket::LFData(), -1, 2);
    // Settings that skip chain validation run on the stream engine.
    socket->startTLS(DQTLSSettings({{DQTLSSettings::kValidatesCertificateChain, false}}));
    socket->startTLS(DQTLSSettings());  // a second upgrade is dropped
    // Queued behind the upgrade, so it is sent encrypted; its echo shows that both directions work
    // after the handshake.
    socket->writeData(lineOf("secret"), -1, 3);
    socket->readDataToData(DQSocket::LFData(), -1, 3);
    ASSERT_TRUE(runUntil([&] { return delegate->reads.size() == 3; })) << testing::PrintToString(delegate->events);
    EXPECT_EQ(delegate->reads[0].data, lineOf("hello"));
    EXPECT_EQ(delegate->reads[1].data, lineOf("STARTTLS"));
    EXPECT_EQ(delegate->reads[2].data, lineOf("secret"));
    EXPECT_TRUE(socket->isSecure());
    EXPECT_TRUE(server->isSecure());
    EXPECT_TRUE(serverDelegate->saw("secure"));
    // TearDown disconnects only the fixture's socket, so the accepted one and the listener are
    // closed here.
    server->disconnect();
    listener->disconnect();
}

TEST_F(DQSocketTest, ListensOnOnePortForBothFamiliesAndPrefersIPv6WhenAsked) {
    auto serverDelegate = std::make_shared<RecordingDQDelegate>();
    auto listener = makeSocket(serverDelegate);
    // No interface is named, unlike acceptOnInterface in the test above, so connections over
    // either family are accepted.
    ASSERT_TRUE(listener->acceptOnPort(0));
    uint16_t port = listener->localPort();
    ASSERT_NE(port, 0);
    socket = makeSocket(delegate);
    socket->setPreferIPv4OverIPv6(false);
    ASSERT_TRUE(socket->connectToHost("localhost", port));
    ASSERT_TRUE(runUntil([&] { return delegate->saw("connect") && !serverDelegate->accepted.empty(); }));
    EXPECT_TRUE(socket->isIPv6());
    EXPECT_EQ(socket->connectedHost(), "::1");
    // Shares the delegate with the first client, which is why two "connect" events are awaited
    // below.
    auto ipv4 = makeSocket(delegate);
    ASSERT_TRUE(ipv4->connectToAddress(platform::SocketAddress::ipv4("127.0.0.1", port)));
    // The listener may accept before the client's own side has heard that it is connected.
    ASSERT_TRUE(runUntil([&] {
        return serverDelegate->accepted.size() == 2 &&
               std::count(delegate->events.begin(), delegate->events.end(), "connect") == 2;
    }));
    EXPECT_TRUE(ipv4->isIPv4());
    ipv4->disconnect();
    listener->disconnect();
}

TEST_F(DQSocketTest, ConnectsThroughTheGivenInterface) {
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    socket = makeSocket(delegate);
    platform::Error error;
    // The interface is given by its address, and the connection's local end is bound to it, as
    // localHost confirms below.
    ASSERT_TRUE(socket->connectToHost("localhost", peer.port(), "127.0.0.1", -1, &error)) << error.toString();
    ASSERT_TRUE(runUntil([&] { return delegate->saw("connect"); }));
    EXPECT_EQ(socket->localHost(), "127.0.0.1");
    auto other = makeSocket(delegate);
    // An unknown interface is refused in the call itself, though the peer is listening, so no
    // event has to be awaited.
    EXPECT_FALSE(other->connectToHost("localhost", peer.port(), "no-such-interface0", -1, &error));
    EXPECT_EQ(error.code, DQSocket::BadParamError);
}

TEST_F(DQSocketTest, PeerClosingDuringTheHandshakeEndsWithTheClosedAbortStatus) {
    // Waiting for one byte makes sure that the client has begun its handshake before the peer
    // closes.
    LoopbackPeer peer({LoopbackPeer::read(1), LoopbackPeer::close()});
    connectTo(peer);
    socket->startTLS();
    ASSERT_TRUE(runUntil([&] { return delegate->disconnected; }));
    ASSERT_TRUE(delegate->disconnectError);
    // The same kind of close gives ClosedError on a plain connection; during the handshake it is
    // reported as a status in the SSL domain.
    EXPECT_EQ(delegate->disconnectError->domain, "kCFStreamErrorDomainSSL");
    EXPECT_EQ(delegate->disconnectError->code, -9806);
    EXPECT_FALSE(delegate->saw("secure"));
}

// The socket may be destroyed on the queue it does its own work on. A destructor that waited there
// for that queue would wait for itself, and no later block would run.
TEST_F(DQSocketTest, LastReferenceDroppedOnItsOwnQueueDoesNotStallTheQueue) {
    auto queue = DispatchQueue::serial("own socket queue");
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    {
        auto connected = std::make_shared<DQSocket>(delegate, DispatchQueue::main(), queue);
        ASSERT_TRUE(connected->connectToHost("127.0.0.1", peer.port()));
        queue->async([connected] {});  // this block ends up holding the last reference
    }
    // Written on the socket's queue and read on the test's thread, hence atomic.
    std::atomic<bool> ran{false};
    queue->async([&] { ran = true; });
    // The second block can run only after the first, and the socket released with it, are gone
    // from the serial queue.
    EXPECT_TRUE(runUntil([&] { return ran.load(); }, 5));
}

// Allowing any root or expired certificates relaxes the chain evaluation; it never drops it,
// and so never drops the peer-name check with it.
TEST(DQTLSSettingsTest, RelaxationsKeepTheChainEvaluationAndThePeerName) {
    auto relaxed = DQTLSSettings({{DQTLSSettings::kAllowsAnyRoot, true},
                                  {DQTLSSettings::kAllowsExpiredCertificates, true},
                                  {DQTLSSettings::kAllowsExpiredRoots, true},
                                  {DQTLSSettings::kPeerName, std::string("pay.example")}})
                       .platformSettings();
    EXPECT_TRUE(relaxed.validatesCertificateChain);
    EXPECT_TRUE(relaxed.allowsAnyRoot);
    EXPECT_TRUE(relaxed.allowsExpiredCertificates);
    EXPECT_TRUE(relaxed.allowsExpiredRoots);
    // The expected name reaches the platform settings unchanged beside the relaxations.
    EXPECT_EQ(relaxed.peerName, std::optional<std::string>("pay.example"));
    auto strict = DQTLSSettings().platformSettings();
    EXPECT_TRUE(strict.validatesCertificateChain);
    EXPECT_FALSE(strict.allowsAnyRoot || strict.allowsExpiredCertificates || strict.allowsExpiredRoots);
    // Of the settings tried here, only this explicit key turns the evaluation off.
    EXPECT_FALSE(DQTLSSettings({{DQTLSSettings::kValidatesCertificateChain, false}}).platformSettings().validatesCertificateChain);
}

TEST(DQTLSSettingsTest, VersionNamesAndLevelsGiveTheirProtocolValues) {
    DQTLSSettings minimumOnly({{DQTLSSettings::kProtocolVersionMin, std::string("kTLSProtocol11")}});
    EXPECT_EQ(minimumOnly.minimumProtocol(), 7);
    // Zero stands for a bound that was not set; giving a minimum does not imply a maximum.
    EXPECT_EQ(minimumOnly.maximumProtocol(), 0);
    DQTLSSettings level({{DQTLSSettings::kLevel, std::string(DQTLSSettings::kLevelTLSv1)}});
    // A level pins both ends to one version, so minimum and maximum are equal.
    EXPECT_EQ(level.minimumProtocol(), 4);
    EXPECT_EQ(level.maximumProtocol(), 4);
    DQTLSSettings levelIgnored({{DQTLSSettings::kLevel, std::string(DQTLSSettings::kLevelTLSv1)},
                                {DQTLSSettings::kProtocolVersionMax, std::string("kTLSProtocol12")}});
    // One explicit bound is enough to set the level aside entirely: the minimum is 0 and not the
    // level's 4, while the maximum comes from the version name.
    EXPECT_EQ(levelIgnored.minimumProtocol(), 0);
    EXPECT_EQ(levelIgnored.maximumProtocol(), 8);
    // This name has no value in the table and gives 0, the same as no bound at all.
    EXPECT_EQ(DQTLSSettings::protocolValue("kTLSProtocol13"), 0);
    // The choice of engine depends on the value and not on the key's presence: allowing any root
    // selects the stream engine, while chain validation set to true, its default, does not.
    EXPECT_FALSE(DQTLSSettings().usesStreamEngine());
    EXPECT_TRUE(DQTLSSettings({{DQTLSSettings::kAllowsAnyRoot, true}}).usesStreamEngine());
    EXPECT_FALSE(DQTLSSettings({{DQTLSSettings::kValidatesCertificateChain, true}}).usesStreamEngine());
}

}  // namespace
