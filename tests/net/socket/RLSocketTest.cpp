// test-labels: threads
#include "net/socket/RLSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "net/socket/DQSocket.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "support/RecordingDQDelegate.h"
#include "platform/network/SocketAddress.h"
#include "support/LoopbackPeer.h"
#include "support/RecordingSocketDelegate.h"
#include "tests/support/RealTimeWait.h"

using platform::Bytes;
using platform::RunLoop;
using pos::RLSocket;
using testsupport::LoopbackPeer;
using testsupport::RecordingSocketDelegate;

namespace {

Bytes rLSocketText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Holds one recording delegate and at most one socket for each test. Tests queue requests, then
// run the main run loop until the delegate has recorded the outcome they expect.
class RLSocketTest : public ::testing::Test {
protected:
    // The clock's scale is static state shared by the whole process, so a test that shortened it
    // must not leave it so for the next one. The socket is null in tests that never set it or let
    // it go themselves.
    void TearDown() override {
        if (socket) socket->disconnect();
        platform::Clock::setTimeScale(1.0);
    }

    // Returns once the delegate has seen the connection. A time-out of 0 is a real one that fires
    // at once, so the default that asks for no limit is negative. A failed assertion here leaves
    // only this helper, not the calling test.
    void connectTo(const LoopbackPeer& peer, double timeout = -1) {
        socket = std::make_shared<RLSocket>(delegate);
        platform::Error error;
        ASSERT_TRUE(socket->connectToHost("127.0.0.1", peer.port(), timeout, &error)) << error.toString();
        ASSERT_TRUE(run([&] { return delegate->connected; }));
    }

    // Real seconds, whatever the clock's scale: connecting and reading are real work.
    bool run(const std::function<bool()>& until, double seconds = 5) {
        // Returns true as soon as the condition holds, false when the time runs out. A condition
        // that is always false therefore just keeps the loop running for the given time.
        return testsupport::runUntilReal(until, platform::seconds(seconds));
    }

    // The fixture keeps the delegate alive for the whole test, because the socket's delegate()
    // hands back a weak pointer that could otherwise expire.
    std::shared_ptr<RecordingSocketDelegate> delegate = std::make_shared<RecordingSocketDelegate>();
    std::shared_ptr<RLSocket> socket;
};

TEST_F(RLSocketTest, ReadOfWhateverIsAvailableTakesEverythingAtHandInOneCompletion) {
    Bytes six(600);
    // The values wrap after 255, so the block holds 0 to 255 twice and then 0 to 87. Lost or
    // swapped bytes would show up in the comparison.
    for (size_t i = 0; i < six.size(); ++i) six[i] = static_cast<uint8_t>(i);
    LoopbackPeer peer({LoopbackPeer::send(six), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    // Let all 600 bytes arrive (one segment on loopback) before asking.
    ASSERT_TRUE(run([&] { return socket->getReadStream()->hasBytesAvailable(); }));
    // hasBytesAvailable turns true at the first byte, so the loop runs a little longer to let the
    // rest come in.
    run([] { return false; }, 0.05);
    socket->readDataWithTimeout(-1, 7);
    ASSERT_TRUE(run([&] { return !delegate->reads.empty(); }));
    EXPECT_EQ(delegate->reads[0].data, six);
    EXPECT_EQ(delegate->reads[0].tag, 7);
    // A read with no set length has no part-way point to report, so its one completion comes
    // without progress calls.
    EXPECT_TRUE(delegate->partialReads.empty());
}

TEST_F(RLSocketTest, FixedLengthReadReportsProgressAndCompletesAcrossSegments) {
    // The pause makes the ten bytes arrive as four and then six, so the read must keep the first
    // four while it waits.
    LoopbackPeer peer({LoopbackPeer::send("abcd"), LoopbackPeer::pause(platform::milliseconds(200)),
                       LoopbackPeer::send("efghij"), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    socket->readDataToLength(10, -1, 1);
    ASSERT_TRUE(run([&] { return !delegate->reads.empty(); }));
    EXPECT_EQ(delegate->reads[0].data, rLSocketText("abcdefghij"));
    // Only the arrival that leaves the read unfinished counts as progress: 4 of 10 is reported,
    // while the last six bytes show up as the completion itself.
    ASSERT_EQ(delegate->partialReads.size(), 1u);
    EXPECT_EQ(delegate->partialReads[0], 4u);
}

TEST_F(RLSocketTest, TerminatorReadKeepsTheBytesAfterTheTerminatorForTheNextRead) {
    // The first segment holds one whole line and the start of another. Read 1 takes "ab\r\n", "cd"
    // is carried over, and read 2 joins it to "e\r\n" from the second segment to give "cde\r\n".
    LoopbackPeer peer({LoopbackPeer::send("ab\r\ncd"), LoopbackPeer::pause(platform::milliseconds(100)),
                       LoopbackPeer::send("e\r\n"), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    run([] { return false; }, 0.05);
    socket->readDataToData(RLSocket::CRLFData(), -1, 1);
    socket->readDataToData(RLSocket::CRLFData(), -1, 2);
    ASSERT_TRUE(run([&] { return delegate->reads.size() == 2; }));
    EXPECT_EQ(delegate->reads[0].data, rLSocketText("ab\r\n"));
    EXPECT_EQ(delegate->reads[1].data, rLSocketText("cde\r\n"));
}

TEST_F(RLSocketTest, TerminatorSplitAcrossSegmentsCompletesWithBothBytes) {
    // The carriage return ends one segment and the line feed opens the next, so a search confined
    // to the newly arrived bytes would miss the terminator. "next" lies behind it and must not be
    // part of the result.
    LoopbackPeer peer({LoopbackPeer::send("line\r"), LoopbackPeer::pause(platform::milliseconds(150)),
                       LoopbackPeer::send("\nnext"), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    socket->readDataToData(RLSocket::CRLFData(), -1, 1);
    ASSERT_TRUE(run([&] { return !delegate->reads.empty(); }));
    EXPECT_EQ(delegate->reads[0].data, rLSocketText("line\r\n"));
}

TEST_F(RLSocketTest, TerminatorReadPastItsMaximumClosesWithCode3) {
    LoopbackPeer peer({LoopbackPeer::send("abcdef"), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    // The third argument is the maximum, here 4 bytes, and the last is the tag. Six bytes are sent
    // without a terminator, so the limit is reached before the read can complete.
    socket->readDataToData(RLSocket::CRLFData(), -1, 4, 1);
    ASSERT_TRUE(run([&] { return delegate->didDisconnect; }));
    ASSERT_TRUE(delegate->disconnectError);
    EXPECT_EQ(delegate->disconnectError->code, RLSocket::ReadMaxedOutError);
    EXPECT_EQ(delegate->disconnectError->domain, "RLSocketErrorDomain");
    EXPECT_TRUE(delegate->reads.empty());
    // What was read and what was still unread are handed back while the socket closes.
    EXPECT_EQ(delegate->unreadAtDisconnect, rLSocketText("abcdef"));
    // Once the socket is closed nothing is left to fetch: a delegate that wants the leftover bytes
    // has to take them during the disconnect callback.
    EXPECT_FALSE(socket->unreadData());
}

TEST_F(RLSocketTest, RequestsWithUnusableArgumentsAreIgnored) {
    // The peer does send two bytes, so a request wrongly queued below would have data to work on
    // and would not just sit unnoticed.
    LoopbackPeer peer({LoopbackPeer::send("xy"), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    socket->readDataToData(RLSocket::CRLFData(), -1, 1, 1);  // maximum below the terminator
    socket->readDataToData(Bytes{}, -1, 2);                   // empty terminator
    socket->readDataToLength(0, -1, 3);
    socket->readDataWithTimeout(-1, std::make_shared<Bytes>(4), 5, 4);  // offset past the buffer
    socket->writeData(Bytes{}, -1, 5);
    long tag = -1;
    // Starting values differ from the expected zeros, which proves that the call overwrites all
    // three even when no read is current. The NaN result tells "no read" apart from a read at 0
    // percent.
    uint64_t done = 9, total = 9;
    EXPECT_TRUE(std::isnan(socket->progressOfReadReturningTag(&tag, &done, &total)));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    // Completions arrive through the run loop, so their absence means something only after it has
    // run for a while.
    run([] { return false; }, 0.2);
    EXPECT_TRUE(delegate->reads.empty());
    EXPECT_TRUE(delegate->writes.empty());
    EXPECT_FALSE(delegate->didDisconnect);
}

TEST_F(RLSocketTest, ReadTimeoutClosesWithCode4AndAnExtensionAddsTime) {
    // At this scale the 10 logical seconds pass in half a real second and the extended 40 in two.
    platform::Clock::setTimeScale(0.05);
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(60))});
    connectTo(peer);
    // The delegate is asked at 10 s and grants 30 more, which moves the deadline to 40 s. When
    // asked again there it grants nothing, and the socket closes.
    delegate->readExtension = 30;
    socket->readDataWithTimeout(10, 1);
    ASSERT_TRUE(run([&] { return delegate->didDisconnect; }, 60));
    ASSERT_EQ(delegate->readTimeoutElapsed.size(), 2u);
    // The elapsed value is the sum of the time allowed so far, 10 and then 10 + 30, which is why
    // it can be compared exactly.
    EXPECT_DOUBLE_EQ(delegate->readTimeoutElapsed[0], 10);
    EXPECT_DOUBLE_EQ(delegate->readTimeoutElapsed[1], 40);
    ASSERT_TRUE(delegate->disconnectError);
    EXPECT_EQ(delegate->disconnectError->code, RLSocket::ReadTimeoutError);
    EXPECT_EQ(delegate->disconnectError->description, "Read operation timed out");
}

// The peer never reads: once its receive buffer and the client's send buffer are full the
// write stalls part-way.
TEST_F(RLSocketTest, WriteTimeoutClosesWithCode5AndAnExtensionAddsTime) {
    platform::Clock::setTimeScale(0.05);
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(600))});
    connectTo(peer);
    delegate->writeExtension = 5;
    // 32 MiB is meant to exceed what both buffers take in together. The 10 s time-out plus the 5 s
    // extension gives the 15 expected at the second call.
    socket->writeData(Bytes(32u << 20, 0x33), 10, 4);
    ASSERT_TRUE(run([&] { return delegate->didDisconnect; }, 200))
        << testing::PrintToString(delegate->events) << ", time-outs asked " << delegate->writeTimeoutElapsed.size()
        << ", partial writes " << delegate->partialWrites.size() << ", completed " << delegate->writes.size();
    ASSERT_EQ(delegate->writeTimeoutElapsed.size(), 2u);
    EXPECT_DOUBLE_EQ(delegate->writeTimeoutElapsed[0], 10);
    EXPECT_DOUBLE_EQ(delegate->writeTimeoutElapsed[1], 15);
    ASSERT_TRUE(delegate->disconnectError);
    EXPECT_EQ(delegate->disconnectError->code, RLSocket::WriteTimeoutError);
    EXPECT_EQ(delegate->disconnectError->description, "Write operation timed out");
    EXPECT_TRUE(delegate->writes.empty());
    // The bytes that fitted into the buffers were reported as progress, yet the write as a whole
    // never counts as done.
    EXPECT_FALSE(delegate->partialWrites.empty());
}

TEST_F(RLSocketTest, LargeWriteCompletesOnceAndArrivesWhole) {
    LoopbackPeer peer({LoopbackPeer::read(10000), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    Bytes data(10000);
    // Multiplying by 7 runs through all 256 byte values before repeating, so a piece sent twice or
    // out of order would be likely to show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    socket->writeData(data, -1, 9);
    // The two conditions are waited for together because they come about separately: a write
    // completes when the system has taken the bytes, which says nothing about the peer having read
    // them.
    ASSERT_TRUE(run([&] { return !delegate->writes.empty() && peer.received().size() == data.size(); }));
    // However many pieces the data went out in, tag 9 is reported once.
    EXPECT_EQ(delegate->writes, std::vector<long>{9});
    EXPECT_EQ(peer.received(), data);
}

TEST_F(RLSocketTest, PeerCloseReportsAnAbsentErrorThenDisconnect) {
    LoopbackPeer peer({LoopbackPeer::close()});
    connectTo(peer);
    socket->readDataWithTimeout(-1, 1);
    ASSERT_TRUE(run([&] { return delegate->didDisconnect; }));
    EXPECT_TRUE(delegate->willDisconnectCalled);
    // An orderly close by the peer is not a failure, so the error stays empty. A delegate must not
    // take an absent error to mean that this side asked for the disconnect.
    EXPECT_FALSE(delegate->disconnectError);
    EXPECT_EQ(delegate->events.back(), "didDisconnect");
    EXPECT_TRUE(socket->isDisconnected());
    // Disconnecting leaves the delegate set, which lets the same socket be connected again without
    // setting it up anew.
    EXPECT_FALSE(socket->delegate().expired());
}

TEST_F(RLSocketTest, ExplicitDisconnectGivesOnlyDidDisconnectAndTheSocketCanConnectAgain) {
    LoopbackPeer first({LoopbackPeer::pause(platform::seconds(5))});
    connectTo(first);
    socket->disconnect();
    // Checked without running the loop in between: didDisconnect is called before disconnect()
    // returns.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"connect", "didDisconnect"}));
    EXPECT_TRUE(socket->isDisconnected());
    LoopbackPeer second({LoopbackPeer::send("hi"), LoopbackPeer::pause(platform::seconds(5))});
    // The recorder still holds true from the first connection; without this reset the wait below
    // would end before the second one is up.
    delegate->connected = false;
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", second.port()));
    ASSERT_TRUE(run([&] { return delegate->connected; }));
    socket->readDataToLength(2, -1, 1);
    ASSERT_TRUE(run([&] { return !delegate->reads.empty(); }));
    EXPECT_EQ(delegate->reads[0].data, rLSocketText("hi"));
}

TEST_F(RLSocketTest, RefusedConnectionIsReportedAsAnErrorAfterStarting) {
    // Creating a peer and destroying it again yields a port number that was just free and on which
    // nothing listens any more.
    uint16_t port;
    {
        LoopbackPeer closed({});
        port = closed.port();
    }
    socket = std::make_shared<RLSocket>(delegate);
    // Starting the attempt succeeds even though nothing listens there. The refusal is known only
    // later and reaches the delegate, not the caller.
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", port));
    ASSERT_TRUE(run([&] { return delegate->didDisconnect; }));
    ASSERT_TRUE(delegate->disconnectError);
    EXPECT_EQ(delegate->disconnectError->domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(delegate->disconnectError->code, ECONNREFUSED);
}

TEST_F(RLSocketTest, ConnectTimeoutOfZeroFiresOnTheNextPass) {
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    socket = std::make_shared<RLSocket>(delegate);
    // The peer is listening and would accept, so only the time-out can end this attempt. It fires
    // from the run loop, not inside the call.
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", peer.port(), 0.0));
    ASSERT_TRUE(run([&] { return delegate->didDisconnect; }));
    ASSERT_TRUE(delegate->disconnectError);
    EXPECT_EQ(delegate->disconnectError->code, RLSocket::ConnectTimeoutError);
    EXPECT_FALSE(delegate->connected);
}

TEST_F(RLSocketTest, ConnectCallThatFailsMakesNoDelegateCall) {
    socket = std::make_shared<RLSocket>(delegate);
    platform::Error error;
    Bytes badFamily(16, 0);
    badFamily[0] = 16;
    badFamily[1] = 7;
    // An address of an unsupported family is rejected before any attempt starts, so the caller
    // gets the reason through the return value and error alone.
    EXPECT_FALSE(socket->connectToAddress(badFamily, &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.description, "Remote address is not IPv4 or IPv6");
    // Gives a callback that was put off to a later pass the chance to show itself.
    run([] { return false; }, 0.1);
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(RLSocketTest, ConnectWithoutADelegateOrWhileConnectedRaises) {
    auto lonely = std::make_shared<RLSocket>();
    // Calling without a delegate is a misuse and throws, unlike a bad address, which returns
    // false. Port 1 is never tried.
    EXPECT_THROW(lonely->connectToHost("127.0.0.1", 1), pos::RLSocketException);
    LoopbackPeer peer({LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    EXPECT_THROW(socket->connectToHost("127.0.0.1", peer.port()), pos::RLSocketException);
}

TEST_F(RLSocketTest, DisconnectAfterWritingSendsEverythingFirst) {
    LoopbackPeer peer({LoopbackPeer::read(6), LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    socket->writeData(rLSocketText("abc"), -1, 1);
    socket->writeData(rLSocketText("def"), -1, 2);
    // Writes already queued are still sent, 3 + 3 bytes, and the socket closes after the last.
    // Writes requested from here on are dropped, so tag 3 never appears.
    socket->disconnectAfterWriting();
    socket->writeData(rLSocketText("ignored"), -1, 3);
    ASSERT_TRUE(run([&] { return delegate->didDisconnect; }));
    EXPECT_EQ(delegate->writes, (std::vector<long>{1, 2}));
    // The local disconnect can be seen before the peer has read everything, hence a second wait.
    ASSERT_TRUE(run([&] { return peer.received().size() >= 6; }));
    EXPECT_EQ(peer.received(), rLSocketText("abcdef"));
}

TEST_F(RLSocketTest, ListeningSocketAcceptsAndTheAcceptedSocketEchoes) {
    auto listener = std::make_shared<RLSocket>(delegate);
    platform::Error error;
    // Port 0 lets the system choose a free port, which localPort() then tells; a fixed number
    // could clash with another process.
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0, &error)) << error.toString();
    uint16_t port = listener->localPort();
    ASSERT_NE(port, 0);
    // The client gets its own recorder so that its events do not mix with those of the listener
    // and the accepted socket.
    auto clientDelegate = std::make_shared<RecordingSocketDelegate>();
    auto client = std::make_shared<RLSocket>(clientDelegate);
    ASSERT_TRUE(client->connectToAddress(platform::SocketAddress::ipv4("127.0.0.1", port), &error));
    ASSERT_TRUE(run([&] { return !delegate->accepted.empty() && clientDelegate->connected; }));
    auto server = delegate->accepted[0];
    // Set on the listener's delegate, yet it serves the accepted socket, which reports to that
    // same delegate. The echo goes out through the socket that did the reading.
    delegate->onRead = [](RLSocket& s, const Bytes& data, long) { s.writeData(data, -1, 0); };
    server->readDataToData(RLSocket::LFData(), -1, 1);
    client->writeData(rLSocketText("ping\n"), -1, 1);
    client->readDataToData(RLSocket::LFData(), -1, 2);
    ASSERT_TRUE(run([&] { return !clientDelegate->reads.empty(); }));
    EXPECT_EQ(clientDelegate->reads[0].data, rLSocketText("ping\n"));
    EXPECT_EQ(client->connectedPort(), port);
    EXPECT_EQ(client->connectedHost(), "127.0.0.1");
    // None of these three is the fixture's socket, so TearDown would not close them.
    client->disconnect();
    server->disconnect();
    listener->disconnect();
}

// A plain greeting, then TLS: the read queued before startTLS completes in plain first.
TEST_F(RLSocketTest, StartTLSWaitsForTheReadQueuedBeforeIt) {
    auto serverDelegate = std::make_shared<testsupport::RecordingDQDelegate>();
    auto listener = std::make_shared<pos::DQSocket>(serverDelegate, platform::DispatchQueue::main());
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0));
    auto& bundle = platform::Bundle::main();
    // A missing resource becomes an empty path or empty data, so it surfaces at the assertion
    // below instead of as an exception here.
    auto identity = platform::CertificateIdentity::fromPEMFiles(
        bundle.pathForResource("payment_host_cert", "pem").value_or(""),
        bundle.pathForResource("payment_host_key", "pem").value_or(""));
    ASSERT_TRUE(identity);
    socket = std::make_shared<RLSocket>(delegate);
    ASSERT_TRUE(socket->connectToHost("127.0.0.1", listener->localPort()));
    ASSERT_TRUE(run([&] { return !serverDelegate->accepted.empty() && delegate->connected; }));
    auto server = serverDelegate->accepted[0];
    server->writeData(rLSocketText("HELLO\n"), -1, 0);
    server->startTLS(pos::DQTLSSettings({{pos::DQTLSSettings::kIsServer, true},
                                         {pos::DQTLSSettings::kCertificates, identity}}));
    // Queued after the server's own startTLS, so this read sees only decrypted text and the echo
    // goes back encrypted.
    server->readDataToData(RLSocket::LFData(), -1, 0);
    serverDelegate->onRead = [](pos::DQSocket& s, const Bytes& data, long) { s.writeData(data, -1, 0); };

    socket->readDataToData(RLSocket::LFData(), -1, 1);
    platform::TLSSettings settings;
    settings.peerName = "127.0.0.1";
    settings.anchorCertificates = {platform::Certificate::createWithData(
        bundle.dataForResource("test_product_prefix_kms", "cer").value_or(Bytes{}))};
    // Takes its place in the order of requests: the read with tag 1 is still served in plain,
    // while the write and read queued after it wait for the handshake and travel encrypted.
    socket->startTLS(settings);
    socket->writeData(rLSocketText("over tls\n"), -1, 2);
    socket->readDataToData(RLSocket::LFData(), -1, 3);
    ASSERT_TRUE(run([&] { return delegate->reads.size() == 2; })) << testing::PrintToString(delegate->events);
    EXPECT_EQ(delegate->reads[0].data, rLSocketText("HELLO\n"));
    EXPECT_EQ(delegate->reads[1].data, rLSocketText("over tls\n"));
    auto secure = std::find(delegate->events.begin(), delegate->events.end(), "secure");
    ASSERT_NE(secure, delegate->events.end());
    // Looks for the first "read" event, the greeting, which must come before the socket reports
    // itself secure.
    EXPECT_LT(std::find(delegate->events.begin(), delegate->events.end(), "read"), secure);
    server->disconnect();
    listener->disconnect();
}

// A socket handed to another thread's run loop keeps its queued read and reports there.
TEST_F(RLSocketTest, MovedSocketServesItsQueuedReadOnTheNewRunLoop) {
    LoopbackPeer peer({LoopbackPeer::pause(platform::milliseconds(200)), LoopbackPeer::send("moved\n"),
                       LoopbackPeer::pause(platform::seconds(5))});
    connectTo(peer);
    std::atomic<bool> readOnWorker{false}, stop{false};
    // Not atomic itself: the worker sets it before storing true in ready, and the main thread uses
    // it only after seeing that true.
    std::shared_ptr<RunLoop> workerLoop;
    std::atomic<bool> ready{false};
    std::thread worker([&] {
        workerLoop = RunLoop::current();
        ready = true;
        workerLoop->runUntil([&] { return stop.load(); }, platform::seconds(10));
    });
    while (!ready) std::this_thread::yield();
    // Installed before the move, while the main thread is still the only one using the socket and
    // its delegate.
    delegate->onRead = [&](RLSocket&, const Bytes&, long) { readOnWorker = !RunLoop::isMainThread(); };
    socket->readDataToData(RLSocket::LFData(), -1, 1);
    EXPECT_TRUE(socket->moveToRunLoop(RunLoop::main()));  // the loop it already has
    // The move runs on the socket's current thread (the main thread here).
    EXPECT_TRUE(socket->moveToRunLoop(workerLoop));
    ASSERT_TRUE(run([&] { return readOnWorker.load(); }));
    std::atomic<bool> closed{false};
    // The socket now belongs to the worker's loop, so it has to be closed from there. Stopping the
    // worker waits for closed, otherwise the posted block might never run.
    workerLoop->post([&] {
        socket->disconnect();
        closed = true;
    });
    ASSERT_TRUE(run([&] { return closed.load(); }));
    stop = true;
    worker.join();
    // Let go only after the join, when no other thread can be using it. With the pointer null,
    // TearDown does not disconnect it from the main thread.
    socket.reset();
}

TEST_F(RLSocketTest, RunLoopModeChangesFollowTheirRules) {
    auto s = std::make_shared<RLSocket>(delegate);
    EXPECT_EQ(s->runLoopModes(), std::vector<std::string>{RLSocket::kDefaultRunLoopMode});
    // A socket must keep at least one mode, so removing its only one or setting an empty list is
    // refused. Once "tracking" is added the default may go, and removing a mode it does not have
    // counts as success.
    EXPECT_FALSE(s->removeRunLoopMode(RLSocket::kDefaultRunLoopMode));
    EXPECT_FALSE(s->setRunLoopModes({}));
    EXPECT_TRUE(s->setRunLoopModes({RLSocket::kDefaultRunLoopMode}));
    EXPECT_TRUE(s->addRunLoopMode("tracking"));
    EXPECT_TRUE(s->removeRunLoopMode(RLSocket::kDefaultRunLoopMode));
    EXPECT_EQ(s->runLoopModes(), std::vector<std::string>{"tracking"});
    EXPECT_TRUE(s->removeRunLoopMode("absent"));
    EXPECT_FALSE(s->moveToRunLoop(nullptr));
}

}  // namespace
