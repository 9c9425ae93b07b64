// test-labels: threads
#include "net/socket/SSLSocketConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/TlsServer.h"
#include "support/RecordingConnectionDelegate.h"

using platform::Bytes;
using platform::RunLoop;
using pos::SSLSocketConnection;
using sim::HostScript;
using testsupport::RecordingConnectionDelegate;

namespace {

Bytes sSLSocketConnectionText(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes hostCertificate() {
    auto der = platform::Bundle::main().dataForResource("test_product_prefix_kms", "cer");
    return der.value_or(Bytes{});
}

class SSLSocketConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(hostCertificate().empty()) << "the build generates test_product_prefix_kms.cer";
        ASSERT_TRUE(host.start(0));
        connection = std::make_shared<SSLSocketConnection>();
        connection->setHost("127.0.0.1");
        connection->setPort(host.port());
        connection->setCertificate(hostCertificate());
        connection->setDelegate(delegate);
    }
    void TearDown() override {
        connection.reset();
        RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(20));
        host.stop();
        platform::Clock::setTimeScale(1.0);
    }

    bool waitFor(const std::string& event, size_t count = 1, double seconds = 10) {
        return RunLoop::main()->runUntil([&] { return delegate->count(event) >= count; }, platform::seconds(seconds));
    }
    bool waitForError(double seconds = 10) {
        return RunLoop::main()->runUntil([&] { return !delegate->reasons.empty(); }, platform::seconds(seconds));
    }
    void connectAndWait() {
        connection->connect();
        ASSERT_TRUE(waitFor("connect")) << testing::PrintToString(delegate->events);
        ASSERT_EQ(connection->state(), SSLSocketConnection::kIdle);
    }
    void exchange(const Bytes& payload) {
        size_t answers = delegate->answers.size();
        connection->send(payload);
        ASSERT_TRUE(waitFor("send", answers + 1));
        connection->recv();
        ASSERT_TRUE(waitFor("recv", answers + 1)) << testing::PrintToString(delegate->events);
    }

    sim::TlsServer host{"test host"};
    std::shared_ptr<RecordingConnectionDelegate> delegate = std::make_shared<RecordingConnectionDelegate>();
    std::shared_ptr<SSLSocketConnection> connection;
};

TEST_F(SSLSocketConnectionTest, NewConnectionStartsClosedWithPortUnset) {
    SSLSocketConnection fresh;
    EXPECT_EQ(fresh.state(), 0);
    EXPECT_EQ(fresh.port(), -1);
    EXPECT_EQ(fresh.rlSocket(), nullptr);
    EXPECT_TRUE(fresh.host().empty());
    EXPECT_TRUE(fresh.certificate().empty());
}

TEST_F(SSLSocketConnectionTest, ExchangeRoundTripsFramedMessagesAndDisconnects) {
    host.setHandler([](const Bytes& request) {
        Bytes answer = sSLSocketConnectionText("answer:");
        answer.insert(answer.end(), request.begin(), request.end());
        return std::optional<Bytes>(answer);
    });
    connectAndWait();
    Bytes payload(300, 0x5A);
    exchange(payload);
    ASSERT_EQ(host.receivedRequests().size(), 1u);
    EXPECT_EQ(host.receivedRequests()[0], payload);
    Bytes expected = sSLSocketConnectionText("answer:");
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(delegate->answers[0], expected);
    EXPECT_EQ(connection->state(), SSLSocketConnection::kIdle);
    connection->disconnect();
    ASSERT_TRUE(waitFor("disconnect"));
    EXPECT_EQ(connection->state(), 0);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"connect", "send", "recv", "disconnect"}));
    EXPECT_TRUE(delegate->mainThreadOnly);
}

TEST_F(SSLSocketConnectionTest, SeveralExchangesOnOneConnectionKeepTheirAnswersApart) {
    connectAndWait();
    for (const char* message : {"first", "", "third message"}) {
        exchange(sSLSocketConnectionText(message));
        EXPECT_EQ(delegate->answers.back(), sSLSocketConnectionText(message));
    }
    EXPECT_EQ(host.connectionCount(), 1);
    EXPECT_TRUE(delegate->reasons.empty());
}

TEST_F(SSLSocketConnectionTest, AnswerSplitInTwoWithAPauseIsDeliveredWhole) {
    host.setScript(HostScript::SplitAnswer);
    host.setSplitPause(platform::milliseconds(300));
    connectAndWait();
    // 1000 bytes split inside the body; 0 and 1 byte split inside the 2-byte length itself.
    for (size_t size : {1000u, 0u, 1u}) {
        SCOPED_TRACE(size);
        Bytes payload(size);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
        exchange(payload);
        EXPECT_EQ(delegate->answers.back(), payload);
    }
    // The next exchange on the same connection gets its own answer, not the rest of one before.
    exchange(sSLSocketConnectionText("last"));
    EXPECT_EQ(delegate->answers.back(), sSLSocketConnectionText("last"));
    EXPECT_TRUE(delegate->reasons.empty());
    EXPECT_EQ(host.connectionCount(), 1);
}

// The one wait a case runs on a shortened clock: the time-out its reason comes from. Every
// other step (a real TLS handshake above all) runs in real time, so a slow machine cannot
// make the shortened clock run out first.
enum class ShortWait {
    None,     // the host's own move ends the connection
    Connect,  // the 30 s connect time-out, against a host that never starts TLS
    Answer,   // the 60 s answer time-out, once connected and the request sent
};

struct ReasonCase {
    const char* name;
    HostScript script;
    bool connects;
    int32_t reason;
    ShortWait shortWait;
    bool receives = true;  // false: the host's move comes while the request is still "sending"
};

class ConnectionReasonTest : public SSLSocketConnectionTest, public ::testing::WithParamInterface<ReasonCase> {
protected:
    // 30 s and 60 s time-outs become 1.5 s and 3 s.
    static constexpr double kShortScale = 0.05;

    void shortenClockFor(ShortWait wait) {
        if (GetParam().shortWait == wait) platform::Clock::setTimeScale(kShortScale);
    }
};

TEST_P(ConnectionReasonTest, ScriptEndsInItsReason) {
    const ReasonCase& c = GetParam();
    host.setScript(c.script);
    shortenClockFor(ShortWait::Connect);
    connection->connect();
    if (c.connects) {
        ASSERT_TRUE(waitFor("connect"));
        connection->send(sSLSocketConnectionText("request"));
        ASSERT_TRUE(waitFor("send"));
        shortenClockFor(ShortWait::Answer);
        if (c.receives) connection->recv();
    }
    // Under the shortened clock 200 logical seconds; in real time half the answer time-out,
    // so that a host's move the connection missed is not rescued by that time-out's reason.
    ASSERT_TRUE(waitForError(c.shortWait == ShortWait::None ? 30 : 200)) << testing::PrintToString(delegate->events);
    platform::Clock::setTimeScale(1.0);
    EXPECT_EQ(delegate->reasons[0], c.reason);
    EXPECT_EQ(connection->state(), 0);
    EXPECT_EQ(delegate->count("connect"), c.connects ? 1u : 0u);
    // A failed or broken connection has let go of its socket and closed it: the host, which
    // would otherwise keep a stalled or unanswered connection open, sees it end.
    RunLoop::main()->runUntil([&] { return connection->rlSocket() == nullptr; }, platform::seconds(2));
    EXPECT_EQ(connection->rlSocket(), nullptr);
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return host.openConnectionCount() == 0; }, platform::seconds(40)))
        << host.openConnectionCount() << " connection(s) still open on the host";
    connection->disconnect();
    EXPECT_EQ(delegate->events.back(), "disconnect");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ConnectionReasonTest,
    ::testing::Values(ReasonCase{"Refused", HostScript::Refuse, false, 1, ShortWait::None},
                      ReasonCase{"WrongCertificate", HostScript::WrongCertificate, false, 1, ShortWait::None},
                      ReasonCase{"StalledHandshake", HostScript::AcceptThenStall, false, 1, ShortWait::Connect},
                      ReasonCase{"ShortAnswer", HostScript::ShortAnswer, true, 4, ShortWait::None},
                      ReasonCase{"NoAnswer", HostScript::NoAnswer, true, 4, ShortWait::Answer},
                      ReasonCase{"ClosedWhileSending", HostScript::CloseOnRequest, true, 3, ShortWait::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SSLSocketConnectionTest, HostClosingAfterItsAnswerGivesTheAnswerThenReason2) {
    host.setScript(HostScript::CloseAfterAnswer);
    connectAndWait();
    exchange(sSLSocketConnectionText("once"));
    ASSERT_TRUE(waitForError());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"connect", "send", "recv", "error2"}));
    EXPECT_EQ(delegate->answers[0], sSLSocketConnectionText("once"));
}

TEST_F(SSLSocketConnectionTest, CertificateThatIsNotACertificateFailsTheConnectAndClosesTheSocket) {
    connection->setCertificate(sSLSocketConnectionText("not a certificate"));
    connection->connect();
    ASSERT_TRUE(waitForError());
    EXPECT_EQ(delegate->reasons[0], 1);
    EXPECT_EQ(connection->rlSocket(), nullptr);
    EXPECT_EQ(delegate->count("connect"), 0u);
}

TEST_F(SSLSocketConnectionTest, MessageTooLongForTheLengthFieldIsRefusedAndNothingIsSent) {
    host.setMaxRequestLength(65535);  // the host takes what the length field can announce
    connectAndWait();
    connection->send(Bytes(65536, 1));
    ASSERT_TRUE(waitForError());
    EXPECT_EQ(delegate->reasons[0], 3);
    EXPECT_EQ(delegate->count("send"), 0u);
    // The connection still works, and the largest frame goes through intact.
    Bytes largest(65535, 2);
    exchange(largest);
    ASSERT_EQ(host.receivedRequests().size(), 1u);
    EXPECT_EQ(host.receivedRequests()[0].size(), 65535u);
    EXPECT_EQ(delegate->answers[0], largest);
}

TEST_F(SSLSocketConnectionTest, StepsOnAClosedConnectionAnswerAtOnce) {
    connection->send(sSLSocketConnectionText("x"));
    connection->recv();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return delegate->reasons.size() == 2; }, platform::seconds(2)));
    EXPECT_EQ(delegate->reasons, (std::vector<int32_t>{1, 1}));
    connection->disconnect();  // answered synchronously
    EXPECT_EQ(delegate->events.back(), "disconnect");
}

TEST_F(SSLSocketConnectionTest, ConnectOnAnOpenConnectionDoesNothing) {
    connectAndWait();
    connection->connect();
    RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(200));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"connect"});
    EXPECT_EQ(host.connectionCount(), 1);
}

TEST_F(SSLSocketConnectionTest, DisconnectCalledFromOnErrorIsAnsweredAtOnce) {
    host.setScript(HostScript::CloseAfterAnswer);
    delegate->onErrorHook = [this](int32_t) { connection->disconnect(); };
    connectAndWait();
    exchange(sSLSocketConnectionText("once"));
    ASSERT_TRUE(waitFor("disconnect"));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"connect", "send", "recv", "error2", "disconnect"}));
}

TEST_F(SSLSocketConnectionTest, SecondConnectWhileTheFirstIsUnderWayIsIgnored) {
    connection->connect();
    connection->connect();
    ASSERT_TRUE(waitFor("connect"));
    RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(200));
    EXPECT_EQ(delegate->count("connect"), 1u);
    EXPECT_EQ(host.connectionCount(), 1);
}

// A trade that gives up while its connect is still under way is answered at once, and the
// connect is called off: no connection comes alive afterwards and the host sees it end.
TEST_F(SSLSocketConnectionTest, DisconnectWhileConnectingCallsTheConnectOff) {
    connection->connect();
    connection->disconnect();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"disconnect"});
    RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(500));
    EXPECT_EQ(delegate->events, std::vector<std::string>{"disconnect"});
    EXPECT_EQ(connection->state(), 0);
    EXPECT_EQ(connection->rlSocket(), nullptr);
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return host.openConnectionCount() == 0; }, platform::seconds(10)));
}

TEST_F(SSLSocketConnectionTest, StepsMayBeCalledFromAnotherThread) {
    std::thread caller([&] { connection->connect(); });
    caller.join();
    ASSERT_TRUE(waitFor("connect"));
    std::thread sender([&] { connection->send(sSLSocketConnectionText("from a worker")); });
    sender.join();
    ASSERT_TRUE(waitFor("send"));
    std::thread receiver([&] { connection->recv(); });
    receiver.join();
    ASSERT_TRUE(waitFor("recv"));
    EXPECT_EQ(delegate->answers[0], sSLSocketConnectionText("from a worker"));
    EXPECT_TRUE(delegate->mainThreadOnly);
}

// The trade may let go of its connection on any thread: the open socket is then closed on the
// main thread, where it runs, and the host sees the connection end.
TEST_F(SSLSocketConnectionTest, ConnectionLetGoOnAnotherThreadClosesItsSocketOnTheMainThread) {
    connectAndWait();
    exchange(sSLSocketConnectionText("x"));
    // The main run loop keeps running while the other thread lets go.
    std::atomic<bool> dropped{false};
    std::thread dropper([&dropped, last = std::move(connection)]() mutable {
        last.reset();
        dropped = true;
    });
    RunLoop::main()->runUntil([&] { return dropped.load(); }, platform::seconds(10));
    dropper.join();
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return host.openConnectionCount() == 0; }, platform::seconds(10)));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"connect", "send", "recv"}));
}

}  // namespace
